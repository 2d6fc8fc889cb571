// Scans that meet failures nobody asked for: hostile web services (answers that never
// end, a service that never answers), and an exception inside a row's check or a scan's
// walk. The process lives on, each row ends
// with failure texts rather than "Checking...", slots and threads are given back.
#include "../mainwindow/FrameTestSupport.h"
#include "DomainCheckTask.h"
#include "DomainTableModel.h"
#include "FakeHttpServer.h"
#include "HostileWeb.h"
#include "LoopbackRegistry.h"
#include "PageFetcher.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ScanTestSupport.h"
#include "ScanThread.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString Checking = QStringLiteral("Checking...");

// The text each result column ends with when its row's check failed, written out here
// so a slip in the program's own table shows: "?" for the registry columns and the
// name's own columns, "-" for the figures a failed request leaves at "-", "?" for
// Google BL.
QString failureTextOf(int column)
{
    switch (column) {
    case Column::PageRank:
    case Column::AlexaRank:
    case Column::AlexaBl:
    case Column::YahooBl: return QStringLiteral("-");
    default: return QStringLiteral("?");
    }
}

class ScanFailuresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_registry.start()) << m_registry.errorString().toStdString();
        ASSERT_TRUE(m_web.start());
        ServiceEndpoints endpoints = m_registry.endpointsFor(ServiceEndpoints::current());
        for (QString *base :
            {&endpoints.pageRankBase, &endpoints.alexaBase, &endpoints.yahooBase, &endpoints.googleBase})
            *base = m_web.base();
        m_endpoints = std::make_unique<InstalledEndpoints>(endpoints);
        for (std::atomic<bool> *s : {&m_state.scanGooglePr, &m_state.scanAlexaRank, &m_state.scanAlexaBl,
                 &m_state.scanYahooBl, &m_state.scanGoogleBl})
            s->store(true);
    }

    void TearDown() override
    {
        m_registry.releaseAnswers();
        EXPECT_TRUE(ScanTestSupport::waitForAllScans());
        PageFetcher::setTimeout(PageFetcher::DefaultTimeout);
    }

    QString cellAt(int row, int column) const { return m_model.valueAt(row, column).toString(); }

    // The cells of a check that went through, web figures from figureReply.
    static QString resultOf(const QString &domain, int column)
    {
        const QStringList registry = ScanTestSupport::expectedRegistryCells(domain);
        switch (column) {
        case Column::Registrar: return registry[0];
        case Column::Availability: return registry[1];
        case Column::Creation: return registry[2];
        case Column::Expiration: return registry[3];
        case Column::NameServers: return registry[4];
        case Column::Type: return QString(WhoisChecker::getName(domain).size(), u'L');
        case Column::Length: return QString::number(WhoisChecker::getName(domain).size());
        case Column::PageRank: return ScanTestSupport::PageRankValue;
        case Column::AlexaRank: return ScanTestSupport::AlexaRankValue;
        case Column::AlexaBl: return ScanTestSupport::AlexaLinksValue;
        case Column::YahooBl: return ScanTestSupport::YahooLinksValue;
        case Column::GoogleBl: return ScanTestSupport::GoogleLinksValue;
        default: return {};
        }
    }

    LoopbackRegistry m_registry {&ScanTestSupport::registryAnswer};
    FakeHttpServer m_web;
    std::unique_ptr<InstalledEndpoints> m_endpoints;
    ProgramState m_state;
    DomainTableModel m_model;
    std::shared_ptr<RecordingScanControls> m_controls = std::make_shared<RecordingScanControls>();
};

// ---- hostile web services (HostileWeb), through a whole scan ----

class HostileWebScan : public ScanFailuresTest, public ::testing::WithParamInterface<HostileWeb::Case>
{ };

