// The start page's request and its painter on their own thread, against the hostile web
// services of HostileWeb and against good ones: a hostile page ends as a failure within
// its bound, is printed and never shown, its connection is closed at once and the memory
// stays within the body's bound. A pane closed, or given a status text, while its page is
// on the way or being painted ends the request within about a second and the painter at
// once, and never shows the page; so does the end of the process. Resizes paint the page
// again at the newest width, one painter at a time. A page reads no local file.
#include "FakeHttpServer.h"
#include "FrameTestSupport.h"
#include "HostileWeb.h"
#include "PageFetcher.h"
#include "StartPageTestSupport.h"
#include "StatusPane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <thread>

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

using namespace StartPageTest;

TEST_F(StartPageRequest, GoodPageIsShownWithOnlyHostOnTheWire)
{
    const QByteArray page = "<html><body><p>Welcome <b>back</b></p></body></html>";
    m_server.setReply({.body = page});
    StatusPane pane;
    std::optional<bool> shown;
    QObject::connect(&pane, &StatusPane::startPageDone, [&shown](bool s) { shown = s; });
    pane.showStartPage(address());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.has_value(); }, 30000));
    EXPECT_TRUE(*shown);
    const QImage picture = pane.startPagePicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture, StartPageLayout::paint(requestLike(pane, page, picture.width())).image);

    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpServer::Request request = m_server.requests().constFirst();
    EXPECT_EQ(request.requestLine, "GET /cvn/start.php?v=v1.04 HTTP/1.1");
    EXPECT_EQ(request.peerAddress, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.constFirst().first, "Host");
    EXPECT_TRUE(noChildProcessLeft());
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

// Many panes made and closed at once while their pages come in, are painted or are still
// on the way: each page reaches its own pane or none, and no painter is left.
TEST_F(StartPageRequest, PanesClosedWhileTheirPagesArriveGetNothingOfAnother)
{
    m_server.setHandler([](const FakeHttpServer::Request &request) {
        const QByteArray target = request.target();
        return FakeHttpServer::Reply {.body = "<p><a href=\"" + target + "\">" + target + "</a></p>", .delayMs = 30};
    });
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<StatusPane>> panes;
        for (int i = 0; i < 4; ++i) {
            panes.push_back(std::make_unique<StatusPane>());
            panes.back()->showStartPage(QUrl(m_server.base() + QStringLiteral("/p%1").arg(i)));
        }
        TestSupport::waitUntil([] { return false; }, round * 40);
        for (int i = 0; i < 4; ++i) {
            const QList<StartPageLayout::LinkArea> links = panes[i]->startPageLinks();
            if (!links.isEmpty()) {
                EXPECT_EQ(links.constFirst().href, QStringLiteral("/p%1").arg(i));
            }
        }
        panes.clear();
    }
    EXPECT_TRUE(noChildProcessLeft());
}

class PaintingStartPage : public StartPageRequest
{
protected:
    // Starts a page that keeps its painter busy far past its bound, and waits until the
    // painter runs.
    void startBusyPage(StatusPane &pane)
    {
        m_server.setReply({.body = heavyStyleSheet()});
        pane.showStartPage(address());
        ASSERT_TRUE(TestSupport::waitUntil([] { return !childProcesses().isEmpty(); }, 30000));
    }
};

TEST_F(PaintingStartPage, ClosedPaneEndsItsPainterAtOnce)
{
    auto pane = std::make_unique<StatusPane>();
    bool done = false;
    QObject::connect(pane.get(), &StatusPane::startPageDone, [&done] { done = true; });
    startBusyPage(*pane);

    QElapsedTimer clock;
    clock.start();
    pane.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    // Reaped before the pane's end returned.
    EXPECT_TRUE(childProcesses().isEmpty());
    QApplication::processEvents();
    EXPECT_FALSE(done);
}

