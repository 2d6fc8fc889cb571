// The scan thread: which rows it dispatches and how, its wait for a free slot, the stop
// flag it shares with every other scan, and rows that move or leave while it walks.
#include "../mainwindow/FrameTestSupport.h"
#include "DomainTableModel.h"
#include "LoopbackRegistry.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ScanTestSupport.h"
#include "ScanThread.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

namespace {

const QString Old = QStringLiteral("old");
const QString Checking = QStringLiteral("Checking...");

class ScanThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.start()) << m_registry.errorString().toStdString();
        m_endpoints = std::make_unique<InstalledEndpoints>(m_registry.endpointsFor(ServiceEndpoints::current()));
    }

    void TearDown() override
    {
        m_registry.releaseAnswers();
        EXPECT_TRUE(ScanTestSupport::waitForAllScans());
    }

    // Rows "row0.com" ... each with "old" in every result cell and its check box ticked.
    void addRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            QVariantList values {QStringLiteral("row%1.com").arg(i)};
            for (int column = 1; column <= 12; ++column)
                values.append(Old);
            values.append(true);
            m_model.appendRow(values);
        }
    }

    QString cellAt(int row, int column) const { return m_model.valueAt(row, column).toString(); }

    // Every result cell of the row holds text, and its tick is as given.
    void expectRow(int row, const QString &text, bool ticked)
    {
        for (int column = 1; column <= 12; ++column)
            EXPECT_EQ(cellAt(row, column), text) << "row " << row << " column " << column;
        EXPECT_EQ(m_model.valueAt(row, Column::Selected), QVariant(ticked)) << "row " << row;
    }

    // The row's results as its own check writes them (web figures are off).
    void expectChecked(int row)
    {
        const QString name = cellAt(row, Column::DomainName);
        const QStringList registry = ScanTestSupport::expectedRegistryCells(name);
        EXPECT_EQ(cellAt(row, Column::Registrar), registry[0]) << name.toStdString();
        EXPECT_EQ(cellAt(row, Column::Availability), registry[1]) << name.toStdString();
        for (int column : {Column::PageRank, Column::AlexaRank, Column::AlexaBl, Column::YahooBl, Column::GoogleBl})
            EXPECT_EQ(cellAt(row, column), QStringLiteral("?")) << name.toStdString();
        EXPECT_EQ(m_model.valueAt(row, Column::Selected), QVariant(false)) << name.toStdString();
    }

    // Waits until the scan has written "Checking..." into the row and then checks that it
    // is held there: nothing asked of the registry for a while, the tick still set.
    void expectWaitingAt(int row)
    {
        ASSERT_TRUE(TestSupport::waitUntil([&] { return cellAt(row, Column::GoogleBl) == Checking; }));
        const int asked = m_registry.queryCount();
        QTest::qWait(350);
        EXPECT_EQ(m_registry.queryCount(), asked) << "a task started while no slot was free";
        EXPECT_EQ(m_model.valueAt(row, Column::Selected), QVariant(true)) << "dispatched without a free slot";
    }

    std::unique_ptr<ScanThread> walk(const QString &rows)
    {
        return std::make_unique<ScanThread>(m_model, m_state, m_controls, rows);
    }

    LoopbackRegistry m_registry {&ScanTestSupport::registryAnswer};
    std::unique_ptr<InstalledEndpoints> m_endpoints;
    ProgramState m_state;
    DomainTableModel m_model;
    std::shared_ptr<RecordingScanControls> m_controls = std::make_shared<RecordingScanControls>();
};

const QStringList WalkEvents(int count)
{
    return {QStringLiteral("start off"), QStringLiteral("stop on"), QStringLiteral("start on"),
        QStringLiteral("stop off"), QStringLiteral("status %1 domain(s) scanned").arg(count)};
}

// The walk's end comes as soon as its rows are dispatched, while their checks still run.
TEST_F(ScanThreadTest, DispatchesTheListedRowsAndEndsWithoutWaitingForTheirChecks)
{
    addRows(6);
    m_registry.holdAnswers();
    ScanThread::start(walk(QStringLiteral("2,5,")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ScanThread::liveThreads() == 0; }));

    EXPECT_EQ(m_controls->events(), WalkEvents(2));
    EXPECT_TRUE(m_controls->isStartEnabled());
    EXPECT_FALSE(m_controls->isStopEnabled());
    for (int row : {0, 1, 3, 4})
        expectRow(row, Old, true);
    expectRow(2, Checking, false);
    expectRow(5, Checking, false);

    m_registry.releaseAnswers();
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());
    expectChecked(2);
    expectChecked(5);
    EXPECT_EQ(m_registry.queryCount(), 2);
    EXPECT_EQ(m_state.activeTasks.load(), 0);
}

// "Stop Update" while the walk waits for a slot: the row already marked "Checking..." is
// still dispatched; the rows after it keep their cells and their ticks.
TEST_F(ScanThreadTest, StopDuringTheWaitForASlotStillDispatchesThatRowOnly)
{
    addRows(5);
    m_state.maxThreads = 1;
    auto scan = walk(QStringLiteral("0,1,2,3,4,"));
    m_state.activeTasks = 1; // a check of an earlier scan holds the only slot
    ScanThread::start(std::move(scan));
    expectWaitingAt(0);
    EXPECT_FALSE(m_controls->isStartEnabled());

    m_controls->setStartEnabled(true); // what "Stop Update" does
    m_controls->setStopEnabled(false);
    m_state.activeTasks = 0;
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    expectChecked(0);
    for (int row = 1; row < 5; ++row)
        expectRow(row, Old, true);
    EXPECT_EQ(m_controls->statusTexts(), QStringList {QStringLiteral("1 domain(s) scanned")});
    EXPECT_EQ(m_registry.queryCount(), 1);
}

