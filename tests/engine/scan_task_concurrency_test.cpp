// One row's check on its own thread: the order of its writes, the scan switches, the
// slot it takes and gives back, the domain read afresh, and a row that leaves the table
// while it is checked. Against a loopback registry and web service.
#include "../mainwindow/FrameTestSupport.h"
#include "DomainCheckTask.h"
#include "DomainTableModel.h"
#include "FakeHttpServer.h"
#include "LoopbackRegistry.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ScanTestSupport.h"
#include "ScanThread.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using ScanTestSupport::registryAnswer;

// Passes every call to the model and notes each write: column, value, the running-task
// count at that moment and when it happened.
class WriteRecorder : public ResultTable
{
public:
    struct Write
    {
        RowId row;
        int column;
        QString value;
        int activeTasks;
        qint64 atMs;
    };

    WriteRecorder(DomainTableModel &model, const ProgramState &state)
        : m_model(model)
        , m_state(state)
    {
        m_clock.start();
    }

    int size() const override { return m_model.size(); }
    RowId rowIdAt(int row) const override { return m_model.rowIdAt(row); }
    std::optional<QVariant> cell(RowId row, int column) const override { return m_model.cell(row, column); }
    bool setCell(RowId row, int column, const QVariant &value) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_writes.push_back({row, column, value.toString(), m_state.activeTasks.load(), m_clock.elapsed()});
        }
        return m_model.setCell(row, column, value);
    }

    std::vector<Write> writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }
    qint64 nowMs() const { return m_clock.elapsed(); }

private:
    DomainTableModel &m_model;
    const ProgramState &m_state;
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;
    std::vector<Write> m_writes;
};

class CheckTaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.start()) << m_registry.errorString().toStdString();
        m_web.setHandler(&ScanTestSupport::figureReply);
        ASSERT_TRUE(m_web.start());
        ServiceEndpoints endpoints = m_registry.endpointsFor(ServiceEndpoints::current());
        for (QString *base :
            {&endpoints.pageRankBase, &endpoints.alexaBase, &endpoints.yahooBase, &endpoints.googleBase})
            *base = m_web.base();
        m_endpoints = std::make_unique<InstalledEndpoints>(endpoints);
    }

    void TearDown() override
    {
        m_registry.releaseAnswers();
        EXPECT_TRUE(ScanTestSupport::waitForAllScans());
    }

    void setAllFigures(bool on)
    {
        for (std::atomic<bool> *s : {&m_state.scanGooglePr, &m_state.scanAlexaRank, &m_state.scanAlexaBl,
                 &m_state.scanYahooBl, &m_state.scanGoogleBl})
            s->store(on);
    }

    // Appends rows holding only their names; returns the identity of each.
    std::vector<ResultTable::RowId> addRows(const QStringList &names)
    {
        std::vector<ResultTable::RowId> ids;
        for (const QString &name : names)
            ids.push_back(m_model.appendRow({name}));
        return ids;
    }

    // Runs one task on a thread of its own and waits for it, keeping the event loop going.
    void runTask(ResultTable &table, ResultTable::RowId row)
    {
        ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(table, m_state, row)));
        ASSERT_TRUE(ScanTestSupport::waitForAllScans());
    }

    QString cellAt(int row, int column) const { return m_model.valueAt(row, column).toString(); }

    LoopbackRegistry m_registry {&registryAnswer};
    FakeHttpServer m_web;
    std::unique_ptr<InstalledEndpoints> m_endpoints;
    ProgramState m_state;
    DomainTableModel m_model;
};

