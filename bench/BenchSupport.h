#pragma once

// What the benchmarks share: an in-process loopback service, the process's resident
// memory, and a private home for the ones that build the main window.

#include "LoopbackListener.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// Answers every connection with the same bytes: reads the request up to requestEnd (or
// until the client closes), waits delayMs, sends the answer and closes.
class BenchService
{
public:
    BenchService(QByteArray requestEnd, QByteArray answer, int delayMs = 0,
        LoopbackListener::Threads threads = LoopbackListener::Threads::One);
    quint16 port() const { return m_listener.port(); }

private:
    void serve(int fd);

    QByteArray m_requestEnd;
    QByteArray m_answer;
    int m_delayMs;
    LoopbackListener m_listener;
};

// Resident memory of this process in bytes, from /proc/self/status.
double residentBytes();

// Points HOME and XDG_CONFIG_HOME into home, writes the program's settings file there
// with the given content, runs Qt off screen unless a platform is chosen, and sends the
// start page to a closed loopback port.
void usePrivateHome(const QString &home, const QByteArray &settings);

// The plain baseline of a request-and-answer service: one blocking loopback socket that
// connects to port, sends request and reads the answer until the service closes.
std::string plainLoopbackExchange(quint16 port, std::string_view request);

// Prints the runs as usual, without colours (so a line printed after the table starts at
// its line's start), and remembers for each benchmark the repetition with the best time
// per iteration: other work on the machine only ever adds time.
class BestRunReporter : public benchmark::ConsoleReporter
{
public:
    struct Best
    {
        double seconds = 0; // per iteration
        long long iterations = 0; // of that repetition; 0 when the benchmark did not run
    };

    BestRunReporter();
    void ReportRuns(const std::vector<Run> &runs) override;
    Best best(const std::string &name) const;

private:
    std::map<std::string, Best> m_best;
};
