#pragma once

#include "LoopbackListener.h"

#include <QString>

// A hostile SOCKS5 proxy on a loopback address: it accepts every connection and then
// stalls, either before answering the greeting or after answering it (the CONNECT
// request is never answered). It holds each connection open, reading and ignoring what
// comes, until the client goes away or the proxy is destroyed.
class StallingSocksProxy
{
public:
    enum class Stall { BeforeGreetingReply, BeforeConnectReply };

    explicit StallingSocksProxy(Stall stall);
    ~StallingSocksProxy();
    StallingSocksProxy(const StallingSocksProxy &) = delete;
    StallingSocksProxy &operator=(const StallingSocksProxy &) = delete;

    // Listens on 127.0.0.1 with a free port; false (see errorString) when it cannot.
    bool start();
    quint16 port() const { return m_listener.port(); }
    QString errorString() const { return m_listener.errorString(); }
    // The proxy list entry (ProxyLine) of this proxy: SOCKS, enabled.
    QString proxyLine() const;
    int connectionCount() const { return m_listener.acceptedCount(); }

private:
    void serve(int fd);

    Stall m_stall;
    LoopbackListener m_listener; // every connection on a thread of its own
};