TEST_F(CheckTaskTest, WritesEveryCellInOrderAndHoldsTheSlotThroughThePause)
{
    setAllFigures(true);
    const auto ids
        = addRows({QStringLiteral("before.net"), QStringLiteral("example.com"), QStringLiteral("after.org")});
    WriteRecorder recorder(m_model, m_state);

    runTask(recorder, ids[1]);
    const qint64 endedAt = recorder.nowMs();

    const std::vector<WriteRecorder::Write> writes = recorder.writes();
    std::vector<int> order;
    for (const auto &w : writes) {
        order.push_back(w.column);
        EXPECT_EQ(w.row, ids[1]) << "column " << w.column;
        EXPECT_EQ(w.activeTasks, 1) << "the slot is held while column " << w.column << " is written";
    }
    EXPECT_EQ(order, (std::vector<int> {2, 1, 4, 3, 5, 7, 8, 6, 9, 10, 11, 12}));
    ASSERT_FALSE(writes.empty());
    EXPECT_GE(endedAt - writes.back().atMs, 95) << "the slot is held for the pause after the last cell";
    EXPECT_EQ(m_state.activeTasks.load(), 0);

    const QStringList registry = ScanTestSupport::expectedRegistryCells(QStringLiteral("example.com"));
    EXPECT_EQ(cellAt(1, Column::Registrar), registry[0]);
    EXPECT_EQ(cellAt(1, Column::Availability), registry[1]);
    EXPECT_EQ(cellAt(1, Column::Creation), registry[2]);
    EXPECT_EQ(cellAt(1, Column::Expiration), registry[3]);
    EXPECT_EQ(cellAt(1, Column::NameServers), registry[4]);
    EXPECT_EQ(cellAt(1, Column::Type), QStringLiteral("LLLLLLL"));
    EXPECT_EQ(cellAt(1, Column::Length), QStringLiteral("7"));
    EXPECT_EQ(cellAt(1, Column::PageRank), ScanTestSupport::PageRankValue);
    EXPECT_EQ(cellAt(1, Column::AlexaRank), ScanTestSupport::AlexaRankValue);
    EXPECT_EQ(cellAt(1, Column::AlexaBl), ScanTestSupport::AlexaLinksValue);
    EXPECT_EQ(cellAt(1, Column::YahooBl), ScanTestSupport::YahooLinksValue);
    EXPECT_EQ(cellAt(1, Column::GoogleBl), ScanTestSupport::GoogleLinksValue);
    EXPECT_FALSE(m_model.valueAt(1, Column::Selected).isValid()) << "the task never touches the check box";

    EXPECT_EQ(m_registry.queries(), QList<QByteArray> {"domain example.com\r\n"});
    EXPECT_EQ(m_web.requestCount(), 5);
    for (int row : {0, 2}) {
        for (int column = 1; column < Column::Count; ++column)
            EXPECT_FALSE(m_model.valueAt(row, column).isValid()) << "row " << row << " column " << column;
    }
}

struct SwitchCase
{
    const char *name;
    bool pageRank, alexaRank, alexaBl, yahooBl, googleBl;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckTaskSwitches : public CheckTaskTest, public ::testing::WithParamInterface<SwitchCase>
{ };

// A figure whose switch is off reads "?" and costs no request; the registry columns,
// Type and Length are written whatever the switches say.
TEST_P(CheckTaskSwitches, FetchesExactlyTheFiguresSwitchedOn)
{
    const SwitchCase c = GetParam();
    m_state.scanGooglePr = c.pageRank;
    m_state.scanAlexaRank = c.alexaRank;
    m_state.scanAlexaBl = c.alexaBl;
    m_state.scanYahooBl = c.yahooBl;
    m_state.scanGoogleBl = c.googleBl;
    const auto ids = addRows({QStringLiteral("free-1.org")});

    runTask(m_model, ids[0]);

    const struct
    {
        int column;
        bool on;
        QString value;
    } figures[] = {{Column::PageRank, c.pageRank, ScanTestSupport::PageRankValue},
        {Column::AlexaRank, c.alexaRank, ScanTestSupport::AlexaRankValue},
        {Column::AlexaBl, c.alexaBl, ScanTestSupport::AlexaLinksValue},
        {Column::YahooBl, c.yahooBl, ScanTestSupport::YahooLinksValue},
        {Column::GoogleBl, c.googleBl, ScanTestSupport::GoogleLinksValue}};
    int asked = 0;
    for (const auto &f : figures) {
        EXPECT_EQ(cellAt(0, f.column), f.on ? f.value : QStringLiteral("?")) << "column " << f.column;
        asked += f.on ? 1 : 0;
    }
    EXPECT_EQ(m_web.requestCount(), asked);
    EXPECT_EQ(cellAt(0, Column::Availability), QStringLiteral("Available"));
    EXPECT_EQ(cellAt(0, Column::Registrar), QStringLiteral("-"));
    EXPECT_EQ(cellAt(0, Column::Type), QStringLiteral("LLLL-N"));
    EXPECT_EQ(cellAt(0, Column::Length), QStringLiteral("6"));
    EXPECT_EQ(m_state.activeTasks.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Figures, CheckTaskSwitches,
    ::testing::Values(SwitchCase {"AllOff", false, false, false, false, false},
        SwitchCase {"OnlyPageRank", true, false, false, false, false},
        SwitchCase {"OnlyGoogleBacklinks", false, false, false, false, true},
        SwitchCase {"AlexaPairAndYahoo", false, true, true, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Names the registry is never asked about: no dot, or a top-level domain not handled.
TEST_F(CheckTaskTest, NamesOutsideTheEightTopLevelDomainsAskNoRegistry)
{
    const auto ids = addRows({QStringLiteral("nodot"), QStringLiteral("example.xyz")});
    runTask(m_model, ids[0]);
    runTask(m_model, ids[1]);

    EXPECT_EQ(m_registry.queryCount(), 0);
    for (int row : {0, 1}) {
        EXPECT_EQ(cellAt(row, Column::Availability), QStringLiteral("Unknown TLD")) << row;
        for (int column : {Column::Registrar, Column::Expiration, Column::Creation, Column::NameServers})
            EXPECT_EQ(cellAt(row, column), QStringLiteral("-")) << row << ", " << column;
    }
    EXPECT_EQ(cellAt(0, Column::Type), QStringLiteral("-"));
    EXPECT_EQ(cellAt(0, Column::Length), QStringLiteral("-"));
    EXPECT_EQ(cellAt(1, Column::Type), QStringLiteral("LLLLLLL"));
    EXPECT_EQ(cellAt(1, Column::Length), QStringLiteral("7"));
}

// The domain is read from the row again at every step that uses it: a name edited while
// the registry is asked is the one whose pattern, length and figures follow.
TEST_F(CheckTaskTest, ReadsTheDomainAfreshAtEveryStep)
{
    setAllFigures(true);
    const auto ids = addRows({QStringLiteral("example.com")});
    m_registry.holdAnswers();
    ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(m_model, m_state, ids[0])));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_registry.queryCount() == 1; }));

