#include "WhoisClient.h"

#include "ErrorStream.h"
#include "ResultTexts.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QMetaEnum>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/socket.h>

namespace {

const QString Where = QStringLiteral("WhoisClient");

bool isPort(int port)
{
    return port >= 0 && port <= 65535;
}

// The kind of failure, then ": " and the platform's message when it has one.
QString failureText(const QAbstractSocket &socket)
{
    const char *kind = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(socket.error());
    QString text = kind ? QString::fromLatin1(kind) : QStringLiteral("UnknownSocketError");
    if (!socket.errorString().isEmpty())
        text += QStringLiteral(": ") + socket.errorString();
    return text;
}

const QString TimeoutText = QStringLiteral("SocketTimeoutError: Socket operation timed out");

// The text form of a failed read on the descriptor: the kind, then the system's message.
QString readFailureText(int error)
{
    const QString kind = error == ECONNRESET ? QStringLiteral("ConnectionResetError") : QStringLiteral("NetworkError");
    return kind + QStringLiteral(": ") + QString::fromStdString(std::generic_category().message(error));
}

// Writes all of bytes; false when the connection does not take them within one wait.
bool writeAll(QTcpSocket &socket, const QByteArray &bytes, int waitMs)
{
    // Usually the bytes go out at once; only what the system could not take whole needs
    // a wait.
    if (socket.write(bytes) != bytes.size() || !socket.flush())
        return false;
    return socket.bytesToWrite() == 0 || socket.waitForBytesWritten(waitMs);
}

// Reads exactly n bytes of a reply; each wait for more fails after waitMs of silence.
bool readExactly(QTcpSocket &socket, qint64 n, int waitMs, QByteArray &out)
{
    while (socket.bytesAvailable() < n && socket.waitForReadyRead(waitMs)) { }
    if (socket.bytesAvailable() < n)
        return false;
    out = socket.read(n);
    return true;
}

// The SOCKS5 handshake without authentication (RFC 1928) on a connection to the proxy:
// the greeting, then CONNECT to port at address, or at name when address is null. Each
// reply of the proxy is a wait for data and gets waitMs; a proxy that accepts and then
// stays silent fails here instead of holding the exchange for good.
bool socks5Connect(QTcpSocket &socket, const QHostAddress &address, const QString &name, quint16 port, int waitMs)
{
    QByteArray reply;
    if (!writeAll(socket, QByteArrayLiteral("\x05\x01\x00"), waitMs) || !readExactly(socket, 2, waitMs, reply)
        || reply != QByteArrayLiteral("\x05\x00"))
        return false;

    QByteArray request = QByteArrayLiteral("\x05\x01\x00");
    if (address.isNull()) {
        const QByteArray host = QUrl::toAce(name);
        if (host.isEmpty() || host.size() > 255)
            return false;
        request += '\x03';
        request += static_cast<char>(host.size());
        request += host;
    } else if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        request += '\x01';
        for (int shift = 24; shift >= 0; shift -= 8)
            request += static_cast<char>((ip >> shift) & 0xFF);
    } else {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        request += '\x04';
        request.append(reinterpret_cast<const char *>(ip.c), 16);
    }
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xFF);

    // The reply: version, status, reserved, address type, the bound address, its port.
    if (!writeAll(socket, request, waitMs) || !readExactly(socket, 4, waitMs, reply) || reply.at(0) != '\x05'
        || reply.at(1) != '\x00')
        return false;
    qint64 rest = 0;
    switch (reply.at(3)) {
    case '\x01': rest = 4 + 2; break;
    case '\x04': rest = 16 + 2; break;
    case '\x03':
        if (!readExactly(socket, 1, waitMs, reply))
            return false;
        rest = static_cast<unsigned char>(reply.at(0)) + 2;
        break;
    default: return false;
    }
    return readExactly(socket, rest, waitMs, reply);
}

// The addresses of a host name or address text; empty when it does not resolve. An
// address text is taken as it is: QHostInfo would look its name up in reverse, which
// costs a resolver round trip for nothing.
QList<QHostAddress> addressesOf(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

} // namespace

void WhoisClient::setProxy(const QString &host, int port)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_useProxy = true;
}

