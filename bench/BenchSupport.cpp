/*
 * Implements the benchmarks' shared helpers: a loopback service that answers each connection with
 * fixed bytes after reading its request, resident memory read from /proc, a private home holding
 * the settings file, a blocking socket exchange as the plain baseline, and a console reporter that
 * keeps each benchmark's fastest repetition. BenchService starts its listener last, after the
 * fields that serve reads are set.
 */
#include "BenchSupport.h"

#include "ServiceEndpoints.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRequestLimitMs = 5000; // a request must arrive within this

} // namespace

BenchService::BenchService(QByteArray requestEnd, QByteArray answer, int delayMs, LoopbackListener::Threads threads)
    : m_requestEnd(std::move(requestEnd))
    , m_answer(std::move(answer))
    , m_delayMs(delayMs)
{
    // Port 0 lets the system pick a free port, which port() then reports.
    m_listener.start(QStringLiteral("127.0.0.1"), 0, 512, threads, [this](int fd, const QString &) { serve(fd); });
}

void BenchService::serve(int fd)
{
    // What readUntil returns is not checked, so a request that times out or ends early still gets
    // the answer.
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
        // Checks for the prefix at position 0. The value is in kB: "VmRSS:   2048 kB" gives 2048 ×
        // 1024 = 2097152 bytes.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    }
    // No file or no VmRSS line gives 0.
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

std::string plainLoopbackExchange(quint16 port, std::string_view request)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.append(buffer, size_t(n));
    }
    ::close(fd);
    return answer;
}

BestRunReporter::BestRunReporter()
    : ConsoleReporter(OO_Tabular)
{ }

void BestRunReporter::ReportRuns(const std::vector<Run> &runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        // Skips aggregate rows, failed runs and runs with zero iterations, which would divide by
        // zero.
        if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred)
            continue;
        const double time = run.real_accumulated_time / double(run.iterations);
        Best &best = m_best[run.run_name.function_name];
        // Zero iterations marks an entry that operator[] has only just created.
        if (best.iterations == 0 || time < best.seconds)
            best = {time, static_cast<long long>(run.iterations)};
    }
}

BestRunReporter::Best BestRunReporter::best(const std::string &name) const
{
    const auto it = m_best.find(name);
    return it == m_best.end() ? Best {} : it->second;
}
