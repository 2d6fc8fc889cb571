// The start page's request on its own thread, against the hostile web services of
// HostileWeb and against a good one: a hostile page ends as a failure within its bound,
// is printed and never shown, its connection is closed at once and the memory stays
// within the body's bound; a pane closed while its page is still on the way ends the
// request within about a second and never receives it. A page whose layout would hold the
// window up (deeply nested tables, one huge table, one huge paragraph, megabytes of
// text) is refused like a failed request while the GUI thread goes on ticking; an
// ordinary page is shown and resized at once, and reads no local file.
#include "FakeHttpServer.h"
#include "FrameTestSupport.h"
#include "HostileWeb.h"
#include "PageFetcher.h"
#include "StatusPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Clock = FakeHttpServer::Clock;

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class StartPageRequest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    void TearDown() override { PageFetcher::setTimeout(PageFetcher::DefaultTimeout); }

    QUrl address() const { return QUrl(m_server.base() + QStringLiteral("/cvn/start.php?v=v1.04")); }

    FakeHttpServer m_server;
};

class HostileStartPage : public StartPageRequest, public ::testing::WithParamInterface<HostileWeb::Case>
{ };

TEST_P(HostileStartPage, EndsInItsBoundUnshownClosedAndSmall)
{
    const HostileWeb::Case &hostile = GetParam();
    m_server.setReply(hostile.reply);
    const std::chrono::milliseconds timeout = HostileWeb::timeoutFor(hostile);
    PageFetcher::setTimeout(timeout);
    auto pane = std::make_unique<StatusPane>();
    std::optional<bool> shown;
    QObject::connect(pane.get(), &StatusPane::startPageDone, [&shown](bool s) { shown = s; });
    CapturedErrors errors;
    ASSERT_TRUE(TestSupport::resetPeakResident());
    const qint64 before = TestSupport::peakResidentBytes();

    const Clock::time_point start = Clock::now();
    pane->showStartPage(address());
    // Waits in the GUI thread's event loop: the page's text comes through it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.has_value(); }, int((timeout + 10s).count())));
    const Clock::time_point end = Clock::now();
    const qint64 growth = TestSupport::peakResidentBytes() - before;
    RecordProperty("peak_growth_bytes", std::to_string(growth));

    EXPECT_FALSE(*shown);
    EXPECT_TRUE(pane->startPageFinished());
    EXPECT_TRUE(pane->toPlainText().isEmpty());
    const QString report = errors.text();
    EXPECT_TRUE(report.contains(QStringLiteral("start page ") + address().toString())) << report.toStdString();
    const bool tooLarge = hostile.reply.endless == FakeHttpServer::Endless::Plain
        || hostile.reply.endless == FakeHttpServer::Endless::Chunked;
    EXPECT_TRUE(report.contains(tooLarge ? QStringLiteral("bytes; it is not shown") : hostile.report))
        << report.toStdString();
    if (hostile.endedBy == HostileWeb::EndedBy::Time)
        EXPECT_LT(msBetween(start, end), (timeout + HostileWeb::Slack).count());
    else
        EXPECT_LT(msBetween(start, end), timeout.count()) << "ended by the time-out, not by its bound";
    ASSERT_TRUE(m_server.waitForClientCloses(1, int(HostileWeb::Slack.count()))) << "the connection is still open";
    EXPECT_LT(msBetween(end, m_server.clientCloseTimes().constFirst()), HostileWeb::Slack.count());
    constexpr qint64 limit = HostileWeb::PeakGrowthPerRequest;
    EXPECT_LT(growth, limit + TestSupport::sanitizerOverheadBytes(limit)) << growth << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Services, HostileStartPage, ::testing::ValuesIn(HostileWeb::cases()),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StartPageRequest, GoodPageIsShownAsHtmlWithOnlyHostOnTheWire)
{
    m_server.setReply({.body = "<html><body><p>Welcome <b>back</b></p></body></html>"});
    StatusPane pane;
    std::optional<bool> shown;
    QObject::connect(&pane, &StatusPane::startPageDone, [&shown](bool s) { shown = s; });
    pane.showStartPage(address());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.has_value(); }));
    EXPECT_TRUE(*shown);
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("Welcome back"));

    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpServer::Request request = m_server.requests().constFirst();
    EXPECT_EQ(request.requestLine, "GET /cvn/start.php?v=v1.04 HTTP/1.1");
    EXPECT_EQ(request.peerAddress, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.constFirst().first, "Host");
}