QString WhoisClient::query(const QString &server, const QString &line, int port)
{
    QTcpSocket socket;
    switch (connectSocket(socket, server, port)) {
    case Setup::Connected: break;
    case Setup::UnknownHost:
        ErrorStream::line(QStringLiteral("Don't know about host: ") + server);
        return ResultText::Error;
    case Setup::IoFailure:
        ErrorStream::line(QStringLiteral("Couldn't get I/O for the connection to: ") + server);
        return ResultText::Error;
    case Setup::OtherFailure:
        ErrorStream::line(QStringLiteral("Error connecting to ") + server);
        return ResultText::Error;
    }

    sendLine(socket, line, server);
    QString failure;
    const QByteArray answer = readAnswer(socket, failure);
    closeSocket(socket);
    if (!failure.isEmpty())
        return ResultText::Error + u' ' + failure;
    return answerText(answer);
}

WhoisClient::Setup WhoisClient::connectSocket(QTcpSocket &socket, const QString &server, int port)
{
    if (m_useProxy) {
        if (!isPort(m_proxyPort) || m_proxyHost.isEmpty())
            return Setup::OtherFailure;
        // A proxy name may stand for several addresses (localhost: ::1 and 127.0.0.1, the
        // first of them not always the one the proxy listens on); like a direct
        // connection, the set-up tries them in order.
        m_proxyAddresses = addressesOf(m_proxyHost);
        if (m_proxyAddresses.isEmpty())
            return Setup::UnknownHost;
        m_proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy, m_proxyHost, static_cast<quint16>(m_proxyPort));
    }
    // The socket itself always makes a plain TCP connection (to the service or to the
    // proxy); the SOCKS5 handshake is ours, so that each of its waits is bounded and the
    // answer is read from a descriptor of our own (readAnswer).
    socket.setProxy(QNetworkProxy::NoProxy);
    if (!isPort(port) || server.isEmpty())
        return Setup::OtherFailure;
    return connectToAny(socket, server, static_cast<quint16>(port));
}

WhoisClient::Setup WhoisClient::connectToAny(QTcpSocket &socket, const QString &server, quint16 port)
{
    // The server's name is resolved here first, also when a proxy carries the connection;
    // only a name that does not resolve here is handed to the proxy to resolve.
    // No connect time-out of our own: the system's connect limits apply.
    const QList<QHostAddress> addresses = addressesOf(server);
    if (addresses.isEmpty())
        return m_useProxy ? connectThroughProxy(socket, QHostAddress(), server, port) : Setup::UnknownHost;
    for (const QHostAddress &address : addresses) {
        if (m_useProxy) {
            if (connectThroughProxy(socket, address, server, port) == Setup::Connected)
                return Setup::Connected;
        } else {
            socket.connectToHost(address, port);
            if (socket.waitForConnected(-1))
                return Setup::Connected;
            socket.abort();
        }
    }
    return Setup::IoFailure;
}

WhoisClient::Setup WhoisClient::connectThroughProxy(
    QTcpSocket &socket, const QHostAddress &address, const QString &name, quint16 port)
{
    // The proxy's addresses are tried in order until one takes the connection; each
    // connect has the system's limit, like a direct one. The proxy reached there answers
    // for this destination: its refusal is not asked again of its other addresses. Every
    // reply of the proxy gets one read time-out. Any failure here (no address of the
    // proxy reachable, the proxy refusing, failing, closing or staying silent) is an
    // input/output failure of the set-up.
    for (const QHostAddress &proxyAddress : std::as_const(m_proxyAddresses)) {
        socket.connectToHost(proxyAddress, m_proxy.port());
        if (!socket.waitForConnected(-1)) {
            socket.abort();
            continue;
        }
        if (socks5Connect(socket, address, name, port, ReadTimeoutMs))
            return Setup::Connected;
        socket.abort();
        break;
    }
    return Setup::IoFailure;
}

QByteArray WhoisClient::wireBytes(const QString &line)
{
    // One byte per character, its low eight bits: "é" (U+00E9) goes out as E9, and a
    // character above U+00FF loses its high bits. Nothing is encoded as UTF-8.
    QByteArray bytes(line.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < line.size(); ++i)
        bytes[i] = static_cast<char>(line.at(i).unicode() & 0xFF);
    return bytes;
}