    m_model.setCell(ids[0], Column::DomainName, QStringLiteral("ab-1.org"));
    m_registry.releaseAnswers();
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    EXPECT_EQ(m_registry.queries(), QList<QByteArray> {"domain example.com\r\n"});
    EXPECT_EQ(cellAt(0, Column::Registrar), QStringLiteral("Registrar of example.com"));
    EXPECT_EQ(cellAt(0, Column::Type), QStringLiteral("LL-N"));
    EXPECT_EQ(cellAt(0, Column::Length), QStringLiteral("4"));
    const QList<FakeHttpServer::Request> requests = m_web.requests();
    ASSERT_EQ(requests.size(), 5);
    for (const FakeHttpServer::Request &request : requests) {
        EXPECT_TRUE(request.target().contains("ab-1.org")) << request.target().toStdString();
        EXPECT_FALSE(request.target().contains("example.com")) << request.target().toStdString();
    }
}

// A row removed while its check runs (here while its third figure is asked for): the
// check ends there, says so, gives its slot back, and writes nothing into the row that
// moved up into its place.
TEST_F(CheckTaskTest, RowRemovedDuringTheCheckEndsItCleanly)
{
    setAllFigures(true);
    const auto ids = addRows({QStringLiteral("first.com"), QStringLiteral("middle.com"), QStringLiteral("last.com")});

    std::mutex mutex;
    std::condition_variable cv;
    bool removed = false;
    std::atomic<int> seen {0};
    m_web.setHandler([&](const FakeHttpServer::Request &request) {
        if (++seen == 3) { // the Alexa inbound links request
            std::unique_lock lock(mutex);
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return removed; });
        }
        return ScanTestSupport::figureReply(request);
    });

    CapturedErrors errors;
    ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(m_model, m_state, ids[1])));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return seen.load() == 3; }));
    EXPECT_EQ(m_model.valueAt(1, Column::AlexaRank).toString(), ScanTestSupport::AlexaRankValue);
    ASSERT_TRUE(m_model.removeRowById(ids[1]));
    {
        std::lock_guard lock(mutex);
        removed = true;
    }
    cv.notify_all();
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    EXPECT_EQ(m_state.activeTasks.load(), 0);
    EXPECT_EQ(m_web.requestCount(), 3) << "no figure is asked for after the row is gone";
    EXPECT_TRUE(errors.text().contains(QStringLiteral("left the table"))) << errors.text().toStdString();
    ASSERT_EQ(m_model.size(), 2);
    for (int row : {0, 1}) {
        for (int column = 1; column < Column::Count; ++column)
            EXPECT_FALSE(m_model.valueAt(row, column).isValid()) << "row " << row << " column " << column;
    }
}