// Closing the window while its start page is on the way: the pane's end does not wait
// for the request's time-out, and the page never reaches it.
TEST_F(StartPageRequest, ClosedPaneEndsItsRequestWithinAboutASecond)
{
    m_server.setReply({.silent = true});
    PageFetcher::setTimeout(PageFetcher::DefaultTimeout);
    auto pane = std::make_unique<StatusPane>();
    bool done = false;
    QObject::connect(pane.get(), &StatusPane::startPageDone, [&done] { done = true; });
    CapturedErrors errors;
    pane->showStartPage(address());
    ASSERT_TRUE(m_server.waitForRequests(1));

    QElapsedTimer clock;
    clock.start();
    const Clock::time_point start = Clock::now();
    pane.reset();
    EXPECT_LT(clock.elapsed(), 1000 + HostileWeb::Slack.count());
    ASSERT_TRUE(m_server.waitForClientCloses(1, int(HostileWeb::Slack.count())));
    EXPECT_LT(msBetween(start, m_server.clientCloseTimes().constFirst()), 1000 + HostileWeb::Slack.count());
    QApplication::processEvents();
    EXPECT_FALSE(done) << "the answer reached a pane that is gone";
}

// Many panes made and closed at once while their pages come in or are still on the way:
// each page reaches its own pane or none.
TEST_F(StartPageRequest, PanesClosedWhileTheirPagesArriveGetNothingOfAnother)
{
    m_server.setHandler([](const FakeHttpServer::Request &request) {
        return FakeHttpServer::Reply {.body = "<p>" + request.target() + "</p>", .delayMs = 30};
    });
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<StatusPane>> panes;
        for (int i = 0; i < 4; ++i) {
            panes.push_back(std::make_unique<StatusPane>());
            panes.back()->showStartPage(QUrl(m_server.base() + QStringLiteral("/p%1").arg(i)));
        }
        QThread::msleep(std::uint64_t(round) * 5);
        QApplication::processEvents();
        for (int i = 0; i < 4; ++i) {
            const QString text = panes[i]->toPlainText();
            EXPECT_TRUE(text.isEmpty() || text == QStringLiteral("/p%1").arg(i)) << text.toStdString();
        }
        panes.clear();
    }
}

} // namespace

namespace {

// The longest the GUI thread went without running a 10 ms timer since it was made.
class GuiTicks
{
public:
    GuiTicks()
    {
        m_clock.start();
        QObject::connect(
            &m_timer, &QTimer::timeout, [this] { m_longestGap = std::max(m_longestGap, m_clock.restart()); });
        m_timer.start(10);
    }
    qint64 longestGapMs() const { return m_longestGap; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longestGap = 0;
};

// A pane of the window's strip size, on screen, that notes when its start page is done.

// Far above what an unblocked GUI thread shows on a busy machine, far below what the
// layouts of the costly pages take there.
constexpr qint64 LongestGuiGapMs = 750;
// A costly page is refused after at most a second or two of work on the request's
// thread; a loaded machine, and the thread sanitizer's tenfold slowdown over that, stay
// well within this.
const qint64 RefusedWithinMs = TestSupport::threadSanitizerBuild() ? 120000 : 30000;

struct VisiblePane
{
    VisiblePane()
    {
        pane.resize(896, 48);
        pane.show();
        QObject::connect(&pane, &StatusPane::startPageDone, [this](bool s) { shown = s; });
    }
    bool waitDone()
    {
        return TestSupport::waitUntil([this] { return shown.has_value(); }, 4 * RefusedWithinMs);
    }
    void resizeThrough(std::initializer_list<int> widths)
    {
        for (const int width : widths) {
            pane.resize(width, 48);
            QApplication::processEvents();
        }
    }

