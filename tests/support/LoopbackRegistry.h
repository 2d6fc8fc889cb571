#pragma once

#include "LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct ServiceEndpoints;

// A whois service on a loopback address that serves every connection on a thread of its
// own, so many checks can talk to it at once, as they do to the real registries. Each
// answer is chosen from the query line by a handler; answers can be delayed, or held
// back until the test lets them go. It records every query and the most connections it
// served at one time.
class LoopbackRegistry
{
public:
    using Handler = std::function<QByteArray(const QByteArray &query)>;

    explicit LoopbackRegistry(Handler handler);
    ~LoopbackRegistry();
    LoopbackRegistry(const LoopbackRegistry &) = delete;
    LoopbackRegistry &operator=(const LoopbackRegistry &) = delete;

    // Listens on address:port (port 0: a free one); false (see errorString) when it cannot.
    bool start(quint16 port = 0, const QString &address = QStringLiteral("127.0.0.1"));
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // Every answer waits this long after its query has arrived.
    void setDelay(int ms) { m_delayMs.store(ms); }
    // While held, answers wait (after their delay) until released.
    void holdAnswers();
    void releaseAnswers();

    // Query lines as received, in arrival order.
    QList<QByteArray> queries() const;
    int queryCount() const;
    int connectionsNow() const { return m_now.load(); }
    int maxConcurrent() const { return m_max.load(); }

    // endpoints with every registry host on this service.
    ServiceEndpoints endpointsFor(const ServiceEndpoints &endpoints) const;

private:
    void serve(int fd);
    void waitWhileHeld();

    Handler m_handler;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
    std::atomic<int> m_delayMs {0};
    std::atomic<int> m_now {0};
    std::atomic<int> m_max {0};
    LoopbackListener m_listener; // every connection on a thread of its own

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    QList<QByteArray> m_queries;
};
