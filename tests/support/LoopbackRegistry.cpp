/*
 * Answers line queries for many clients at once, each connection on its own thread. Each handler
 * reads a line, records it, waits for an optional delay and any hold, then sends the handler's
 * answer. Tests can hold every answer until released, and endpointsFor points a set of service
 * endpoints at this server.
 */
#include "LoopbackRegistry.h"

#include "ServiceEndpoints.h"

#include <chrono>
#include <thread>

namespace {

constexpr int QueryLimitMs = 5000; // a query line must arrive within this

} // namespace

LoopbackRegistry::LoopbackRegistry(Handler handler)
    : m_handler(std::move(handler))
{ }

LoopbackRegistry::~LoopbackRegistry()
{
    // Stop is requested first so released handlers skip their sends. The release wakes handlers
    // blocked in waitWhileHeld; without it, stop() would wait on them forever.
    m_listener.requestStop();
    releaseAnswers();
    m_listener.stop();
}

bool LoopbackRegistry::start(quint16 port, const QString &address)
{
    m_address = address;
    // A deep backlog: many checks connect at the same moment.
    if (!m_listener.start(address, port, 512, LoopbackListener::Threads::PerConnection,
            [this](int fd, const QString &) { serve(fd); })) {
        m_error = m_listener.errorString();
        return false;
    }
    m_port = m_listener.port();
    return true;
}

void LoopbackRegistry::holdAnswers()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void LoopbackRegistry::releaseAnswers()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

QList<QByteArray> LoopbackRegistry::queries() const
{
    std::lock_guard lock(m_mutex);
    return m_queries;
}

int LoopbackRegistry::queryCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queries.size());
}

ServiceEndpoints LoopbackRegistry::endpointsFor(const ServiceEndpoints &endpoints) const
{
    ServiceEndpoints e = endpoints;
    for (QString *host :
        {&e.comNetServer, &e.ccServer, &e.infoServer, &e.orgServer, &e.mobiServer, &e.usServer, &e.bizServer})
        *host = m_address;
    e.whoisPort = m_port;
    return e;
}

void LoopbackRegistry::serve(int fd)
{
    // m_now counts handlers running at once and m_max keeps its peak. A failed
    // compare_exchange_weak reloads seen: with m_max 3 and now 4 the loop stores 4, and with now 2
    // it stores nothing.
    const int now = ++m_now;
    int seen = m_max.load();
    while (now > seen && !m_max.compare_exchange_weak(seen, now)) { }
    const QByteArray query = m_listener.readUntil(fd, "\n", QueryLimitMs);
    {
        std::lock_guard lock(m_mutex);
        // Recorded even when empty or cut off by the limit.
        m_queries.append(query);
    }
    const int delay = m_delayMs.load();
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    waitWhileHeld();
    // Without a handler nothing is sent, and the connection just closes.
    const QByteArray answer = m_handler ? m_handler(query) : QByteArray();
    m_listener.sendAll(fd, answer);
    --m_now;
}

void LoopbackRegistry::waitWhileHeld()
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_held || m_listener.stopping(); });
}
