/*
 * A loopback HTTP server for tests, where each accepted connection runs serve on its own listener
 * thread. serve reads the head up to the blank line, splits it into a request line and headers,
 * records the request and copies the handler under the mutex, then calls the handler outside the
 * lock. It waits as the reply asks and sends it, then shuts down its writing side. A reply is
 * either a fixed head with Content-Length and body, or one of several endless streams. Failed
 * answers while the server still runs are recorded as timed client closes, which the wait methods
 * poll for.
 */
#include "FakeHttpServer.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// pause sleeps at most this long between checks, which bounds how late it sees a stop or a
// departed client.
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

QByteArray statusLineOf(const FakeHttpServer::Reply &reply)
{
    // A raw statusLine replaces the built one whole, so a test can send any first line; only the
    // line ending is added.
    if (!reply.statusLine.isEmpty())
        return reply.statusLine + "\r\n";
    return "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
}

} // namespace

QByteArray FakeHttpServer::Request::method() const
{
    // This is the text before the first space. With no space, indexOf gives -1 and left returns
    // the whole line.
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
        // Every matching header is returned in arrival order, with duplicates kept.
        const bool same = cs == Qt::CaseSensitive ? header.first == name : header.first.compare(name, cs) == 0;
        if (same)
            values.append(header.second);
    }
    return values;
}

FakeHttpServer::FakeHttpServer()
{
    // Installs a default reply so that requests arriving before any setReply are still answered.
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
    // The port is read back from the listener rather than taken from the argument, so base always
    // names the port really bound.
    m_port = m_listener.port();
    return true;
}

void FakeHttpServer::stop()
{
    m_listener.stop();
}

void FakeHttpServer::setReply(const Reply &reply)
{
    // The reply is captured by value, so every later request gets its own copy of it.
    setHandler([reply](const Request &) { return reply; });
}

