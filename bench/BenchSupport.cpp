#include "BenchSupport.h"

#include "ServiceEndpoints.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

constexpr int kRequestLimitMs = 5000; // a request must arrive within this

} // namespace

BenchService::BenchService(QByteArray requestEnd, QByteArray answer, int delayMs, LoopbackListener::Threads threads)
    : m_requestEnd(std::move(requestEnd))
    , m_answer(std::move(answer))
    , m_delayMs(delayMs)
{
    m_listener.start(QStringLiteral("127.0.0.1"), 0, 512, threads, [this](int fd, const QString &) { serve(fd); });
}

void BenchService::serve(int fd)
{
    m_listener.readUntil(fd, m_requestEnd, kRequestLimitMs);
    if (m_delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
    m_listener.sendAll(fd, m_answer);
    ::shutdown(fd, SHUT_WR);
}

double residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    }
    return 0;
}

void usePrivateHome(const QString &home, const QByteArray &settings)
{
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    QDir().mkpath(home + QStringLiteral("/.config/net/velmora"));
    QFile file(home + QStringLiteral("/.config/net/velmora/corvane.conf"));
    if (file.open(QIODevice::WriteOnly))
        file.write(settings);
    file.close();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ServiceEndpoints endpoints = ServiceEndpoints::current();
    endpoints.startPageAddress = QStringLiteral("http://127.0.0.1:1/start.php");
    ServiceEndpoints::setCurrent(endpoints);
}