// A row removed before its task starts: nothing is asked, nothing written, slot returned.
TEST_F(CheckTaskTest, RowGoneBeforeTheStartAsksNothing)
{
    const auto ids = addRows({QStringLiteral("gone.com"), QStringLiteral("stays.com")});
    ASSERT_TRUE(m_model.removeRowById(ids[0]));
    runTask(m_model, ids[0]);
    EXPECT_EQ(m_registry.queryCount(), 0);
    EXPECT_EQ(m_state.activeTasks.load(), 0);
    for (int column = 1; column < Column::Count; ++column)
        EXPECT_FALSE(m_model.valueAt(0, column).isValid()) << column;
}

struct SlotCase
{
    const char *name;
    int held; // running-task count when the task asks for its slot
    int maxThreads; // the thread limit
    bool waits; // whether it must wait for the count to drop
    int dropTo; // the count the test then sets, when it waits
};

void PrintTo(const SlotCase &c, std::ostream *os)
{
    *os << c.name;
}

class CheckTaskSlots : public CheckTaskTest, public ::testing::WithParamInterface<SlotCase>
{ };

// The slot test is "greater than the limit": one task more than the limit may take a slot.
// A waiting task takes its slot once the count has dropped to the limit, and never before.
TEST_P(CheckTaskSlots, TakesItsSlotByTheGreaterThanTest)
{
    const SlotCase c = GetParam();
    m_state.maxThreads = c.maxThreads;
    m_state.activeTasks = c.held;
    const auto ids = addRows({QStringLiteral("slot.com")});
    DomainCheckTask task(m_model, m_state, ids[0]);

    std::future<void> acquired = std::async(std::launch::async, [&] { task.acquireSlot(); });
    if (c.waits) {
        EXPECT_EQ(acquired.wait_for(std::chrono::milliseconds(350)), std::future_status::timeout)
            << "took a slot while the count was above the limit";
        EXPECT_EQ(m_state.activeTasks.load(), c.held);
        m_state.activeTasks = c.dropTo;
    }
    ASSERT_EQ(acquired.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "never took its slot";
    acquired.get();
    const int after = (c.waits ? c.dropTo : c.held) + 1;
    EXPECT_EQ(m_state.activeTasks.load(), after);
    task.releaseSlot();
    EXPECT_EQ(m_state.activeTasks.load(), after - 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, CheckTaskSlots,
    ::testing::Values(SlotCase {"LimitHeldTakesAFifth", 4, 4, false, 0},
        SlotCase {"AboveLimitWaitsUntilFourLeft", 5, 4, true, 4},
        SlotCase {"BelowZeroAfterAResetTakesAtOnce", -4, 4, false, 0},
        SlotCase {"LimitBelowOneCountsAsOne", 1, 0, false, 0},
        SlotCase {"LimitBelowOneStillWaitsAboveOne", 2, -3, true, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// A new scan sets the count to 0 while four tasks of an earlier scan still hold slots;
// when those four have given their slots back the count stands at -4.
TEST_F(CheckTaskTest, CountGoesBelowZeroWhenANewScanResetsItUnderRunningTasks)
{
    const auto ids
        = addRows({QStringLiteral("a.com"), QStringLiteral("b.net"), QStringLiteral("c.org"), QStringLiteral("d.biz")});
    m_registry.holdAnswers();
    for (ResultTable::RowId id : ids)
        ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(m_model, m_state, id)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_registry.queryCount() == 4; }));
    EXPECT_EQ(m_state.activeTasks.load(), 4);

    auto controls = std::make_shared<RecordingScanControls>();
    ScanThread newScan(m_model, m_state, controls, QStringLiteral("0,"));
    EXPECT_EQ(m_state.activeTasks.load(), 0);

    m_registry.releaseAnswers();
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());
    EXPECT_EQ(m_state.activeTasks.load(), -4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(cellAt(row, Column::Availability), QStringLiteral("Taken")) << row;
}

} // namespace
