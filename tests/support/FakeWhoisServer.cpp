#include "FakeWhoisServer.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Slice = 20;           // ms between looks at the stop flag
constexpr int QuietAfterQuery = 300; // ms of silence that ends a query without a line feed
constexpr int DrainLimit = 2000;     // ms to wait for the client to close after our close

sockaddr_in socketAddress(const QString &address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    return sa;
}

} // namespace

FakeWhoisServer::FakeWhoisServer(const QString &address, quint16 port)
    : m_address(address)
    , m_port(port)
{
}

FakeWhoisServer::~FakeWhoisServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

FakeWhoisServer &FakeWhoisServer::send(const QByteArray &bytes)
{
    m_script.append({Step::Send, bytes, 0});
    return *this;
}

FakeWhoisServer &FakeWhoisServer::pause(int ms)
{
    m_script.append({Step::Pause, {}, ms});
    return *this;
}

FakeWhoisServer &FakeWhoisServer::sendForever(const QByteArray &chunk)
{
    m_script.append({Step::SendForever, chunk, 0});
    return *this;
}

bool FakeWhoisServer::start()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = socketAddress(m_address, m_port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(m_listenFd, 16) != 0) {
        m_error = QStringLiteral("cannot listen on ") + m_address + u':' + QString::number(m_port) + QStringLiteral(": ")
                  + QString::fromLocal8Bit(strerror(errno));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t length = sizeof sa;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &length);
    m_port = ntohs(sa.sin_port);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void FakeWhoisServer::serve()
{
    while (!m_stop) {
        if (!waitFor(m_listenFd, POLLIN, Slice))
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        {
            std::lock_guard lock(m_mutex);
            m_peers.append(QString::fromLatin1(text));
            m_received.append(QByteArray());
        }
        handle(fd);
        ::close(fd);
    }
}

void FakeWhoisServer::handle(int fd)
{
    const qsizetype index = connectionCount() - 1;
    record(index, readQuery(fd));
    for (const Step &step : std::as_const(m_script)) {
        if (!runStep(fd, step))
            return;
    }
    // Close our side, then read whatever else comes until the client closes too, so the
    // close is an orderly one and nothing the client sent goes unrecorded.
    ::shutdown(fd, SHUT_WR);
    QDeadlineTimer deadline(DrainLimit);
    char buffer[4096];
    while (!m_stop && !deadline.hasExpired()) {
        if (!waitFor(fd, POLLIN, Slice))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        record(index, QByteArray(buffer, n));
    }
}

QByteArray FakeWhoisServer::readQuery(int fd)
{
    QByteArray query;
    QDeadlineTimer quiet(QuietAfterQuery);
    char buffer[4096];
    while (!m_stop && !query.contains('\n') && !quiet.hasExpired()) {
        if (!waitFor(fd, POLLIN, Slice))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        query.append(buffer, n);
        quiet.setRemainingTime(QuietAfterQuery);
    }
    return query;
}

bool FakeWhoisServer::runStep(int fd, const Step &step)
{
    switch (step.kind) {
    case Step::Send:
        return sendAll(fd, step.bytes);
    case Step::Pause: {
        QDeadlineTimer deadline(step.ms);
        while (!m_stop && !deadline.hasExpired())
            ::usleep(Slice * 1000);
        return !m_stop;
    }
    case Step::SendForever:
        while (sendAll(fd, step.bytes)) {
        }
        return false;
    }
    return false;
}

bool FakeWhoisServer::sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (m_stop)
            return false;
        if (!waitFor(fd, POLLOUT, Slice))
            continue;
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0)
            return false; // the client went away
        sent += n;
    }
    return true;
}

bool FakeWhoisServer::waitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
}

void FakeWhoisServer::record(qsizetype index, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    m_received[index].append(bytes);
}

int FakeWhoisServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_peers.size());
}

QList<QByteArray> FakeWhoisServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QByteArray FakeWhoisServer::lastReceived() const
{
    std::lock_guard lock(m_mutex);
    return m_received.isEmpty() ? QByteArray() : m_received.constLast();
}

QStringList FakeWhoisServer::peers() const
{
    std::lock_guard lock(m_mutex);
    return m_peers;
}

quint16 FakeWhoisServer::refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = socketAddress(QStringLiteral("127.0.0.1"), 0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t length = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &length);
    ::close(fd); // bound, never listening, now closed: connects are refused
    return ntohs(sa.sin_port);
}
