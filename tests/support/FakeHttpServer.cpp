#include "FakeHttpServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int SliceMs = LoopbackListener::Slice;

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
    setReply(Reply {});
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
    if (!m_listener.start(QStringLiteral("127.0.0.1"), port, 64, LoopbackListener::Threads::PerConnection,
            [this](int fd, const QString &peer) { serve(fd, peer); }))
        return false;
    m_port = m_listener.port();
    return true;
}

void FakeHttpServer::stop()
{
    m_listener.stop();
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
    return m_listener.acceptedCount();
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

bool FakeHttpServer::pause(int fd, int ms, bool untilClosed)
{
    // Waits in slices; false as soon as the server stops or the client goes away.
    QElapsedTimer clock;
    clock.start();
    while (!m_listener.stopping() && (untilClosed || clock.elapsed() < ms)) {
        pollfd waiting {fd, POLLIN, 0};
        if (::poll(&waiting, 1, SliceMs) > 0) {
            char byte;
            if (::recv(fd, &byte, 1, MSG_PEEK) <= 0)
                return false;
            QThread::msleep(SliceMs);
        }
    }
    return !m_listener.stopping();
}

void FakeHttpServer::answerWithoutEnd(int fd, const Reply &reply)
{
    const bool chunked = reply.endless == Endless::Chunked;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: text/plain\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
    for (const Header &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "\r\n";
    if (!m_listener.sendAll(fd, head))
        return;
    // Text that looks like a page, so nothing but its size can end it.
    constexpr qsizetype Block = 64 * 1024;
    QByteArray block;
    block.reserve(Block + 16);
    while (block.size() < Block)
        block += "<p>more and more</p>\n";
    block.truncate(Block);
    const QByteArray piece = chunked ? QByteArray::number(Block, 16) + "\r\n" + block + "\r\n" : block;
    while (m_listener.sendAll(fd, piece))
        m_endlessBytes += Block;
}

void FakeHttpServer::answer(int fd, const Reply &reply)
{
    if (reply.endless != Endless::No) {
        answerWithoutEnd(fd, reply);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: text/plain\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const Header &header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n";
    out += reply.body;
    m_listener.sendAll(fd, out);
}

void FakeHttpServer::serve(int fd, const QString &peer)
{
    QByteArray head = m_listener.readUntil(fd, "\r\n\r\n", -1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end >= 0) {
        head.truncate(end);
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
}
