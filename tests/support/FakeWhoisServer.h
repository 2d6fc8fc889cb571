#pragma once

#include "LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

// A scripted whois service on a loopback address, serving on a thread of its own so a
// test can make blocking whois calls from its own thread.
//
// Every connection is served with the same script: read the query (up to its line feed,
// or until the client falls quiet), run the steps in order, then close. It records the
// exact bytes each connection sent and the address it came from (a proxy with its own
// egress address shows up there).
class FakeWhoisServer
{
public:
    explicit FakeWhoisServer(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0);
    ~FakeWhoisServer();
    FakeWhoisServer(const FakeWhoisServer &) = delete;
    FakeWhoisServer &operator=(const FakeWhoisServer &) = delete;

    // Script steps, in order; set them before start().
    FakeWhoisServer &send(const QByteArray &bytes);
    FakeWhoisServer &pause(int ms);
    // Sends chunk again and again until the client goes away.
    FakeWhoisServer &sendForever(const QByteArray &chunk);
    // Resets the connection (TCP RST, as a rate limiter does) instead of closing it; the
    // steps after it are not run.
    FakeWhoisServer &reset();

    // Binds, listens and starts serving; false (see errorString) when the address is taken.
    bool start();
    quint16 port() const { return m_port; }
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

    int connectionCount() const;
    // The bytes each connection sent, in connection order.
    QList<QByteArray> received() const;
    QByteArray lastReceived() const;
    // The peer address of each connection ("127.0.0.1" for a direct client).
    QStringList peers() const;

    // A loopback port where nothing listens: a connection to it is refused.
    static quint16 refusingPort();

private:
    struct Step
    {
        enum Kind { Send, Pause, SendForever, Reset } kind;
        QByteArray bytes;
        int ms = 0;
    };

    void handle(int fd, const QString &peer);
    QByteArray readQuery(int fd);
    bool runStep(int fd, const Step &step);
    void record(qsizetype index, const QByteArray &bytes);

    QString m_address;
    quint16 m_port;
    QString m_error;
    QList<Step> m_script;
    LoopbackListener m_listener; // serves one connection at a time

    mutable std::mutex m_mutex;
    QList<QByteArray> m_received;
    QStringList m_peers;
};
