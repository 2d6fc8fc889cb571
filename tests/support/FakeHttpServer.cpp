#include "FakeHttpServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int SliceMs = 20; // how often blocked threads look at the stop flag

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

} // namespace

QByteArray FakeHttpServer::Request::method() const
{
    return requestLine.left(requestLine.indexOf(' '));
}

QByteArray FakeHttpServer::Request::target() const
{
    const QList<QByteArray> parts = requestLine.split(' ');
    return parts.size() >= 2 ? parts.at(1) : QByteArray();
}

QList<QByteArray> FakeHttpServer::Request::headerValues(const QByteArray &name, Qt::CaseSensitivity cs) const
{
    QList<QByteArray> values;
    for (const Header &header : headers) {
        const bool same = cs == Qt::CaseSensitive ? header.first == name : header.first.compare(name, cs) == 0;
        if (same)
            values.append(header.second);
    }
    return values;
}

FakeHttpServer::FakeHttpServer()
{
    setReply(Reply{});
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

QString FakeHttpServer::base() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

bool FakeHttpServer::start(quint16 port)
{
    stop();
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 64) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void FakeHttpServer::stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread &worker : workers)
        worker.join();
    ::close(m_listenFd);
    m_listenFd = -1;
}

void FakeHttpServer::setReply(const Reply &reply)
{
    setHandler([reply](const Request &) { return reply; });
}

void FakeHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

QList<FakeHttpServer::Request> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

int FakeHttpServer::connectionCount() const
{
    return m_connections.load();
}

bool FakeHttpServer::waitForRequests(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (requestCount() < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

void FakeHttpServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd waiting{m_listenFd, POLLIN, 0};
        if (::poll(&waiting, 1, SliceMs) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const QString peerAddress = QString::fromLatin1(text);
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd, peerAddress] { serve(fd, peerAddress); });
    }
}

bool FakeHttpServer::readRequest(int fd, QByteArray &head)
{
    char buffer[4096];
    while (!m_stopping) {
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end >= 0) {
            head.truncate(end);
            return true;
        }
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, SliceMs) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        head.append(buffer, n);
    }
    return false;
}

bool FakeHttpServer::pause(int fd, int ms, bool untilClosed)
{
    // Waits in slices; false as soon as the server stops or the client goes away.
    QElapsedTimer clock;
    clock.start();
    while (!m_stopping && (untilClosed || clock.elapsed() < ms)) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, SliceMs) > 0) {
            char byte;
            if (::recv(fd, &byte, 1, MSG_PEEK) <= 0)
                return false;
            QThread::msleep(SliceMs);
        }
    }
    return !m_stopping;
}

void FakeHttpServer::answer(int fd, const Reply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: text/plain\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const Header &header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n";
    out += reply.body;
    sendAll(fd, out);
}

void FakeHttpServer::serve(int fd, const QString &peer)
{
    QByteArray head;
    if (readRequest(fd, head)) {
        Request request;
        request.peerAddress = peer;
        const QList<QByteArray> lines = head.split('\n');
        request.requestLine = lines.value(0).chopped(lines.value(0).endsWith('\r') ? 1 : 0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            handler = m_handler;
        }
        const Reply reply = handler(request);
        if (pause(fd, reply.delayMs, reply.silent))
            answer(fd, reply);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}
