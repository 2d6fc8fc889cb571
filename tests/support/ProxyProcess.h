#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real proxy server from the system's packages, started on a free loopback port for
// one test and stopped when this object goes. Its log proves which connections it carried.
class ProxyProcess
{
public:
    enum Kind { Danted, Microsocks, Tinyproxy };

    ProxyProcess() = default;
    ~ProxyProcess();
    ProxyProcess(const ProxyProcess &) = delete;
    ProxyProcess &operator=(const ProxyProcess &) = delete;

    // Whether the proxy's program is installed here.
    static bool available(Kind kind);
    static QString programName(Kind kind);

    // Starts the proxy on 127.0.0.1 and waits until it listens. egress is the loopback
    // source address of its outgoing connections (127.0.0.2 lets a test server tell it
    // apart from a direct connection). allowNames are further host names tinyproxy may fetch.
    bool start(Kind kind, const QString &egress = QStringLiteral("127.0.0.1"), const QStringList &allowNames = {});
    void stop();

    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    // The proxy's log as written so far.
    QString log() const;

    // A free TCP port on 127.0.0.1 (small race: the caller retries on failure).
    static quint16 freeLoopbackPort();
    // Whether something listens on 127.0.0.1:port.
    static bool isListening(quint16 port);

private:
    QString m_logPath;
    QString m_error;
    quint16 m_port = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
};