TEST_P(HostileWebScan, RowsEndWithTheFiguresFailureTextsConnectionsCloseAndMemoryStaysSmall)
{
    const HostileWeb::Case &hostile = GetParam();
    m_web.setReply(hostile.reply);
    const std::chrono::milliseconds timeout = HostileWeb::timeoutFor(hostile);
    PageFetcher::setTimeout(timeout);
    const QStringList names {QStringLiteral("endless.com"), QStringLiteral("flood.net"), QStringLiteral("river.org")};
    for (const QString &name : names)
        m_model.appendRow({name});
    constexpr int Figures = 5; // one after another in each row's check
    const int requests = Figures * int(names.size());
    CapturedErrors errors;
    ASSERT_TRUE(TestSupport::resetPeakResident());
    const qint64 before = TestSupport::peakResidentBytes();

    QElapsedTimer clock;
    clock.start();
    ScanThread::start(std::make_unique<ScanThread>(m_model, m_state, m_controls, QStringLiteral("0,1,2,")));
    ASSERT_TRUE(ScanTestSupport::waitForAllScans(120000));
    const qint64 tookMs = clock.elapsed();
    const qint64 growth = TestSupport::peakResidentBytes() - before;
    RecordProperty("peak_growth_bytes", std::to_string(growth));

    // Every connection was closed by its fetch before the fetch returned.
    EXPECT_TRUE(m_web.waitForClientCloses(requests, int(HostileWeb::Slack.count())))
        << m_web.clientCloseTimes().size() << " of " << requests << " connections closed";
    EXPECT_EQ(m_web.connectionCount(), requests);
    EXPECT_EQ(m_web.requestCount(), requests);
    // The rows run at once (the thread limit is 4), their figures one after another.
    if (hostile.endedBy == HostileWeb::EndedBy::Time)
        EXPECT_LT(tookMs, Figures * (timeout + HostileWeb::Slack).count());
    else
        EXPECT_LT(tookMs, timeout.count()) << "a figure's request waited for the time-out";
    // One fetch a row at a time: three at once, each within its bound.
    const qint64 limit = qint64(names.size()) * HostileWeb::PeakGrowthPerRequest;
    EXPECT_LT(growth, limit + TestSupport::sanitizerOverheadBytes(limit)) << growth << " bytes";

    EXPECT_EQ(m_controls->statusTexts(), QStringList {QStringLiteral("3 domain(s) scanned")});
    for (int row = 0; row < int(names.size()); ++row) {
        for (int column : {Column::Registrar, Column::Availability, Column::Creation, Column::Expiration,
                 Column::NameServers, Column::Type, Column::Length})
            EXPECT_EQ(cellAt(row, column), resultOf(names[row], column)) << "row " << row << " column " << column;
        for (int column : {Column::PageRank, Column::AlexaRank, Column::AlexaBl, Column::YahooBl, Column::GoogleBl})
            EXPECT_EQ(cellAt(row, column), failureTextOf(column)) << "row " << row << " column " << column;
    }
    EXPECT_EQ(m_state.activeTasks.load(), 0);
    EXPECT_EQ(errors.text().count(hostile.report), requests) << errors.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Services, HostileWebScan, ::testing::ValuesIn(HostileWeb::cases()),
    [](const auto &info) { return std::string(info.param.name); });