    StatusPane pane;
    std::optional<bool> shown;
};

QByteArray nestedTables(int depth)
{
    QByteArray page = "x";
    for (int level = 0; level < depth; ++level)
        page = "<table border=1><tr><td>" + page + "</td><td>y</td></tr></table>";
    return "<html><body>" + page + "</body></html>";
}

QByteArray tableOfRows(int rows)
{
    QByteArray page = "<table border=1>";
    for (int row = 0; row < rows; ++row)
        page += "<tr><td>row " + QByteArray::number(row) + "</td><td><a href=\"http://127.0.0.1/"
            + QByteArray::number(row) + "\">link</a></td><td>some text here</td></tr>";
    return page + "</table>";
}

// Paragraphs with links, `bytes` long in all.
QByteArray paragraphs(int bytes)
{
    QByteArray text;
    for (int paragraph = 0; text.size() < bytes; ++paragraph)
        text += "<p>Paragraph " + QByteArray::number(paragraph) + " with <a href=\"http://127.0.0.1/p"
            + QByteArray::number(paragraph) + "\">a link</a> and enough words to fill a line of the pane.</p>\n";
    return text;
}

// Paragraphs with links, a table of rows and a layout table three deep: about 300 KB.
QByteArray ordinaryPage()
{
    QByteArray page = "<html><head><title>Start</title></head><body><h2>News</h2>";
    page += "<table><tr><td><table><tr><td><table><tr><td>Deep cell</td><td>beside</td></tr></table></td></tr>"
            "</table></td><td>side</td></tr></table>";
    page += tableOfRows(12);
    return page + paragraphs(300000) + "<p>The end.</p></body></html>";
}

struct CostlyPage
{
    const char *name;
    QByteArray body;
};

void PrintTo(const CostlyPage &page, std::ostream *out)
{
    *out << page.name;
}

std::vector<CostlyPage> costlyPages()
{
    return {
        {"TablesNestedFortyDeep", nestedTables(40)},
        {"TablesNestedSixteenDeep", nestedTables(16)},
        {"OneTableOf15000Cells", "<html><body>" + tableOfRows(5000) + "</body></html>"},
        {"OneParagraphOf290000Characters", "<p>" + QByteArray("word ").repeated(58000) + "</p>"},
        {"FourMegabytesOfParagraphs", "<html><body>" + paragraphs(4000000) + "</body></html>"},
    };
}

class CostlyStartPage : public StartPageRequest, public ::testing::WithParamInterface<CostlyPage>
{ };

TEST_P(CostlyStartPage, IsRefusedLikeAFailedRequestWithoutHoldingTheWindow)
{
    m_server.setReply({.body = GetParam().body});
    VisiblePane visible;
    StatusPane &pane = visible.pane;
    CapturedErrors errors;
    GuiTicks ticks;

    QElapsedTimer clock;
    clock.start();
    pane.showStartPage(address());
    ASSERT_TRUE(visible.waitDone());
    RecordProperty("refused_after_ms", std::to_string(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), RefusedWithinMs);
    EXPECT_FALSE(*visible.shown);
    EXPECT_TRUE(pane.toPlainText().isEmpty());
    // The window may be resized afterwards: nothing is left to lay out.
    visible.resizeThrough({16, 300, 2000});
    RecordProperty("longest_gui_gap_ms", std::to_string(ticks.longestGapMs()));
    EXPECT_LT(ticks.longestGapMs(), LongestGuiGapMs);

    const QStringList lines = errors.text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << errors.text().toStdString();
    EXPECT_TRUE(lines.constFirst().contains(QStringLiteral("start page ") + address().toString()))
        << lines.constFirst().toStdString();
    EXPECT_TRUE(lines.constFirst().contains(QStringLiteral("too long to lay out"))) << lines.constFirst().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, CostlyStartPage, ::testing::ValuesIn(costlyPages()),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StartPageRequest, OrdinaryPageIsShownAndResizedWithoutHoldingTheWindow)
{
    m_server.setReply({.body = ordinaryPage()});
    VisiblePane visible;
    StatusPane &pane = visible.pane;
    CapturedErrors errors;
    GuiTicks ticks;

    pane.showStartPage(address());
    ASSERT_TRUE(visible.waitDone());
    ASSERT_TRUE(*visible.shown) << errors.text().toStdString();
    const QString text = pane.toPlainText();
    for (const QString &part : {QStringLiteral("News"), QStringLiteral("Deep cell"), QStringLiteral("row 11"),
             QStringLiteral("Paragraph 0 with a link"), QStringLiteral("The end.")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString();
    EXPECT_TRUE(pane.document()->toHtml().contains(QStringLiteral("href=\"http://127.0.0.1/p7\"")));
    EXPECT_TRUE(errors.text().isEmpty()) << errors.text().toStdString();

    visible.resizeThrough({16, 300, 1400, 4000, 896});
    // Lets the view's lazy layout run its steps to the end.
    TestSupport::waitUntil([] { return false; }, 500);
    RecordProperty("longest_gui_gap_ms", std::to_string(ticks.longestGapMs()));
    EXPECT_LT(ticks.longestGapMs(), LongestGuiGapMs);
}

// A page from the network never makes the program read a local file: here a style sheet
// that would colour every paragraph red.
TEST_F(StartPageRequest, PageReadsNoLocalFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sheet = dir.filePath(QStringLiteral("red.css"));
    {
        QFile file(sheet);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("p { color: #ff0000 }");
    }
    const QByteArray link = QUrl::fromLocalFile(sheet).toEncoded();
    m_server.setReply({.body = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"" + link
            + "\"></head><body><p>Welcome</p></body></html>"});
    StatusPane pane;
    std::optional<bool> shown;
    QObject::connect(&pane, &StatusPane::startPageDone, [&shown](bool s) { shown = s; });
    pane.showStartPage(address());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.has_value(); }));
    ASSERT_TRUE(*shown);
    const QTextBlock block = pane.document()->findBlock(0);
    ASSERT_EQ(block.text(), QStringLiteral("Welcome"));
    const QTextCharFormat format = block.begin().fragment().charFormat();
    EXPECT_NE(format.foreground().color(), QColor(Qt::red));
}

} // namespace
