#pragma once

#include "LoopbackListener.h"

#include <QByteArray>
#include <QString>

#include <memory>

// An https service for tests: listens on a free port of 127.0.0.1, ends every
// connection's TLS itself and relays what the connection carries, both ways, to a plain
// service on 127.0.0.1 (a FakeHttpServer, say), so scripted answers come over TLS. Its
// certificate (for 127.0.0.1, self-signed, a fresh key) is made when it starts;
// certificatePem() hands it to the client that is to trust it.
class TlsFront
{
public:
    TlsFront();
    ~TlsFront();
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    // false (see errorString) when no certificate could be made or no port listened on.
    bool start(quint16 backendPort);
    void stop(); // ends every relay and waits for its thread

    quint16 port() const { return m_listener.port(); }
    QString base() const; // "https://127.0.0.1:PORT"
    QByteArray certificatePem() const { return m_certificatePem; }
    QString errorString() const { return m_error; }
    int connectionCount() const { return m_listener.acceptedCount(); }

private:
    struct Context;

    void serve(int fd);

    std::unique_ptr<Context> m_context;
    QByteArray m_certificatePem;
    QString m_error;
    quint16 m_backendPort = 0;
    LoopbackListener m_listener; // last: its threads end before the context goes
};