void WhoisClient::sendLine(QTcpSocket &socket, const QString &line, const QString &server)
{
    // A failed send is only traced: whatever the service answers is still read.
    const QByteArray bytes = wireBytes(line);
    if (bytes.isEmpty())
        return;
    if (!writeAll(socket, bytes, ReadTimeoutMs))
        ErrorStream::print(Where,
            QStringLiteral("sending the query to ") + server + QStringLiteral(" failed: ") + failureText(socket));
}

QByteArray WhoisClient::readAnswer(QTcpSocket &socket, QString &failure)
{
    // The answer is read from the connection's descriptor with reads of our own, not
    // through QTcpSocket. The reason: a service that resets the connection (TCP RST, as
    // rate limiters do) and one that closes it normally (FIN) look the same through Qt:
    // its read turns the system's ECONNRESET into an end of data and reports both as
    // RemoteHostClosedError, and it closes the descriptor, so nothing is left to ask
    // afterwards. Our own recv() returns 0 only for a normal close and fails with
    // ECONNRESET for a reset, so the errno of the read that ended the answer tells the
    // two apart, with no race against a read of Qt's. The socket never reads once the
    // set-up is done: the exchange runs no event loop, and the one wait of Qt's after
    // this point (the close) reads nothing. Bytes Qt already holds (a proxy may have
    // sent more than its reply) come first.
    QByteArray answer = socket.readAll();
    if (socket.state() != QAbstractSocket::ConnectedState)
        return answer; // Qt met the end while it waited to send a long line: taken as a close
    const auto fd = static_cast<int>(socket.socketDescriptor());
    char buffer[16 * 1024];
    for (;;) {
        if (answer.size() > MaxAnswerBytes) {
            failure = QStringLiteral("AnswerTooLargeError: the answer is longer than ")
                + QString::number(MaxAnswerBytes) + QStringLiteral(" bytes");
            break;
        }
        // One wait for the next piece of the answer, at most ReadTimeoutMs.
        pollfd ready {fd, POLLIN, 0};
        QDeadlineTimer wait(ReadTimeoutMs);
        int polled;
        do {
            polled = ::poll(&ready, 1, static_cast<int>(wait.remainingTime()));
        } while (polled < 0 && errno == EINTR);
        if (polled == 0) {
            failure = TimeoutText; // silent for longer than one wait allows
            break;
        }
        const ssize_t n = polled < 0 ? -1 : ::recv(fd, buffer, sizeof buffer, 0);
        const int error = errno; // of poll or recv, whichever failed
        if (n > 0) {
            answer.append(buffer, n);
            continue;
        }
        if (n == 0)
            return answer; // the service closed the connection normally: the end of the answer
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK)
            continue;
        failure = readFailureText(error); // ECONNRESET: the service reset the connection
        break;
    }
    ErrorStream::line(QStringLiteral("Error reading socket "));
    ErrorStream::print(Where,
        failure + QStringLiteral(" (") + QString::number(answer.size())
            + QStringLiteral(" bytes read before the failure are dropped)"));
    return {};
}

void WhoisClient::closeSocket(QTcpSocket &socket)
{
    // After the end of the answer the socket is closed already. After a failed read it
    // closes at once unless the query line is still waiting to go out; a close that cannot
    // finish is reported and the connection dropped. The result stays as it was.
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState && !socket.waitForDisconnected(ReadTimeoutMs)) {
        ErrorStream::line(QStringLiteral("Error closing socket ") + failureText(socket));
        socket.abort();
    }
}

QString WhoisClient::answerText(const QByteArray &bytes)
{
    // The answer is text in the system's encoding. A line ends at LF, CR or CR LF; each
    // line, the last one too, comes back followed by "\n". Every CR LF in the text is one
    // line end (a CR always ends a line and takes a LF right after it along), so turning
    // each CR LF and then each remaining CR into LF gives exactly those lines.
    QString lines = QStringDecoder(QStringDecoder::System).decode(bytes);
    if (lines.contains(u'\r')) {
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lines.replace(u'\r', u'\n');
    }
    if (!lines.isEmpty() && !lines.endsWith(u'\n'))
        lines += u'\n';
    return lines;
}
