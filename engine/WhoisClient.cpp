#include "WhoisClient.h"

#include "ErrorStream.h"
#include "ResultTexts.h"

#include <QHostInfo>
#include <QMetaEnum>
#include <QStringDecoder>
#include <QTcpSocket>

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
        ErrorStream::print(Where, QStringLiteral("Don't know about host: ") + server);
        return ResultText::Error;
    case Setup::IoFailure:
        ErrorStream::print(Where, QStringLiteral("Couldn't get I/O for the connection to: ") + server);
        return ResultText::Error;
    case Setup::OtherFailure:
        ErrorStream::print(Where, QStringLiteral("Error connecting to ") + server);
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
        const QList<QHostAddress> proxyAddresses = addressesOf(m_proxyHost);
        if (proxyAddresses.isEmpty())
            return Setup::UnknownHost;
        // Set on the socket itself: an application-wide proxy would be skipped for loopback.
        m_proxy = QNetworkProxy(
            QNetworkProxy::Socks5Proxy, proxyAddresses.constFirst().toString(), static_cast<quint16>(m_proxyPort));
        socket.setProxy(m_proxy);
    } else {
        socket.setProxy(QNetworkProxy::NoProxy);
    }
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
    if (!addresses.isEmpty()) {
        for (const QHostAddress &address : addresses) {
            socket.connectToHost(address, port);
            if (socket.waitForConnected(-1))
                return Setup::Connected;
            socket.abort();
        }
    } else if (m_useProxy) {
        socket.connectToHost(server, port);
        if (socket.waitForConnected(-1))
            return Setup::Connected;
    } else {
        return Setup::UnknownHost;
    }
    switch (socket.error()) {
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError: return Setup::UnknownHost;
    default: return Setup::IoFailure;
    }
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
    // Usually the line goes out at once; only a line the system could not take whole
    // needs a wait.
    const bool written = socket.write(bytes) == bytes.size() && socket.flush();
    if (!written || (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(ReadTimeoutMs)))
        ErrorStream::print(Where,
            QStringLiteral("sending the query to ") + server + QStringLiteral(" failed: ") + failureText(socket));
}

QByteArray WhoisClient::readAnswer(QTcpSocket &socket, QString &failure)
{
    QByteArray answer;
    for (;;) {
        if (socket.bytesAvailable() > 0) {
            answer += socket.readAll();
            if (answer.size() > MaxAnswerBytes) {
                failure = QStringLiteral("AnswerTooLargeError: the answer is longer than ")
                    + QString::number(MaxAnswerBytes) + QStringLiteral(" bytes");
                break;
            }
            continue;
        }
        if (socket.state() != QAbstractSocket::ConnectedState)
            return answer; // the service closed the connection: the end of the answer
        if (!socket.waitForReadyRead(ReadTimeoutMs) && socket.bytesAvailable() == 0
            && socket.state() == QAbstractSocket::ConnectedState) {
            failure = failureText(socket); // silent for longer than one wait allows
            break;
        }
    }
    ErrorStream::print(Where, QStringLiteral("Error reading socket "));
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
        ErrorStream::print(Where, QStringLiteral("Error closing socket ") + failureText(socket));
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