// The end of any scan enables "Start Update" and with it stops every walk before its next
// row; a single-row scan never disables it.
TEST_F(ScanThreadTest, SingleRowScanEndingStopsAWalkAndNeverDisablesStart)
{
    addRows(5);
    m_state.maxThreads = 1;
    auto single = std::make_unique<ScanThread>(m_model, m_state, m_controls, -1);
    auto listWalk = walk(QStringLiteral("0,1,2,3,4,"));
    m_state.activeTasks = 1;
    ScanThread::start(std::move(listWalk));
    expectWaitingAt(0);

    const int eventsBefore = int(m_controls->events().size());
    ScanThread::start(std::move(single));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_controls->isStartEnabled(); }));
    m_state.activeTasks = 0;
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    const QStringList events = m_controls->events();
    EXPECT_EQ(events.mid(eventsBefore, 3),
        (QStringList {
            QStringLiteral("start on"), QStringLiteral("stop off"), QStringLiteral("status 0 domain(s) scanned")}))
        << "the single-row scan went straight to its end";
    EXPECT_EQ(events.count(QStringLiteral("start off")), 1) << "only the walk disables Start Update";
    expectChecked(0);
    for (int row = 1; row < 5; ++row)
        expectRow(row, Old, true);
    EXPECT_EQ(m_controls->statusTexts().constLast(), QStringLiteral("1 domain(s) scanned"));
}

// A single-row scan waits for a slot like a walk, with "Start Update" left enabled.
TEST_F(ScanThreadTest, SingleRowScanWaitsWithStartStillEnabled)
{
    addRows(4);
    m_state.maxThreads = 1;
    auto single = std::make_unique<ScanThread>(m_model, m_state, m_controls, 3);
    m_state.activeTasks = 1;
    ScanThread::start(std::move(single));
    expectWaitingAt(3);
    EXPECT_TRUE(m_controls->isStartEnabled());
    EXPECT_TRUE(m_controls->events().isEmpty());

    m_state.activeTasks = 0;
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());
    EXPECT_EQ(m_controls->events(),
        (QStringList {
            QStringLiteral("start on"), QStringLiteral("stop off"), QStringLiteral("status 1 domain(s) scanned")}));
    expectChecked(3);
    for (int row = 0; row < 3; ++row)
        expectRow(row, Old, true);
}

// Rows are followed from the moment the request is made: rows removed above a listed
// row move it to another index, and a listed row removed before its turn is skipped.
TEST_F(ScanThreadTest, FollowsListedRowsThroughRemovalsDuringTheWalk)
{
    addRows(6);
    m_state.maxThreads = 1;
    auto scan = walk(QStringLiteral("1,3,4,"));
    m_state.activeTasks = 1;
    CapturedErrors errors;
    ScanThread::start(std::move(scan));
    expectWaitingAt(1);

    // row0 and row3 leave: row1, row2, row4, row5 are now at indices 0 to 3.
    ASSERT_TRUE(m_model.removeRowAt(3));
    ASSERT_TRUE(m_model.removeRowAt(0));
    m_state.activeTasks = 0;
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    ASSERT_EQ(m_model.size(), 4);
    EXPECT_EQ(cellAt(0, Column::DomainName), QStringLiteral("row1.com"));
    EXPECT_EQ(cellAt(2, Column::DomainName), QStringLiteral("row4.com"));
    expectChecked(0);
    expectChecked(2);
    expectRow(1, Old, true); // row2, never listed
    expectRow(3, Old, true); // row5, never listed
    EXPECT_EQ(m_controls->statusTexts(), QStringList {QStringLiteral("2 domain(s) scanned")});
    QList<QByteArray> queries = m_registry.queries();
    std::sort(queries.begin(), queries.end()); // two checks may overlap
    EXPECT_EQ(queries, (QList<QByteArray> {"domain row1.com\r\n", "domain row4.com\r\n"}));
    EXPECT_TRUE(errors.text().contains(QStringLiteral("row 3 left the table"))) << errors.text().toStdString();
}

struct NothingCase
{
    const char *name;
    std::optional<QString> rowList; // a walk over this list, or a single-row scan of row -1
    bool reportsSkip; // a line on the error stream for a listed entry
};

void PrintTo(const NothingCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScanThreadNothing : public ScanThreadTest, public ::testing::WithParamInterface<NothingCase>
{ };

// Scans that find no row to dispatch still end as every scan does.
TEST_P(ScanThreadNothing, EndsWithZeroScannedAndChangesNoCell)
{
    const NothingCase c = GetParam();
    addRows(2);
    m_state.activeTasks = 3;
    std::unique_ptr<ScanThread> scan
        = c.rowList ? walk(*c.rowList) : std::make_unique<ScanThread>(m_model, m_state, m_controls, -1);
    EXPECT_EQ(m_state.activeTasks.load(), 0) << "every new scan resets the count";
    CapturedErrors errors;
    ScanThread::start(std::move(scan));
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    QStringList expected = WalkEvents(0);
    if (!c.rowList)
        expected = expected.mid(2);
    EXPECT_EQ(m_controls->events(), expected);
    expectRow(0, Old, true);
    expectRow(1, Old, true);
    EXPECT_EQ(m_registry.queryCount(), 0);
    EXPECT_EQ(errors.text().contains(QStringLiteral("named no row")), c.reportsSkip) << errors.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Requests, ScanThreadNothing,
    ::testing::Values(NothingCase {"EmptyRowList", QString(), false},
        NothingCase {"NoHighlightedRow", std::nullopt, false},
        NothingCase {"IndexPastTheLastRow", QStringLiteral("2,"), true},
        NothingCase {"NotANumber", QStringLiteral("x,"), true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
