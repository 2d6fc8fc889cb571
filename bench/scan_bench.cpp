// A scan through the main window against a loopback registry that answers every query
// after a fixed time, web figures off, measured against the ideal of the slot rules.
//
// The ideal is what the scan's own rules allow when nothing else costs time: a
// simulation, inside this program, of the scan thread and its check tasks with every
// step free except the waits the rules themselves make (the registry's answer time, the
// task's 100 ms pause and the 100 ms polls of both slot waits). The measured rows per
// second divided by that ideal shows what the program loses to its own overhead. With
// 200 ms answers the ratio may pass 1: real tasks start over a few milliseconds, so
// their polls spread out and some meet a slot given back just before them, where the
// simulation's polls all fall on the same instants.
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
#include "ProcessSetup.h"
#include "ScanThread.h"
#include "ServiceEndpoints.h"
#include "UserPrompts.h"
#include "WebTransfer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <queue>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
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
// Every thread runs its steps in zero time until it sleeps or waits for the registry.
// Events happen in order of time; two orders at the same instant follow what the
// program's own steps cost, as measured:
// - Starting a thread schedules its first step at the current instant, after the scan
//   thread's next test: a thread start takes longer than the scan thread's way to its
//   next test, so the scan runs ahead of its tasks and one more task than the limit may
//   take a slot (the task's test is "greater than").
// - A slot given back at the instant of a test is seen by the next test, not this one:
//   the step that gives it back ends a registry exchange, the row's writes and a pause,
//   which always take longer than the bare timer wake-ups before the test. (With 20 ms
//   answers no such instants occur; with 200 ms answers every release meets the third
//   poll of the tasks that wait.)
// Other events at the same instant come in the order they were scheduled.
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
        // At the same instant a slot is given back after every test.
        auto key() const { return std::make_tuple(atMs, step == Step::TaskPaused, order); }
        bool operator>(const Event &other) const { return key() > other.key(); }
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

// A registry that answers every query "registered" answerMs after its query line came
// in. One thread serves all connections, waiting in poll() for new connections, query
// lines and the next answer that falls due: no thread is started per connection, so the
// registry adds one wake-up to the answer time, not the start of a thread.
class PunctualRegistry
{
public:
    explicit PunctualRegistry(int answerMs)
        : m_answerMs(answerMs)
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listenFd, 1024) != 0
            || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            std::perror("scan_bench: the loopback registry cannot listen");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~PunctualRegistry()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listenFd);
    }
    PunctualRegistry(const PunctualRegistry &) = delete;
    PunctualRegistry &operator=(const PunctualRegistry &) = delete;

    quint16 port() const { return m_port; }

private:
    struct Connection
    {
        int fd;
        std::string request;
        std::optional<Clock::time_point> due; // set once the query line is in
    };

    static constexpr int kStopLookMs = 20; // the longest wait between looks at the stop flag
    static constexpr const char *kAnswer = "   Registrar: BENCH REGISTRAR\r\n   Name Server: NS1.BENCH.COM\r\n"
                                           "   Creation Date: 15-apr-1997\r\n   Expiration Date: 14-sep-2030\r\n";

    void serve()
    {
        std::vector<Connection> connections;
        while (!m_stop.load()) {
            std::vector<pollfd> waiting {{m_listenFd, POLLIN, 0}};
            // Wakes at the next answer due to the nanosecond, not to the millisecond.
            std::chrono::nanoseconds timeout = std::chrono::milliseconds(kStopLookMs);
            const Clock::time_point now = Clock::now();
            for (const Connection &c : connections) {
                if (c.due)
                    timeout = std::clamp<std::chrono::nanoseconds>(*c.due - now, {}, timeout);
                else
                    waiting.push_back({c.fd, POLLIN, 0});
            }
            const timespec wait {time_t(timeout.count() / 1000000000), long(timeout.count() % 1000000000)};
            ::ppoll(waiting.data(), nfds_t(waiting.size()), &wait, nullptr);
            acceptAll(connections);
            readQueries(connections);
            answerDue(connections);
        }
        for (const Connection &c : connections)
            ::close(c.fd);
    }

    void acceptAll(std::vector<Connection> &connections) const
    {
        for (;;) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            connections.push_back({fd, {}, std::nullopt});
        }
    }

    void readQueries(std::vector<Connection> &connections) const
    {
        char buffer[512];
        for (Connection &c : connections) {
            if (c.due)
                continue;
            ssize_t n = 0;
            while ((n = ::recv(c.fd, buffer, sizeof buffer, 0)) > 0 && c.request.size() < 4096)
                c.request.append(buffer, size_t(n));
            // The query line is in, or the client closed or failed: answer when due.
            const bool waitMore = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
            if (c.request.find('\n') != std::string::npos || !waitMore || c.request.size() >= 4096)
                c.due = Clock::now() + std::chrono::milliseconds(m_answerMs);
        }
    }

    static void answerDue(std::vector<Connection> &connections)
    {
        const Clock::time_point now = Clock::now();
        std::erase_if(connections, [now](const Connection &c) {
            if (!c.due || *c.due > now)
                return false;
            // A short answer on a fresh connection: the socket buffer takes it whole.
            ::send(c.fd, kAnswer, std::strlen(kAnswer), MSG_NOSIGNAL);
            ::shutdown(c.fd, SHUT_WR);
            ::close(c.fd);
            return true;
        });
    }

    int m_answerMs;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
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
    PunctualRegistry registry(answerMs);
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
    setUpProcess(); // the process set up as the program's own entry sets it up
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
    WebTransfer::initGlobal(); // before any thread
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