// A thousand rows at a thread limit of forty, every web figure of every row against a
// body without end: forty checks at once, each holding at most one bounded body, keep
// the whole process below half a gigabyte.
TEST_F(ScanFailuresTest, ThousandRowsAtFortyThreadsAgainstEndlessBodiesStayBelowHalfAGigabyte)
{
    // Forty at once in every build; the thread sanitizer's build takes fewer rows, as it
    // would need minutes for the thousand (twenty gigabytes through its copies).
    const int Rows = TestSupport::threadSanitizerBuild() ? 200 : 1000;
    constexpr qint64 PeakLimit = qint64(512) * 1024 * 1024;
    m_web.setReply({.endless = FakeHttpServer::Endless::Plain});
    PageFetcher::setTimeout(HostileWeb::LongTimeout);
    m_state.maxThreads = 40;
    QList<QVariantList> rows;
    QString rowList;
    for (int i = 0; i < Rows; ++i) {
        rows.append({QStringLiteral("flood%1.com").arg(i)});
        rowList += QString::number(i) + u',';
    }
    m_model.appendRows(rows);
    CapturedErrors errors;
    ASSERT_TRUE(TestSupport::resetPeakResident());

    ScanThread::start(std::make_unique<ScanThread>(m_model, m_state, m_controls, rowList));
    ASSERT_TRUE(ScanTestSupport::waitForAllScans(600000));
    const qint64 peak = TestSupport::peakResidentBytes();
    RecordProperty("peak_resident_bytes", std::to_string(peak));
    std::printf("peak resident memory of the whole test process: %.0f MiB\n", double(peak) / (1024 * 1024));

    EXPECT_LT(peak, PeakLimit + TestSupport::sanitizerOverheadBytes(PeakLimit)) << peak << " bytes";
    EXPECT_EQ(m_web.requestCount(), 5 * Rows);
    EXPECT_TRUE(m_web.waitForClientCloses(5 * Rows, int(HostileWeb::Slack.count())));
    EXPECT_EQ(m_controls->statusTexts(), QStringList {QStringLiteral("%1 domain(s) scanned").arg(Rows)});
    m_model.flushPendingChanges();
    for (int row = 0; row < Rows; row += 37) {
        for (int column : {Column::PageRank, Column::AlexaRank, Column::AlexaBl, Column::YahooBl, Column::GoogleBl})
            EXPECT_EQ(cellAt(row, column), failureTextOf(column)) << "row " << row << " column " << column;
    }
    EXPECT_EQ(errors.text().count(QString::number(PageFetcher::MaxBodyBytes) + QStringLiteral(" bytes")), 5 * Rows);
}

// ---- an exception inside a row's check ----

// Passes every call to the model, except that the first write into one column (or the
// first read of it) throws.
class ThrowingTable : public ResultTable
{
public:
    enum class On { Write, Read };

    ThrowingTable(DomainTableModel &model, int column, std::function<void()> thrower, On on = On::Write)
        : m_model(model)
        , m_column(column)
        , m_thrower(std::move(thrower))
        , m_on(on)
    { }

    int size() const override { return m_model.size(); }
    RowId rowIdAt(int row) const override { return m_model.rowIdAt(row); }
    std::optional<QVariant> cell(RowId row, int column) const override
    {
        throwOnce(On::Read, column);
        return m_model.cell(row, column);
    }
    bool setCell(RowId row, int column, const QVariant &value) override
    {
        throwOnce(On::Write, column);
        return m_model.setCell(row, column, value);
    }

private:
    void throwOnce(On on, int column) const
    {
        if (on == m_on && column == m_column && !m_thrown.exchange(true))
            m_thrower();
    }

    DomainTableModel &m_model;
    const int m_column;
    const std::function<void()> m_thrower;
    const On m_on;
    mutable std::atomic<bool> m_thrown {false};
};

struct ThrowCase
{
    const char *name;
    int column; // the write that throws
    std::function<void()> thrower;
    QString report; // what the error stream names

    friend void PrintTo(const ThrowCase &c, std::ostream *os) { *os << c.name; }
};

class CheckTaskException : public ScanFailuresTest, public ::testing::WithParamInterface<ThrowCase>
{ };

