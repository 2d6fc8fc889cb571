#pragma once

#include "LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

// A small HTTP server for tests, on a free port of 127.0.0.1, serving from threads of
// its own. It records every request as it arrived (request line, each header line with
// its name spelled as sent, the peer's address) and answers as the test scripts it.
class FakeHttpServer
{
public:
    using Header = QPair<QByteArray, QByteArray>;

    // A hostile answer whose body never ends: sent at full speed until the client goes
    // away or the server stops. Plain: no length given, the body runs until the close;
    // Chunked: one 64 KiB chunk after another, never the last one.
    enum class Endless { No, Plain, Chunked };

    struct Reply
    {
        int status = 200;
        QByteArray body {};
        int delayMs = 0; // wait this long before answering
        bool silent = false; // read the request, then never answer
        QList<Header> headers {}; // further headers of the answer
        Endless endless = Endless::No; // body is then ignored
    };

    struct Request
    {
        QByteArray requestLine;
        QList<Header> headers; // in order, as received
        QString peerAddress; // the connection's source address, e.g. "127.0.0.2"

        QByteArray method() const;
        QByteArray target() const; // the request line's middle part
        // Values of every header whose name equals name (letter case as given).
        QList<QByteArray> headerValues(const QByteArray &name, Qt::CaseSensitivity cs) const;
    };

    using Handler = std::function<Reply(const Request &)>;

    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    // Listens on 127.0.0.1 at a free port (or the given one); false when it cannot.
    bool start(quint16 port = 0);
    void stop(); // ends every connection, silent ones included, and waits for the threads

    quint16 port() const { return m_port; }
    QString base() const; // "http://127.0.0.1:PORT"

    void setReply(const Reply &reply); // the answer to every following request
    void setHandler(Handler handler); // or one chosen per request (runs on a server thread)

    QList<Request> requests() const;
    int requestCount() const;
    int connectionCount() const; // connections accepted, with or without a whole request
    bool waitForRequests(int count, int timeoutMs = 10000) const;
    // Body bytes sent so far by endless answers, over all connections.
    qint64 endlessBytesSent() const { return m_endlessBytes.load(); }

private:
    void serve(int fd, const QString &peer);
    void answer(int fd, const Reply &reply);
    void answerWithoutEnd(int fd, const Reply &reply);
    bool pause(int fd, int ms, bool untilClosed);

    LoopbackListener m_listener; // every connection on a thread of its own
    quint16 m_port = 0;

    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    Handler m_handler;
    std::atomic<qint64> m_endlessBytes {0};
};
