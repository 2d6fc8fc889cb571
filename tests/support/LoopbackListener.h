#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

// The listening half of the loopback fake services (tests and benchmarks): binds an IPv4
// address and port (port 0: a free one), accepts on a thread of its own and hands every
// connection to a handler, either one after another on the accept thread or each on a
// thread of its own. The connection is closed when the handler returns. Blocking steps
// in a handler look at stopping() at least every Slice milliseconds.
class LoopbackListener
{
public:
    static constexpr int Slice = 20; // ms between looks at the stop flag

    // fd: the connection; peer: the address it came from, e.g. "127.0.0.1".
    using Handler = std::function<void(int fd, const QString &peer)>;
    enum class Threads { One, PerConnection };

    LoopbackListener() = default;
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    // false (see errorString) when the address cannot be bound or listened on.
    bool start(const QString &address, quint16 port, int backlog, Threads threads, Handler handler);
    // Tells the accept thread and the handlers to end, without waiting for them.
    void requestStop() { m_stop = true; }
    // Ends accepting, waits for every handler and closes the listening socket.
    void stop();

    bool isListening() const { return m_fd >= 0; }
    bool stopping() const { return m_stop.load(); }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    // Connections accepted since construction, with or without a whole request.
    int acceptedCount() const { return m_accepted.load(); }

    // Waits up to ms for events on fd; true when they came.
    static bool waitFor(int fd, short events, int ms);
    // Sends all of bytes unless the client goes away or the listener stops; true when sent.
    bool sendAll(int fd, const QByteArray &bytes) const;
    // Reads until what came in contains end, the client closes, limitMs pass (negative:
    // no limit) or the listener stops; what came in.
    QByteArray readUntil(int fd, const QByteArray &end, int limitMs) const;

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void acceptLoop();
    void reapFinished();

    Handler m_handler;
    Threads m_threads = Threads::One;
    int m_fd = -1;
    quint16 m_port = 0;
    QString m_error;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_accepted {0};
    std::thread m_acceptThread;
    std::list<Worker> m_workers; // accept thread only, then stop()
};
