// A scan of 2,000 rows through the main window against a loopback registry that answers
// every query after 20 ms, web figures off, at thread limits 4 and 40.
//
// Reported next to the measured rows per second: the design's own ceiling for these
// settings. At most the limit plus one rows are in work at once (the scan waits while
// the limit is held, a task takes its slot unless more than the limit are held), and
// each holds its slot for the answer time plus the task's 100 ms pause; the 100 ms polls
// of both waits only ever lower the rate below that. Also reported: the longest time the
// GUI thread took to run an event posted to it during the scan (and the time 99 of 100
// such events stayed within), which shows whether the cell writes of many threads crowd
// out the window's own work; next to it the longest such wait of an idle event loop on
// the same machine, which no program can go below.
#include "BenchSupport.h"
#include "DomainCheckTask.h"
#include "DomainTableModel.h"
#include "MainFrame.h"
#include "ScanThread.h"
#include "ServiceEndpoints.h"
#include "UserPrompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 2000;
constexpr int kAnswerMs = 20;
constexpr int kPauseMs = 100;

// A registry that answers every query "registered" after kAnswerMs, each connection on
// a thread of its own.
class SlowRegistry : public BenchService
{
public:
    SlowRegistry()
        : BenchService("\n",
            "   Registrar: BENCH REGISTRAR\r\n   Name Server: NS1.BENCH.COM\r\n"
            "   Creation Date: 15-apr-1997\r\n   Expiration Date: 14-sep-2030\r\n",
            kAnswerMs, LoopbackListener::Threads::PerConnection)
    { }
};

// Posts an event to the GUI thread every few milliseconds and keeps how long each of
// them waited to run.
class LatencyProbe
{
public:
    explicit LatencyProbe(QObject *guiObject)
    {
        m_thread = std::thread([this, guiObject] {
            while (!m_stop.load()) {
                const Clock::time_point posted = Clock::now();
                QMetaObject::invokeMethod(
                    guiObject,
                    [this, posted] {
                        m_waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~LatencyProbe() { stop(); }

    void stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            QApplication::processEvents(); // the last posted events
            std::sort(m_waits.begin(), m_waits.end());
        }
    }
    // After stop(): the longest wait, and the wait that 99 of 100 events did not exceed.
    double longestMs() const { return m_waits.empty() ? 0 : m_waits.back(); }
    double p99Ms() const { return m_waits.empty() ? 0 : m_waits[m_waits.size() * 99 / 100]; }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    std::vector<double> m_waits; // GUI thread only
};

// Runs the event loop until done() holds, testing every few milliseconds.
template<typename Done>
void runEventLoopUntil(Done done)
{
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    timer.start(5);
    loop.exec();
}

// The same probe on an idle event loop: what the machine itself adds to any wait.
double idleLongestMs()
{
    static double longest = -1;
    if (longest < 0) {
        QObject idle;
        LatencyProbe probe(&idle);
        QElapsedTimer clock;
        clock.start();
        runEventLoopUntil([&] { return clock.elapsed() >= 5000; });
        probe.stop();
        longest = probe.longestMs();
    }
    return longest;
}

void BM_ScanRows(benchmark::State &state)
{
    const int maxThreads = int(state.range(0));
    SlowRegistry registry;
    ServiceEndpoints endpoints = ServiceEndpoints::current();
    for (QString *host : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer, &endpoints.orgServer,
             &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
        *host = QStringLiteral("127.0.0.1");
    endpoints.whoisPort = registry.port();
    ServiceEndpoints::setCurrent(endpoints);

    const double idleMs = idleLongestMs();
    double rowsPerSecond = 0;
    double longestMs = 0;
    double p99Ms = 0;
    for (auto _ : state) {
        UserPrompts::Script prompts;
        MainFrame frame;
        frame.show();
        QApplication::processEvents();
        QList<QVariantList> rows;
        for (int i = 0; i < kRows; ++i)
            rows.append({QStringLiteral("bench%1.com").arg(i)});
        frame.model()->appendRows(rows);
        frame.state().maxThreads = maxThreads;
        prompts.answerQuestion(true); // nothing ticked: scan them all

        QElapsedTimer clock;
        clock.start();
        frame.updateSelected();
        LatencyProbe probe(&frame);
        // The GUI thread runs its event loop as in the program until the scan and its
        // checks are over.
        runEventLoopUntil([] { return ScanThread::liveThreads() == 0 && DomainCheckTask::liveThreads() == 0; });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        probe.stop();
        state.SetIterationTime(seconds);

        rowsPerSecond = kRows / seconds;
        longestMs = probe.longestMs();
        p99Ms = probe.p99Ms();
        if (frame.model()->valueAt(kRows - 1, 2).toString() != QStringLiteral("BENCH REGISTRAR"))
            state.SkipWithError("the last row was not checked");
    }
    const double ceiling = (maxThreads + 1) / ((kAnswerMs + kPauseMs) / 1000.0);
    state.counters["rows_per_s"] = rowsPerSecond;
    state.counters["ceiling_rows_per_s"] = ceiling;
    state.counters["ratio"] = rowsPerSecond / ceiling;
    state.counters["gui_longest_ms"] = longestMs;
    state.counters["gui_p99_ms"] = p99Ms;
    state.counters["idle_longest_ms"] = idleMs;
    std::printf("maxThreads %2d: %7.1f rows/s, ceiling %7.1f rows/s, ratio %.2f; GUI thread answered a posted "
                "event within %.1f ms at the longest (99%% within %.1f ms; idle loop: %.1f ms at the longest)\n",
        maxThreads, rowsPerSecond, ceiling, rowsPerSecond / ceiling, longestMs, p99Ms, idleMs);
    std::fflush(stdout);
}

BENCHMARK(BM_ScanRows)->Arg(4)->Arg(40)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A private home: the terms accepted, every web figure off; the start page on a
    // closed loopback port.
    QTemporaryDir home;
    usePrivateHome(home.path(),
        "[General]\nlicenseagreementstatus=true\nscanalexarank=false\nscanalexabl=false\n"
        "scangooglepr=false\nscangooglebl=false\nscanyahoobl=false\n");

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
