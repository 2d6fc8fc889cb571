#pragma once

#include "LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

// A small HTTP server for tests, on a free port of 127.0.0.1, serving from threads of
// its own. It records every request as it arrived (request line, each header line with
// its name spelled as sent, the peer's address) and answers as the test scripts it.
class FakeHttpServer
{
public:
    using Header = QPair<QByteArray, QByteArray>;

    // A hostile answer that never ends, or never at a pace worth waiting for. It goes on
    // until the client goes away or the server stops; the body given is then ignored.
    enum class Endless {
        No,
        Plain, // a body with no length given, at full speed, running until the close
        Chunked, // one 64 KiB chunk after another, never the last one
        HeaderLine, // the status line, then one header line without end, at full speed
        HeaderLines, // the status line, then 8 KiB header lines without end, at full speed
        Trickle, // a whole head, then the body a byte a second
    };

    struct Reply
    {
        int status = 200;
        QByteArray body {};
        int delayMs = 0; // wait this long before answering
        bool silent = false; // read the request, then never answer
        QList<Header> headers {}; // further headers of the answer
        Endless endless = Endless::No; // body is then ignored
        // When set, the answer's first line as written (without its line end), in place
        // of "HTTP/1.1 <status> <reason>"; for status lines that clients read differently.
        QByteArray statusLine {};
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

    // The status line and header lines (with the blank line after them) that answer
    // a request with reply, when it is not endless.
    static QByteArray headOf(const Reply &reply);

    void setReply(const Reply &reply); // the answer to every following request
    void setHandler(Handler handler); // or one chosen per request (runs on a server thread)

    QList<Request> requests() const;
    int requestCount() const;
    int connectionCount() const; // connections accepted, with or without a whole request
    bool waitForRequests(int count, int timeoutMs = 10000) const;
    // Bytes sent so far by endless answers after their first line, over all connections.
    qint64 endlessBytesSent() const { return m_endlessBytes.load(); }

    using Clock = std::chrono::steady_clock;
    // When the server saw a client close its connection, in order: within a slice
    // (LoopbackListener::Slice) of the close for silent and trickling answers, at once
    // for answers sent at full speed. Connections the server ended itself are not listed.
    QList<Clock::time_point> clientCloseTimes() const;
    // Waits until count client closes were seen; false when timeoutMs passed first.
    bool waitForClientCloses(int count, int timeoutMs = 10000) const;

private:
    void serve(int fd, const QString &peer);
    bool answer(int fd, const Reply &reply); // false when the client went away
    bool answerWithoutEnd(int fd, const Reply &reply);
    bool pause(int fd, int ms, bool untilClosed);
    bool clientGone(int fd) const; // the client closed its end (or reset it)
    void noteClientClosed();

    LoopbackListener m_listener; // every connection on a thread of its own
    quint16 m_port = 0;

    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    QList<Clock::time_point> m_clientCloses;
    Handler m_handler;
    std::atomic<qint64> m_endlessBytes {0};
};