void FakeHttpServer::setHandler(Handler handler)
{
    // Connection threads read m_handler in serve, so it is swapped only under the mutex.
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
    // Polls every 5 ms. The timeout is checked before each sleep, so a failure can come up to one
    // sleep late.
    while (requestCount() < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QList<FakeHttpServer::Clock::time_point> FakeHttpServer::clientCloseTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_clientCloses;
}

bool FakeHttpServer::waitForClientCloses(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    while (clientCloseTimes().size() < count) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

void FakeHttpServer::noteClientClosed()
{
    // The time is taken before locking, so waiting for the mutex does not delay the recorded
    // close.
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(m_mutex);
    m_clientCloses.append(now);
}

bool FakeHttpServer::clientGone(int fd) const
{
    // Uses a zero timeout, so it never blocks. If nothing is readable the client is taken to be
    // there. A hang-up or error means it is gone. If data is readable, peeking one byte tells them
    // apart: 0 means an orderly close, and a pending byte stays unread for later.
    pollfd waiting {fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    if (waiting.revents & (POLLRDHUP | POLLHUP | POLLERR))
        return true;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool FakeHttpServer::pause(int fd, int ms, bool untilClosed)
{
    // Waits in slices; false as soon as the server stops or the client goes away.
    QElapsedTimer clock;
    clock.start();
    // With untilClosed false and ms 0 the loop never runs, and the call returns true at once. Each
    // sleep is the smaller of SliceMs and what remains, but at least 1 ms.
    while (!m_listener.stopping() && (untilClosed || clock.elapsed() < ms)) {
        if (clientGone(fd))
            return false;
        QThread::msleep(std::min<qint64>(SliceMs, std::max<qint64>(1, untilClosed ? SliceMs : ms - clock.elapsed())));
    }
    return !m_listener.stopping();
}

bool FakeHttpServer::answerWithoutEnd(int fd, const Reply &reply)
{
    const QByteArray statusLine = statusLineOf(reply);
    // Sent again and again after the first part, at full speed or a byte a second.
    QByteArray first = statusLine;
    QByteArray piece;
    constexpr qsizetype Block = 64 * 1024;
    // HeaderLine opens a header and then repeats 'h' forever, so that line never ends. HeaderLines
    // sends eight complete 8 KiB headers per piece forever. The other modes send a full head and
    // then the body. Trickle claims 1,000,000 bytes but sends one 'x' per second; Chunked repeats
    // 64 KiB chunks; the rest streams raw blocks until closed.
    switch (reply.endless) {
    case Endless::HeaderLine:
        first += "X-Endless: ";
        piece = QByteArray(Block, 'h');
        break;
    case Endless::HeaderLines:
        for (int i = 0; i < 8; ++i)
            piece += "X-Endless-" + QByteArray::number(i) + ": " + QByteArray(8 * 1024, 'h') + "\r\n";
        break;
    default: {
        const bool chunked = reply.endless == Endless::Chunked;
        first += "Content-Type: text/plain\r\n";
        if (reply.endless == Endless::Trickle)
            first += "Content-Length: 1000000\r\n";
        first += chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
        for (const Header &header : reply.headers)
            first += header.first + ": " + header.second + "\r\n";
        first += "\r\n";
        // Text that looks like a page, so nothing but its size can end it.
        QByteArray block;
        block.reserve(Block + 16);
        while (block.size() < Block)
            block += "<p>more and more</p>\n";
        // Truncating makes the block exactly Block bytes, which the chunk's hex size line relies
        // on.
        block.truncate(Block);
        piece = reply.endless == Endless::Trickle ? QByteArray("x")
            : chunked                             ? QByteArray::number(Block, 16) + "\r\n" + block + "\r\n"
                                                  : block;
        break;
    }
    }
    if (!m_listener.sendAll(fd, first))
        return false;
    // Only a failed send or a failed pause leaves this loop, so the function never returns true.
    for (;;) {
        if (reply.endless == Endless::Trickle && !pause(fd, 1000, false))
            return false;
        if (!m_listener.sendAll(fd, piece))
            return false;
        m_endlessBytes += piece.size();
    }
}

bool FakeHttpServer::answer(int fd, const Reply &reply)
{
    if (reply.endless != Endless::No)
        return answerWithoutEnd(fd, reply);
    return m_listener.sendAll(fd, headOf(reply) + reply.body);
}

QByteArray FakeHttpServer::headOf(const Reply &reply)
{
    QByteArray out = statusLineOf(reply);
    out += "Content-Type: text/plain\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    // The reply's headers come after the fixed ones, so a header of the same name is sent twice
    // rather than replacing them.
    for (const Header &header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n";
    return out;
}

void FakeHttpServer::serve(int fd, const QString &peer)
{
    QByteArray head = m_listener.readUntil(fd, "\r\n\r\n", -1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    // A head that never reaches its blank line records no request; the connection is just shut.
    if (end >= 0) {
        head.truncate(end);
        Request request;
        request.peerAddress = peer;
        const QList<QByteArray> lines = head.split('\n');
        // Lines are split on LF with any CR removed, so heads with either line ending are read
        // alike.
        request.requestLine = lines.value(0).chopped(lines.value(0).endsWith('\r') ? 1 : 0);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or with one at the start, are dropped; the value is trimmed.
            if (colon > 0)
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            // The handler is copied under the lock and called outside it. A slow handler then
            // blocks no other connection, and setHandler affects only requests that arrive
            // afterwards.
            handler = m_handler;
        }
        const Reply reply = handler(request);
        // A silent reply waits until the client closes, so its answer is skipped. A failure is
        // counted as a client close only while the server runs, so failures caused by stop are not
        // counted.
        const bool answered = pause(fd, reply.delayMs, reply.silent) && answer(fd, reply);
        if (!answered && !m_listener.stopping())
            noteClientClosed();
    }
    ::shutdown(fd, SHUT_WR);
}
