/*
 * Binds, listens and accepts IPv4 connections on a thread of its own. Each socket goes to a
 * handler, either inline or on a worker thread, and is closed when the handler returns. One atomic
 * stop flag ends the accept loop, and sendAll and readUntil check it at least every Slice, so
 * stop() can join every thread.
 */
#include "LoopbackListener.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::~LoopbackListener()
{
    stop();
}

bool LoopbackListener::start(const QString &address, quint16 port, int backlog, Threads threads, Handler handler)
{
    // A restart first joins the threads of an earlier start and closes its socket.
    stop();
    m_stop = false;
    m_error.clear();
    m_threads = threads;
    m_handler = std::move(handler);
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    socklen_t length = sizeof sa;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_fd, backlog) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &length) != 0) {
        m_error = QStringLiteral("cannot listen on ") + address + u':' + QString::number(port) + QStringLiteral(": ")
            + QString::fromLocal8Bit(strerror(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_port = ntohs(sa.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void LoopbackListener::stop()
{
    m_stop = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (Worker &worker : m_workers)
        worker.thread.join();
    m_workers.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void LoopbackListener::acceptLoop()
{
    while (!m_stop) {
        reapFinished();
        if (!waitFor(m_fd, POLLIN, Slice))
            continue;
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_accepted;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const QString peerAddress = QString::fromLatin1(text);
        if (m_threads == Threads::One) {
            // Inline, the next accept waits until this handler returns, so other connections queue
            // in the backlog.
            m_handler(fd, peerAddress);
            ::close(fd);
            continue;
        }
        // Shared between the worker and its list entry; reapFinished joins only threads that set
        // it, so its join does not block.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([this, fd, peerAddress, done] {
                                 m_handler(fd, peerAddress);
                                 ::close(fd);
                                 done->store(true);
                             }),
            done});
    }
}

void LoopbackListener::reapFinished()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

bool LoopbackListener::waitFor(int fd, short events, int ms)
{
    pollfd p {fd, events, 0};
    // False on time-out and on poll errors, EINTR included; callers just loop.
    return ::poll(&p, 1, ms) > 0;
}

bool LoopbackListener::sendAll(int fd, const QByteArray &bytes) const
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (m_stop)
            return false;
        if (!waitFor(fd, POLLOUT, Slice))
            continue;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the client went away
        sent += n;
    }
    return true;
}

QByteArray LoopbackListener::readUntil(int fd, const QByteArray &end, int limitMs) const
{
    QByteArray data;
    QDeadlineTimer deadline(limitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(limitMs));
    char buffer[4096];
    // The whole buffer is searched each turn, so bytes after end that arrived in the same read are
    // returned too.
    while (!m_stop && !data.contains(end) && !deadline.hasExpired()) {
        if (!waitFor(fd, POLLIN, Slice))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}
