// Hostile web services (HostileWeb: answers whose head or body never ends, a body that
// trickles, a service that never answers) against one fetch: each ends as a failure
// ("Error!", and its cause on the error stream) within its bound, the service sees its
// connection closed at once, and memory stays within two body bounds; every web figure
// then shows its failure text. A body or a head just within its bound is still an answer.
#include "AlexaLinksFetcher.h"
#include "AlexaRankFetcher.h"
#include "FakeHttpServer.h"
#include "GoogleLinksFetcher.h"
#include "HostileWeb.h"
#include "PageFetcher.h"
#include "PageRankQuery.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "YahooLinksFetcher.h"

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

namespace {

// Runs each HostileWeb case against one PageFetcher fetch, then crosses every web figure with
// every case, and finally probes the body and head bounds with harmless replies. Each fixture
// starts a FakeHttpServer in SetUp before giving it a reply, and sets PageFetcher's static timeout
// from HostileWeb::timeoutFor. TearDown puts that timeout back to the default, because the setting
// outlives a test. HostileFigure also points the current ServiceEndpoints at its server and
// restores the saved ones afterwards. The bound tests use a local server and keep the default
// timeout.
const QString ErrorText = QStringLiteral("Error!");

using Clock = FakeHttpServer::Clock;

// Whole milliseconds between two FakeHttpServer clock readings; duration_cast truncates toward
// zero, so 1999 µs gives 1.
qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// The timeout is set per case and restored in TearDown; otherwise a short bound would carry into
// later tests in the same process.
class HostileService : public ::testing::TestWithParam<HostileWeb::Case>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setReply(GetParam().reply);
        PageFetcher::setTimeout(HostileWeb::timeoutFor(GetParam()));
    }
    void TearDown() override { PageFetcher::setTimeout(PageFetcher::DefaultTimeout); }

    FakeHttpServer m_server;
};

TEST_P(HostileService, FetchEndsAsFailureInItsBoundClosesItsConnectionAndStaysSmall)
{
    const HostileWeb::Case &hostile = GetParam();
    const qint64 timeoutMs = HostileWeb::timeoutFor(hostile).count();
    // The peak is reset first, so the growth below counts only this fetch and not peaks left by
    // earlier tests.
    ASSERT_TRUE(TestSupport::resetPeakResident());
    const qint64 before = TestSupport::peakResidentBytes();

    ::testing::internal::CaptureStderr();
    const Clock::time_point start = Clock::now();
    const QString result = PageFetcher().fetch(m_server.base() + QStringLiteral("/hostile"));
    const Clock::time_point end = Clock::now();
    const QString report = QString::fromStdString(::testing::internal::GetCapturedStderr());
    const qint64 growth = TestSupport::peakResidentBytes() - before;
    RecordProperty("peak_growth_bytes", std::to_string(growth));

    EXPECT_EQ(result, ErrorText);
    EXPECT_TRUE(report.contains(hostile.report)) << report.toStdString();
    const qint64 tookMs = msBetween(start, end);
    // Cases ended by time must last at least the timeout, less 20 ms of clock grain, and end
    // within Slack after it. With a 300 ms timeout, anything from 280 ms up to 300 ms plus Slack
    // passes. Every other case must end before the timeout, which shows its own bound stopped it.
    if (hostile.endedBy == HostileWeb::EndedBy::Time) {
        EXPECT_GE(tookMs, timeoutMs - 20); // the clocks' grain
        EXPECT_LT(tookMs, timeoutMs + HostileWeb::Slack.count());
    } else {
        EXPECT_LT(tookMs, timeoutMs) << "ended by the time-out, not by its bound";
    }
    EXPECT_EQ(m_server.connectionCount(), 1);
    // This waits up to Slack ms for the one close. The next line then requires the close to come
    // within Slack of the fetch's return, so a close that happens only at teardown still fails.
    ASSERT_TRUE(m_server.waitForClientCloses(1, int(HostileWeb::Slack.count()))) << "the connection is still open";
    EXPECT_LT(msBetween(end, m_server.clientCloseTimes().constFirst()), HostileWeb::Slack.count());
    constexpr qint64 limit = HostileWeb::PeakGrowthPerRequest;
    // The allowance is PeakGrowthPerRequest plus whatever sanitizerOverheadBytes adds for that
    // limit under an instrumented build.
    EXPECT_LT(growth, limit + TestSupport::sanitizerOverheadBytes(limit)) << growth << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Services, HostileService, ::testing::ValuesIn(HostileWeb::cases()),
    [](const auto &info) { return std::string(info.param.name); });

// ---- every web figure on such a service: its own failure text ----

struct FigureCase
{
    const char *name;
    // Builds a fresh figure object on the fixture's ProgramState, asks it about the domain and
    // returns the text it would show.
    std::function<QString(ProgramState &, const QString &)> fetch;
    QString failureText;

    friend void PrintTo(const FigureCase &c, std::ostream *os) { *os << c.name; }
};

// Every figure here shows "-" on failure except GoogleLinks, which shows "?".
const FigureCase FigureCases[] = {
    {"PageRank", [](ProgramState &s, const QString &d) { return PageRankQuery(s).getPageRank(d); },
        QStringLiteral("-")},
    {"AlexaRank", [](ProgramState &s, const QString &d) { return AlexaRankFetcher(s).getRank(d); },
        QStringLiteral("-")},
    {"AlexaLinks", [](ProgramState &s, const QString &d) { return AlexaLinksFetcher(s).getLinks(d); },
        QStringLiteral("-")},
    {"YahooLinks", [](ProgramState &s, const QString &d) { return YahooLinksFetcher(s).getLinks(d); },
        QStringLiteral("-")},
    {"GoogleLinks", [](ProgramState &s, const QString &d) { return GoogleLinksFetcher(s).getLinks(d); },
        QStringLiteral("?")},
};

