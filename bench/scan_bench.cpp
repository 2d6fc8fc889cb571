// A scan through the main window against a loopback registry that answers every query
// after a fixed time, web figures off, measured against the ideal of the slot rules.
//
// The ideal is what the scan's own rules allow when nothing else costs time: a
// simulation, inside this program, of the scan thread and its check tasks with every
// step free except the waits the rules themselves make (the registry's answer time, the
// task's 100 ms pause and the 100 ms polls of both slot waits). The measured rows per
// second divided by that ideal shows what the program loses to its own overhead.
//
// Usage: scan_bench [--rows=R] [--answer-ms=M] [--max-threads=N]
// Each option narrows its dimension to the one value given. Without options the scan
// runs at thread limits 4, 10 and 40, each with registry answers of 20 ms and 200 ms,
// over 20 times (limit + 1) rows. One line per case on standard output:
//   scan maxThreads=N answer=Mms rows/s=R ideal=I ratio=Q
// and on the error stream how long the GUI thread kept a posted event waiting during the
// scan, next to the same wait of an idle event loop (which no program can go below).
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPauseMs = 100; // the task's pause while it holds its slot
constexpr int kPollMs = 100; // both slot waits test the count this often
constexpr int kCyclesByDefault = 20; // default rows: this many times (limit + 1)

// ---- the ideal: the slot rules with every other step free -------------------------

// A discrete-event run of one scan of `rows` rows at thread limit `maxThreads` against a
// registry that answers after `answerMs`, with web figures off (one registry query per
// row, no web request). Returns the milliseconds from the scan's start until the last
// task has given its slot back.
//
// Every thread runs its steps in zero time until it sleeps or waits for the registry;
// events happen in order of time and, at the same time, in the order they were
// scheduled. Starting a thread schedules its first step at the current time, so the
// scan thread goes on with its next row before the new task runs (as a real thread
// start takes longer than the scan thread's step to its next test).
//
// The scan thread, for each row: tests the count, sleeping kPollMs while it is at or
// above the limit; then starts the row's task. It takes no slot itself.
// A task: tests the count, sleeping kPollMs while it is above the limit; takes a slot
// in the same step; waits answerMs for the registry; pauses kPauseMs; gives the slot
// back. Its writes cost nothing.
double idealMs(int rows, int answerMs, int maxThreads)
{
    const int limit = std::max(maxThreads, 1); // as the program treats limits below 1
    enum class Step { ScanTest, TaskTest, TaskAnswered, TaskPaused };
    struct Event
    {
        int64_t atMs;
        int64_t order; // scheduling order, for events at the same time
        Step step;
        bool operator>(const Event &other) const
        {
            return atMs != other.atMs ? atMs > other.atMs : order > other.order;
        }
    };
    std::priority_queue<Event, std::vector<Event>, std::greater<>> events;
    int64_t scheduled = 0;
    auto schedule = [&](int64_t atMs, Step step) { events.push({atMs, scheduled++, step}); };

    int activeTasks = 0; // set to 0 by the scan thread's creation
    int dispatched = 0;
    int64_t lastRelease = 0;
    schedule(0, Step::ScanTest);
    while (!events.empty()) {
        const Event e = events.top();
        events.pop();
        switch (e.step) {
        case Step::ScanTest:
            // The scan thread runs row after row until it must wait or has no row left.
            while (dispatched < rows && activeTasks < limit) {
                schedule(e.atMs, Step::TaskTest); // the row's task thread starts
                ++dispatched;
            }
            if (dispatched < rows)
                schedule(e.atMs + kPollMs, Step::ScanTest);
            break;
        case Step::TaskTest:
            if (activeTasks > limit) {
                schedule(e.atMs + kPollMs, Step::TaskTest);
            } else {
                ++activeTasks;
                schedule(e.atMs + answerMs, Step::TaskAnswered);
            }
            break;
        case Step::TaskAnswered: schedule(e.atMs + kPauseMs, Step::TaskPaused); break;
        case Step::TaskPaused:
            --activeTasks;
            lastRelease = e.atMs;
            break;
        }
    }
    return double(lastRelease);
}

// ---- the measured scan --------------------------------------------------------------

// A registry that answers every query "registered" after answerMs, each connection on a
// thread of its own.
class SlowRegistry : public BenchService
{
public:
    explicit SlowRegistry(int answerMs)
        : BenchService("\n",
            "   Registrar: BENCH REGISTRAR\r\n   Name Server: NS1.BENCH.COM\r\n"
            "   Creation Date: 15-apr-1997\r\n   Expiration Date: 14-sep-2030\r\n",
            answerMs, LoopbackListener::Threads::PerConnection)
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

// Runs the event loop until done() holds, testing every millisecond.
template<typename Done>
void runEventLoopUntil(Done done)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    timer.start(1);
    loop.exec();
}

