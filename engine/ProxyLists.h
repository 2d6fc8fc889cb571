#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include <memory>
#include <optional>

// The user's proxies and the three active lists drawn from.
//
// A proxy line is "host,port,type,enabled" (type "1" SOCKS, anything else HTTP; only
// the exact "true" enables). A proxy spec, what a draw hands out, is "host:port:type".
//
// Draws may run on any thread while the GUI thread rebuilds the lists: a rebuild swaps
// in a complete new set of lists at once, so a draw sees either the old set or the new
// one, never a half-built one.
class ProxyLists
{
public:
    enum Kind { Http = 0, Socks = 1, Enabled = 2 };

    QStringList entries() const;
    void setEntries(const QStringList &entries); // does not rebuild the active lists
    void appendEntry(const QString &entry);

    void buildActiveProxyLists();

    QStringList activeProxies() const;
    QStringList activeSocksProxies() const;
    QStringList activeHttpProxies() const;

    // One uniform draw with a fresh generator; nothing for an empty list or an unknown kind.
    std::optional<QString> pickRandomProxy(int kind) const;

private:
    struct Active
    {
        QStringList all, socks, http;
    };

    std::shared_ptr<const Active> active() const;

    mutable std::mutex m_mutex;
    QStringList m_entries;
    std::shared_ptr<const Active> m_active = std::make_shared<Active>();
};
