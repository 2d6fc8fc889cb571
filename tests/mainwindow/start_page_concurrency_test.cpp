// The start page's request on its own thread, against the hostile web services of
// HostileWeb and against a good one: a hostile page ends as a failure within its bound,
// is printed and never shown, its connection is closed at once and the memory stays
// within the body's bound; a pane closed while its page is still on the way ends the
// request within about a second and never receives it.
#include "FakeHttpServer.h"
#include "FrameTestSupport.h"
#include "HostileWeb.h"
#include "PageFetcher.h"
#include "StatusPane.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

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