// The same probe on an idle event loop: what the machine itself adds to any wait.
double idleLongestMs()
{
    QObject idle;
    LatencyProbe probe(&idle);
    QElapsedTimer clock;
    clock.start();
    runEventLoopUntil([&] { return clock.elapsed() >= 2000; });
    probe.stop();
    return probe.longestMs();
}

struct Measured
{
    double rowsPerSecond = 0;
    double guiLongestMs = 0;
    double guiP99Ms = 0;
    bool lastRowChecked = false;
};

Measured measureScan(int rows, int answerMs, int maxThreads)
{
    SlowRegistry registry(answerMs);
    ServiceEndpoints endpoints = ServiceEndpoints::current();
    for (QString *host : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer, &endpoints.orgServer,
             &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
        *host = QStringLiteral("127.0.0.1");
    endpoints.whoisPort = registry.port();
    ServiceEndpoints::setCurrent(endpoints);

    UserPrompts::Script prompts;
    MainFrame frame;
    frame.show();
    QApplication::processEvents();
    QList<QVariantList> table;
    for (int i = 0; i < rows; ++i)
        table.append({QStringLiteral("bench%1.com").arg(i)});
    frame.model()->appendRows(table);
    frame.state().maxThreads = maxThreads;
    prompts.answerQuestion(true); // nothing ticked: scan them all

    QElapsedTimer clock;
    clock.start();
    frame.updateSelected();
    LatencyProbe probe(&frame);
    // The GUI thread runs its event loop as in the program until the scan and its checks
    // are over.
    runEventLoopUntil([] { return ScanThread::liveThreads() == 0 && DomainCheckTask::liveThreads() == 0; });
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    probe.stop();

    Measured m;
    m.rowsPerSecond = rows / seconds;
    m.guiLongestMs = probe.longestMs();
    m.guiP99Ms = probe.p99Ms();
    m.lastRowChecked = frame.model()->valueAt(rows - 1, 2).toString() == QStringLiteral("BENCH REGISTRAR");
    return m;
}

// "--name=value" as a positive integer; false when arg is not that option.
bool option(const char *arg, const char *name, std::vector<int> &values)
{
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return false;
    char *end = nullptr;
    const long value = std::strtol(arg + length + 1, &end, 10);
    if (*end != '\0' || value < 1 || value > 1000000) {
        std::fprintf(stderr, "scan_bench: %s needs a positive whole number\n", name);
        std::exit(2);
    }
    values = {int(value)};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threadLimits {4, 10, 40};
    std::vector<int> answers {20, 200};
    std::vector<int> rowCounts; // empty: kCyclesByDefault times (limit + 1)
    for (int i = 1; i < argc; ++i) {
        if (!option(argv[i], "--max-threads", threadLimits) && !option(argv[i], "--answer-ms", answers)
            && !option(argv[i], "--rows", rowCounts)) {
            std::fprintf(stderr, "usage: scan_bench [--rows=R] [--answer-ms=M] [--max-threads=N]\n");
            return 2;
        }
    }

    // A private home: the terms accepted, every web figure off; the start page on a
    // closed loopback port.
    QTemporaryDir home;
    usePrivateHome(home.path(),
        "[General]\nlicenseagreementstatus=true\nscanalexarank=false\nscanalexabl=false\n"
        "scangooglepr=false\nscangooglebl=false\nscanyahoobl=false\n");
    QApplication app(argc, argv);

    const double idleMs = idleLongestMs();
    int failures = 0;
    for (const int maxThreads : threadLimits) {
        for (const int answerMs : answers) {
            const int rows = rowCounts.empty() ? kCyclesByDefault * (maxThreads + 1) : rowCounts.front();
            const Measured m = measureScan(rows, answerMs, maxThreads);
            const double ideal = rows / (idealMs(rows, answerMs, maxThreads) / 1000.0);
            std::printf("scan maxThreads=%d answer=%dms rows/s=%.1f ideal=%.1f ratio=%.2f\n", maxThreads, answerMs,
                m.rowsPerSecond, ideal, m.rowsPerSecond / ideal);
            std::fflush(stdout);
            std::fprintf(stderr,
                "scan maxThreads=%d answer=%dms: GUI thread ran a posted event within %.1f ms at the longest "
                "(99%% within %.1f ms; idle loop: %.1f ms at the longest)\n",
                maxThreads, answerMs, m.guiLongestMs, m.guiP99Ms, idleMs);
            if (!m.lastRowChecked) {
                std::fprintf(
                    stderr, "scan maxThreads=%d answer=%dms: the last row was not checked\n", maxThreads, answerMs);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