class HostileFigure : public ::testing::TestWithParam<std::tuple<FigureCase, HostileWeb::Case>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        m_server.setReply(std::get<1>(GetParam()).reply);
        // Copying the saved endpoints keeps every base not listed below; only the four listed
        // bases are redirected to this server.
        ServiceEndpoints endpoints = m_saved;
        for (QString *base :
            {&endpoints.pageRankBase, &endpoints.alexaBase, &endpoints.yahooBase, &endpoints.googleBase})
            *base = m_server.base();
        ServiceEndpoints::setCurrent(endpoints);
        PageFetcher::setTimeout(HostileWeb::timeoutFor(std::get<1>(GetParam())));
    }
    void TearDown() override
    {
        ServiceEndpoints::setCurrent(m_saved);
        PageFetcher::setTimeout(PageFetcher::DefaultTimeout);
    }

    // Declared before the server, so it is read at construction, before SetUp changes the current
    // endpoints; TearDown therefore restores what was current before the test.
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeHttpServer m_server;
    ProgramState m_state;
};

TEST_P(HostileFigure, ShowsItsFailureText)
{
    const FigureCase &figure = std::get<0>(GetParam());
    ::testing::internal::CaptureStderr();
    const QString result = figure.fetch(m_state, QStringLiteral("hostile.com"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, figure.failureText);
    // The failing service is asked exactly once, so the figure does not retry.
    EXPECT_EQ(m_server.requestCount(), 1);
}

// Combine yields every figure paired with every hostile case, and each test name joins the two row
// names.
INSTANTIATE_TEST_SUITE_P(Figures, HostileFigure,
    ::testing::Combine(::testing::ValuesIn(FigureCases), ::testing::ValuesIn(HostileWeb::cases())),
    [](const auto &info) { return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name; });

// ---- the bound itself: a body just at it is an answer, one byte more is not ----

struct SizeCase
{
    const char *name;
    qsizetype size;
    bool answered;

    friend void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }
};

class BodyAtTheBound : public ::testing::TestWithParam<SizeCase>
{ };

TEST_P(BodyAtTheBound, DecidesBetweenAnswerAndFailure)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // A page of letters: no line end at its end to drop.
    const QByteArray body(GetParam().size, 'x');
    server.setReply({.body = body});

    ::testing::internal::CaptureStderr();
    const QString result = PageFetcher().fetch(server.base() + QStringLiteral("/big"));
    ::testing::internal::GetCapturedStderr();

    if (GetParam().answered) {
        EXPECT_EQ(result.size(), body.size());
        EXPECT_EQ(result, QString::fromLatin1(body));
    } else {
        EXPECT_EQ(result, ErrorText);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyAtTheBound,
    ::testing::Values(SizeCase {"OneMebibyte", 1024 * 1024, true},
        SizeCase {"JustAtTheBound", PageFetcher::MaxBodyBytes, true},
        SizeCase {"OneByteOver", PageFetcher::MaxBodyBytes + 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the head's bound: all its lines together, status line and blank line included ----

struct HeadCase
{
    const char *name;
    qsizetype headBytes; // the whole head as sent
    bool answered;

    friend void PrintTo(const HeadCase &c, std::ostream *os) { *os << c.name; }
};

class HeadAtTheBound : public ::testing::TestWithParam<HeadCase>
{ };

TEST_P(HeadAtTheBound, DecidesBetweenAnswerAndFailure)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    // One long header line (still far within libcurl's own bound for a line) makes up
    // the head's size.
    FakeHttpServer::Reply reply {.body = "page"};
    reply.headers = {{"X-Padding", ""}};
    // The head is first measured with an empty padding value, so padding is the number of bytes
    // still missing. If that head is 100 bytes and headBytes is 1024, the value gets 924 'p's. The
    // line after the next confirms the exact size.
    const qsizetype padding = GetParam().headBytes - FakeHttpServer::headOf(reply).size();
    ASSERT_GT(padding, 0);
    reply.headers = {{"X-Padding", QByteArray(padding, 'p')}};
    ASSERT_EQ(FakeHttpServer::headOf(reply).size(), GetParam().headBytes);
    server.setReply(reply);

    ::testing::internal::CaptureStderr();
    const QString result = PageFetcher().fetch(server.base() + QStringLiteral("/head"));
    const std::string report = ::testing::internal::GetCapturedStderr();

    if (GetParam().answered) {
        EXPECT_EQ(result, QStringLiteral("page")) << report;
    } else {
        EXPECT_EQ(result, ErrorText);
        // The cause on the error stream must mention "headers passed", which ties the failure to
        // the head bound rather than to the body or the timeout.
        EXPECT_NE(report.find("headers passed"), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeadAtTheBound,
    ::testing::Values(HeadCase {"Small", 1024, true}, HeadCase {"JustAtTheBound", PageFetcher::MaxHeaderBytes, true},
        HeadCase {"OneByteOver", PageFetcher::MaxHeaderBytes + 1, false},
        HeadCase {"OneLongLine", PageFetcher::MaxHeaderBytes + 16 * 1024, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