TEST_P(CheckTaskException, EndsTheRowAsFailureAndGivesTheSlotBack)
{
    m_web.setHandler(&ScanTestSupport::figureReply);
    const QString name = QStringLiteral("example.com");
    QVariantList cells {name};
    for (int column = Column::Availability; column <= Column::GoogleBl; ++column)
        cells.append(Checking); // as the scan leaves a row it dispatches
    const ResultTable::RowId id = m_model.appendRow(cells);
    ThrowingTable table(m_model, GetParam().column, GetParam().thrower);
    CapturedErrors errors;

    ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(table, m_state, id)));
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    // The cells written before the failure keep their results; the failing one and all
    // after it in the check's order end with failure texts.
    const std::vector<int> order {2, 1, 4, 3, 5, 7, 8, 6, 9, 10, 11, 12};
    bool failed = false;
    for (int column : order) {
        failed = failed || column == GetParam().column;
        EXPECT_EQ(cellAt(0, column), failed ? failureTextOf(column) : resultOf(name, column)) << "column " << column;
    }
    EXPECT_EQ(m_state.activeTasks.load(), 0);
    const QString report = errors.text();
    EXPECT_TRUE(report.contains(QStringLiteral("DomainCheckTask: stopped by an exception (") + GetParam().report))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("ends as a failure"))) << report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Throws, CheckTaskException,
    ::testing::Values(ThrowCase {"OutOfMemoryAtExpiration", Column::Expiration, [] { throw std::bad_alloc(); },
                          QStringLiteral("std::bad_alloc")},
        ThrowCase {"StandardErrorAtAlexaLinks", Column::AlexaBl, [] { throw std::runtime_error("broken figure"); },
            QStringLiteral("broken figure")},
        ThrowCase {"NonStandardAtType", Column::Type, [] { throw 42; },
            QStringLiteral("an exception that is no standard exception")}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- an exception inside a scan's walk ----

// Controls whose first "Stop Update" enabling throws, in the middle of the walk's start.
class ThrowingControls : public RecordingScanControls
{
public:
    void setStopEnabled(bool enabled) override
    {
        if (enabled && !m_thrown.exchange(true))
            throw std::runtime_error("button gone");
        RecordingScanControls::setStopEnabled(enabled);
    }

private:
    std::atomic<bool> m_thrown {false};
};

TEST_F(ScanFailuresTest, WalkStoppedByAnExceptionStillEnds)
{
    m_model.appendRow({QStringLiteral("example.com")});
    const auto controls = std::make_shared<ThrowingControls>();
    CapturedErrors errors;

    ScanThread::start(std::make_unique<ScanThread>(m_model, m_state, controls, QStringLiteral("0,")));
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    EXPECT_EQ(controls->events(),
        (QStringList {QStringLiteral("start off"), QStringLiteral("start on"), QStringLiteral("stop off"),
            QStringLiteral("status 0 domain(s) scanned")}));
    EXPECT_FALSE(cellAt(0, Column::Availability) == Checking) << "no row was dispatched";
    EXPECT_TRUE(errors.text().contains(QStringLiteral("ScanThread: stopped by an exception (button gone)")))
        << errors.text().toStdString();
}

// The walk fails after it has written "Checking..." into a row and before that row has
// a check: no check will ever fill it, so the walk ends it as a failure itself.
TEST_F(ScanFailuresTest, RowWhoseCheckNeverStartedEndsAsFailure)
{
    m_model.appendRow({QStringLiteral("example.com"), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, true});
    // The walk reads the name once, just before it makes the row's check.
    ThrowingTable table(
        m_model, Column::DomainName, [] { throw std::bad_alloc(); }, ThrowingTable::On::Read);
    CapturedErrors errors;

    ScanThread::start(std::make_unique<ScanThread>(table, m_state, m_controls, QStringLiteral("0,")));
    ASSERT_TRUE(ScanTestSupport::waitForAllScans());

    for (int column = Column::Availability; column <= Column::GoogleBl; ++column)
        EXPECT_EQ(cellAt(0, column), failureTextOf(column)) << "column " << column;
    EXPECT_EQ(m_model.valueAt(0, Column::Selected), QVariant(true)) << "the row keeps its tick";
    EXPECT_EQ(m_registry.queryCount(), 0) << "no check was made";
    EXPECT_EQ(m_controls->statusTexts(), QStringList {QStringLiteral("0 domain(s) scanned")});
    EXPECT_TRUE(errors.text().contains(QStringLiteral("ScanThread: stopped by an exception (std::bad_alloc)")))
        << errors.text().toStdString();
}

} // namespace
