#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QString>

class QTcpSocket;

// One whois exchange over TCP: connect (directly or through a SOCKS5 proxy), send one
// query line, read the answer until the service closes the connection normally (a reset
// connection is a read failure), close.
//
// The client never raises: a failure is printed to the error stream and query returns
//   "Error!"                 the connection could not be set up
//   "Error! " + kind: message the answer could not be read to its end
// Each query opens and closes its own connection, so a client keeps nothing between
// calls. It is used by one thread at a time and needs no event loop: the socket is made
// on the calling thread and driven with blocking waits.
//
// Waits: the TCP connect (to the service, or to the proxy) has no limit of its own, the
// system's applies. Every other wait for the far side, each reply of the SOCKS5 proxy
// and each piece of the answer, fails after ReadTimeoutMs of silence; a service that
// keeps sending slowly keeps its exchange open.
class WhoisClient
{
public:
    // Longest wait for the next piece of the answer; a longer silence fails the read.
    static constexpr int ReadTimeoutMs = 6000;
    // Real registry answers are a few KiB; a service that never stops sending would
    // otherwise fill the memory, so an answer past this size is a read failure.
    static constexpr qint64 MaxAnswerBytes = 4 * 1024 * 1024;

    WhoisClient() = default;

    // All later exchanges go through the SOCKS5 proxy host:port. Nothing is checked here;
    // a bad port or an empty host fails the next query before any connection.
    void setProxy(const QString &host, int port);

    // Sends line unchanged (the caller ends it with CR LF) to server:port and returns the
    // answer with every line ended by "\n", or a failure text. Blocks until done.
    QString query(const QString &server, const QString &line, int port);

    bool usesProxy() const { return m_useProxy; }
    QString proxyHost() const { return m_proxyHost; }
    int proxyPort() const { return m_proxyPort; }

    // The bytes that go out for line: one byte per UTF-16 unit, its low eight bits.
    static QByteArray wireBytes(const QString &line);
    // The answer bytes as text in the system encoding, each line (ended by LF, CR or
    // CR LF, or by the end of the data) followed by "\n".
    static QString answerText(const QByteArray &bytes);

private:
    enum class Setup { Connected, UnknownHost, IoFailure, OtherFailure };

    Setup connectSocket(QTcpSocket &socket, const QString &server, int port);
    Setup connectToAny(QTcpSocket &socket, const QString &server, quint16 port);
    // Opens a TCP connection to the proxy (at the first of its addresses that takes one)
    // and asks it for one to port at address, or at name when address is null (a name
    // that did not resolve here).
    Setup connectThroughProxy(QTcpSocket &socket, const QHostAddress &address, const QString &name, quint16 port);
    void sendLine(QTcpSocket &socket, const QString &line, const QString &server);
    // The answer bytes, or the failure's text form in failure (empty on success).
    QByteArray readAnswer(QTcpSocket &socket, QString &failure);
    void closeSocket(QTcpSocket &socket);

    QString m_proxyHost;
    int m_proxyPort = 0;
    QNetworkProxy m_proxy {QNetworkProxy::NoProxy};
    QList<QHostAddress> m_proxyAddresses; // of m_proxyHost, resolved for the current query
    bool m_useProxy = false;
};