TEST_F(PaintingStartPage, StatusTextFromAnotherThreadWinsAndEndsThePainter)
{
    StatusPane pane;
    std::optional<bool> shown;
    QObject::connect(&pane, &StatusPane::startPageDone, [&shown](bool s) { shown = s; });
    CapturedErrors errors;
    startBusyPage(pane);

    std::thread writer([&] { pane.setStatusText(QStringLiteral("3 domain(s) scanned")); });
    writer.join();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.has_value(); }, 2000));
    EXPECT_FALSE(*shown);
    EXPECT_TRUE(noChildProcessLeft(1000));
    QApplication::processEvents();
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("3 domain(s) scanned"));
    EXPECT_TRUE(pane.startPagePicture().isNull());
    EXPECT_TRUE(errors.text().isEmpty()) << errors.text().toStdString();
}

// The quit road ends the process at once while the page is being painted; the painter
// ends with it.
TEST_F(PaintingStartPage, ProcessEndingWhilePaintingLeavesNoPainter)
{
    m_server.setReply({.body = heavyStyleSheet()});
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child of the death test runs this test again from its start: the file is named
    // after the test's own process in both.
    const qint64 testProcess = ::testing::internal::InDeathTestChild() ? getppid() : getpid();
    const QString pidFile = QDir::tempPath() + QStringLiteral("/corvane-test-painter-%1").arg(testProcess);
    QFile::remove(pidFile);
    EXPECT_EXIT(
        {
            auto *pane = new StatusPane;
            pane->showStartPage(address());
            TestSupport::waitUntil([] { return !childProcesses().isEmpty(); }, 30000);
            const QList<Process> painters = childProcesses();
            FreshHome::writeFile(pidFile, QByteArray::number(painters.isEmpty() ? 0 : painters.constFirst().pid));
            UserPrompts::endProcess(0);
            std::abort(); // not reached
        },
        ::testing::ExitedWithCode(0), "");
    const QByteArray pid = TestSupport::readFile(pidFile);
    QFile::remove(pidFile);
    ASSERT_GT(pid.toInt(), 0) << "no painter ran";
    // Ended and reaped by whoever took it over, or at least ended.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            const QByteArray stat
                = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
            const qsizetype close = stat.lastIndexOf(')');
            return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
        },
        2000));
}

// Resizes while a picture is in view: the page is painted again at the newest width
// only, never by two painters at once, and the old picture stays until then.
TEST_F(StartPageRequest, ResizesPaintTheNewestWidthOneAtATime)
{
    m_server.setReply({.body = paragraphs(3000)});
    VisiblePane visible;
    StatusPane &pane = visible.pane;
    int mostPainters = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout,
        [&mostPainters] { mostPainters = std::max(mostPainters, int(childProcesses().size())); });
    counter.start(5);
    pane.showStartPage(address());
    ASSERT_TRUE(visible.waitDone());
    ASSERT_TRUE(*visible.shown);

    for (const int width : {300, 500, 700, 420}) {
        pane.resize(width, 48);
        QApplication::processEvents();
        EXPECT_FALSE(pane.startPagePicture().isNull());
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane.startPagePicture().width() <= 420; }, 60000));
    EXPECT_GT(pane.startPagePicture().width(), 300);
    TestSupport::waitUntil([] { return false; }, 500);
    EXPECT_LE(pane.startPagePicture().width(), 420);
    EXPECT_LE(visible.repainted, 2);
    EXPECT_EQ(mostPainters, 1);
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
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown.has_value(); }, 30000));
    ASSERT_TRUE(*shown);
    const QImage picture = pane.startPagePicture();
    int red = 0;
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            red += pixel.red() > 128 && pixel.green() < 64 && pixel.blue() < 64 ? 1 : 0;
            dark += pixel.lightness() < 100 ? 1 : 0;
        }
    }
    EXPECT_EQ(red, 0);
    EXPECT_GT(dark, 10) << "the text is drawn";
}

} // namespace
