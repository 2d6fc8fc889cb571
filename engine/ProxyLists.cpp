/*
 * Keeps the user's proxy lines under one mutex and derives from them an immutable set of active
 * lists, which draws read through a shared pointer taken under that same mutex.
 */
#include "ProxyLists.h"

#include "TextFields.h"

#include <chrono>
#include <random>

QStringList ProxyLists::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

void ProxyLists::setEntries(const QStringList &entries)
{
    std::lock_guard lock(m_mutex);
    m_entries = entries;
}

void ProxyLists::appendEntry(const QString &entry)
{
    std::lock_guard lock(m_mutex);
    m_entries.append(entry);
}

void ProxyLists::buildActiveProxyLists()
{
    auto rebuilt = std::make_shared<Active>();
    // entries() copies the lines under the lock, so parsing and building run unlocked and the lock
    // is taken again only for the swap.
    for (const QString &entry : entries()) {
        const QStringList fields = TextFields::split(entry, u',');
        // Only a line with at least four fields and the exact "true" counts as enabled.
        if (fields.size() >= 4 && fields.at(3) == u"true")
            rebuilt->all.append(entry);
    }
    for (const QString &entry : std::as_const(rebuilt->all)) {
        const QStringList fields = TextFields::split(entry, u',');
        // Every line kept above has four fields, so field 2 exists; "1" goes to SOCKS, any other
        // type to HTTP.
        if (fields.at(2) == u"1")
            rebuilt->socks.append(entry);
        else
            rebuilt->http.append(entry);
    }
    std::lock_guard lock(m_mutex);
    m_active = std::move(rebuilt);
}

std::shared_ptr<const ProxyLists::Active> ProxyLists::active() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

QStringList ProxyLists::activeProxies() const
{
    return active()->all;
}
QStringList ProxyLists::activeSocksProxies() const
{
    return active()->socks;
}
QStringList ProxyLists::activeHttpProxies() const
{
    return active()->http;
}

std::optional<QString> ProxyLists::pickRandomProxy(int kind) const
{
    // The held pointer keeps this set alive even if a rebuild swaps it out during the draw.
    const auto lists = active();
    const QStringList *list = nullptr;
    switch (kind) {
    case Enabled: list = &lists->all; break;
    case Socks: list = &lists->socks; break;
    case Http: list = &lists->http; break;
    default: return std::nullopt;
    }
    if (list->isEmpty())
        return std::nullopt;

    // A fresh generator for every draw, seeded from the clock and the system's entropy
    // so two draws in the same clock tick still differ.
    std::seed_seq seed {
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()), std::random_device {}()};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<qsizetype> pick(0, list->size() - 1);
    const QStringList fields = TextFields::split(list->at(pick(generator)), u',');

    // Missing fields read as empty; Enabled keeps the line's own type while Socks and Http force
    // "1" and "0", so "h,8080,1,true" drawn as Enabled gives "h:8080:1".
    const QString hostPort = fields.value(0) + u':' + fields.value(1) + u':';
    switch (kind) {
    case Enabled: return hostPort + fields.value(2);
    case Socks: return hostPort + u'1';
    default: return hostPort + u'0';
    }
}
