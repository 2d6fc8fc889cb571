// The four web metric figures (Alexa rank, Alexa links, Yahoo links, Google links)
// against a scripted service on loopback, and the pattern helper they share.
#include "AlexaLinksFetcher.h"
#include "AlexaRankFetcher.h"
#include "FakeHttpServer.h"
#include "GoogleLinksFetcher.h"
#include "ProgramState.h"
#include "RegexUtil.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "YahooLinksFetcher.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Chooses which of the four fetchers runFigure builds; serverOf maps the same values to fake
// servers, so a new figure needs a case in both switches.
enum class Figure { AlexaRank, AlexaLinks, YahooLinks, GoogleLinks };

// Builds a fresh fetcher on the given state for each call and hands back its text unchanged, so
// tests compare exactly what the fetcher returns.
QString runFigure(Figure figure, ProgramState &state, const QString &domain)
{
    switch (figure) {
    case Figure::AlexaRank: return AlexaRankFetcher(state).getRank(domain);
    case Figure::AlexaLinks: return AlexaLinksFetcher(state).getLinks(domain);
    case Figure::YahooLinks: return YahooLinksFetcher(state).getLinks(domain);
    case Figure::GoogleLinks: return GoogleLinksFetcher(state).getLinks(domain);
    }
    // Reached only for a value outside the four enumerators, such as a cast integer; the empty
    // string then fails any expected figure.
    return {};
}

// Every service on its own fake server, so a figure that asks the wrong host shows.
class MetricServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A server that fails to start returns from SetUp before the endpoints are switched, and
        // the test body is then skipped.
        for (FakeHttpServer &server : m_servers)
            ASSERT_TRUE(server.start());
        // Starts from the saved endpoints so any field not set here keeps its current value; index
        // 0 serves Alexa, 1 Yahoo, 2 Google and 3 PageRank, and a request reaching server 3 still
        // counts in totalRequests.
        ServiceEndpoints endpoints = m_saved;
        endpoints.alexaBase = m_servers[0].base();
        endpoints.yahooBase = m_servers[1].base();
        endpoints.googleBase = m_servers[2].base();
        endpoints.pageRankBase = m_servers[3].base();
        ServiceEndpoints::setCurrent(endpoints);
    }
    // Puts back the endpoints captured when the fixture was built, so later tests in the same
    // binary start from them.
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    // Both Alexa figures share server 0, so a test that runs both sees their requests on one
    // counter.
    FakeHttpServer &serverOf(Figure figure)
    {
        switch (figure) {
        case Figure::AlexaRank:
        case Figure::AlexaLinks: return m_servers[0];
        case Figure::YahooLinks: return m_servers[1];
        case Figure::GoogleLinks: return m_servers[2];
        }
        // Only for a value outside the enum; server 3 then gets the blame for the request count.
        return m_servers[3];
    }
    // Sums all four servers, so a request sent to the wrong service lifts the total above one even
    // when the right server also saw one.
    int totalRequests() const
    {
        int total = 0;
        for (const FakeHttpServer &server : m_servers)
            total += server.requestCount();
        return total;
    }

    // Read when the fixture is constructed, which is before SetUp replaces the current endpoints,
    // so it holds the values from before this test.
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeHttpServer m_servers[4];
    // Handed to every fetcher in one test; the fixture is rebuilt for each test, so no state
    // carries from one row to the next.
    ProgramState m_state;
};

// ---- the request each figure sends ----

struct RequestCase
{
    const char *name;
    Figure figure;
    QString domain;
    // The path and query exactly as they must reach the server; the test compares them inside the
    // full request line, method and HTTP version included.
    QByteArray target;

    // The row name, so test listings stay readable.
    friend void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.name; }
};

class MetricRequest : public MetricServices, public ::testing::WithParamInterface<RequestCase>
{ };

TEST_P(MetricRequest, GoesToItsServiceWithTheFixedPathAndTheCellText)
{
    const RequestCase &c = GetParam();
    // Only the request is checked here; the figure returned is ignored.
    runFigure(c.figure, m_state, c.domain);
    ASSERT_EQ(serverOf(c.figure).requestCount(), 1);
    EXPECT_EQ(totalRequests(), 1) << "one request, to its own service only";
    EXPECT_EQ(serverOf(c.figure).requests().constFirst().requestLine, "GET " + c.target + " HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(Figures, MetricRequest,
    ::testing::Values(RequestCase {"AlexaRank", Figure::AlexaRank, QStringLiteral("example.com"),
                          "/data?cli=10&dat=s&url=http://example.com"},
        RequestCase {"AlexaLinks", Figure::AlexaLinks, QStringLiteral("example.com"),
            "/data?cli=10&dat=s&url=http://example.com"},
        RequestCase {"AlexaKeepsWwwCell", Figure::AlexaRank, QStringLiteral("www.Example.com"),
            "/data?cli=10&dat=s&url=http://www.Example.com"},
        RequestCase {"Yahoo", Figure::YahooLinks, QStringLiteral("example.com"), "/search?p=www.example.com"},
        RequestCase {
            "YahooDoublesWww", Figure::YahooLinks, QStringLiteral("www.example.com"), "/search?p=www.www.example.com"},
        RequestCase {"Google", Figure::GoogleLinks, QStringLiteral("example.com"),
            "/search?hl=en&source=hp&fkt=&fsdt=&q=link%3Aexample.com"},
        RequestCase {"GoogleKeepsCase", Figure::GoogleLinks, QStringLiteral("My-Site.NET"),
            "/search?hl=en&source=hp&fkt=&fsdt=&q=link%3AMy-Site.NET"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- what each figure takes from the answer ----

struct AnswerCase
{
    const char *name;
    Figure figure;
    int status;
    QByteArray body;
    QString expected;

    // The row name, so test listings stay readable.
    friend void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }
};

class MetricAnswer : public MetricServices, public ::testing::WithParamInterface<AnswerCase>
{ };

TEST_P(MetricAnswer, IsCutOutByThePattern)
{
    const AnswerCase &c = GetParam();
    // Only the figure's own server is scripted; the others are not asked, as MetricRequest shows.
    serverOf(c.figure).setReply({.status = c.status, .body = c.body});
    ::testing::internal::CaptureStderr(); // failed requests report there
    // The domain is the same in every row; only the answer varies.
    const QString figure = runFigure(c.figure, m_state, QStringLiteral("example.com"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(figure, c.expected);
}

// Each of the two SD blocks carries a rank and a link count; the rows expect the first ones, 1234
// and 987, never 55 or 3 from the later block.
const QByteArray AlexaAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<ALEXA VER="0.9" URL="example.com/" HOME="0" AID="=">
<SD TITLE="A" FLAGS="" HOST="example.com">
<LINKSIN NUM="987"/>
</SD>
<SD><POPULARITY URL="example.com/" TEXT="1234"/>
<REACH RANK="1100"/>
</SD>
<SD><POPULARITY URL="other.com/" TEXT="55"/><LINKSIN NUM="3"/></SD>
</ALEXA>
)";

// Alexa rank takes only digits from TEXT ("12a" and "1,234" give "-"), accepts an empty URL
// attribute but none holding a line feed or carriage return, and element names match only in
// capitals; a failing status gives "-" even with a good body. Yahoo takes the first "Inlinks
// (...)" with commas kept. Google gives "-" when the page lacks the phrase but "?" when the fetch
// fails, the page is empty or the body is "Error!" with a line end.
INSTANTIATE_TEST_SUITE_P(Answers, MetricAnswer,
    ::testing::Values(AnswerCase {"AlexaRankFirstOfTwo", Figure::AlexaRank, 200, AlexaAnswer, QStringLiteral("1234")},
        AnswerCase {"AlexaLinksFirstOfTwo", Figure::AlexaLinks, 200, AlexaAnswer, QStringLiteral("987")},
        AnswerCase {"AlexaRankNotAcrossLineEnd", Figure::AlexaRank, 200, "<POPULARITY URL=\"a\nb\" TEXT=\"9\"/>",
            QStringLiteral("-")},
        AnswerCase {"AlexaRankNotAcrossCarriageReturn", Figure::AlexaRank, 200, "<POPULARITY URL=\"a\rb\" TEXT=\"9\"/>",
            QStringLiteral("-")},
        AnswerCase {
            "AlexaRankEmptyUrl", Figure::AlexaRank, 200, "<POPULARITY URL=\"\" TEXT=\"77\"/>", QStringLiteral("77")},
        AnswerCase {
            "AlexaRankNotANumber", Figure::AlexaRank, 200, "<POPULARITY URL=\"x\" TEXT=\"12a\"/>", QStringLiteral("-")},
        AnswerCase {"AlexaRankCommaNotTaken", Figure::AlexaRank, 200, "<POPULARITY URL=\"x\" TEXT=\"1,234\"/>",
            QStringLiteral("-")},
        AnswerCase {"AlexaLowerCaseElement", Figure::AlexaLinks, 200, "<linksin NUM=\"5\"/>", QStringLiteral("-")},
        AnswerCase {"AlexaNothing", Figure::AlexaLinks, 200, "<ALEXA/>", QStringLiteral("-")},
        AnswerCase {"AlexaFailed", Figure::AlexaRank, 503, AlexaAnswer, QStringLiteral("-")},
        AnswerCase {"AlexaLinksFailed", Figure::AlexaLinks, 404, AlexaAnswer, QStringLiteral("-")},
        AnswerCase {"YahooWithCommas", Figure::YahooLinks, 200, "<b>Inlinks (12,345)</b> and Inlinks (7)",
            QStringLiteral("12,345")},
        AnswerCase {"YahooLowerCase", Figure::YahooLinks, 200, "inlinks (5)", QStringLiteral("-")},
        AnswerCase {"YahooEmptyParentheses", Figure::YahooLinks, 200, "Inlinks ()", QStringLiteral("-")},
        AnswerCase {"YahooFailed", Figure::YahooLinks, 500, "Inlinks (5)", QStringLiteral("-")},
        AnswerCase {"GoogleCount", Figure::GoogleLinks, 200,
            "Results <b>1</b> - <b>10</b> of about <b>1,020</b> linking to <b>example.com</b>",
            QStringLiteral("1,020")},
        AnswerCase {"GoogleWithoutPhrase", Figure::GoogleLinks, 200, "Your search did not match any documents.",
            QStringLiteral("-")},
        AnswerCase {"GoogleEmptyPage", Figure::GoogleLinks, 200, "", QStringLiteral("?")},
        AnswerCase {"GoogleFailed", Figure::GoogleLinks, 503, " of about <b>5</b> linking to", QStringLiteral("?")},
        AnswerCase {"GoogleErrorTextAsPage", Figure::GoogleLinks, 200, "Error!\n", QStringLiteral("?")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MetricServices, UnreachableServicesGiveDashExceptGoogleQuestionMark)
{
    // Every server is stopped before any figure runs, so each figure meets a refused connection
    // rather than a reply.
    for (FakeHttpServer &server : m_servers)
        server.stop();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runFigure(Figure::AlexaRank, m_state, QStringLiteral("a.com")), QStringLiteral("-"));
    EXPECT_EQ(runFigure(Figure::AlexaLinks, m_state, QStringLiteral("a.com")), QStringLiteral("-"));
    EXPECT_EQ(runFigure(Figure::YahooLinks, m_state, QStringLiteral("a.com")), QStringLiteral("-"));
    EXPECT_EQ(runFigure(Figure::GoogleLinks, m_state, QStringLiteral("a.com")), QStringLiteral("?"));
    const std::string report = ::testing::internal::GetCapturedStderr();
    // What goes to stderr must name the domain, so the failure report shows which cell it was for.
    EXPECT_NE(report.find("a.com"), std::string::npos) << report;
}

// ---- the pattern helper ----

struct PatternCase
{
    const char *name;
    QString pattern;
    QString subject;
    // Empty means no match or a pattern that does not compile; an empty list means a match with no
    // groups; inside a list a null QString marks a group that took no part and an empty one a
    // group that matched nothing.
    std::optional<QStringList> groups;

    // The row name, so test listings stay readable.
    friend void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.name; }
};

class FirstMatchGroups : public ::testing::TestWithParam<PatternCase>
{ };

TEST_P(FirstMatchGroups, GivesEveryGroupOfTheLeftmostMatch)
{
    const PatternCase &c = GetParam();
    ::testing::internal::CaptureStderr(); // a pattern that does not compile reports there
    const std::optional<QStringList> groups = RegexUtil::firstMatchGroups(c.pattern, c.subject);
    ::testing::internal::GetCapturedStderr();
    // Presence is compared first so the dereferences below are reached only when both sides hold a
    // list.
    ASSERT_EQ(groups.has_value(), c.groups.has_value());
    if (!groups)
        return;
    // The sizes must agree before the loop indexes the expected list with the result's indices.
    ASSERT_EQ(groups->size(), c.groups->size());
    // The lists start at the first capture and hold no entry for the whole match, hence i + 1 in
    // the messages; "NoGroups" expects an empty list for a real match.
    for (qsizetype i = 0; i < groups->size(); ++i) {
        EXPECT_EQ(groups->at(i), c.groups->at(i)) << "group " << i + 1;
        // Needed because QString compares null and empty as equal, so the check above alone cannot
        // tell "GroupThatTookNoPart" from "EmptyCaptureIsNotNothing".
        EXPECT_EQ(groups->at(i).isNull(), c.groups->at(i).isNull()) << "group " << i + 1 << " took part?";
    }
}

// In "RepeatedGroupKeepsWholeRun" the greedy [0-9,]+ takes all of "1,2,3" in the first repeat of
// {1,}, so the group holds the whole run. The dot rows expect "." not to cross U+2028 or U+0085
// but to cross a tab.
INSTANTIATE_TEST_SUITE_P(Patterns, FirstMatchGroups,
    ::testing::Values(PatternCase {"NoMatch", QStringLiteral("x([0-9]+)"), QStringLiteral("abc"), std::nullopt},
        PatternCase {"LeftmostWins", QStringLiteral("n=([0-9]+)"), QStringLiteral("n=1 n=22"),
            QStringList {QStringLiteral("1")}},
        PatternCase {"RepeatedGroupKeepsWholeRun", QStringLiteral("\\(([0-9,]+){1,}\\)"), QStringLiteral("(1,2,3)"),
            QStringList {QStringLiteral("1,2,3")}},
        PatternCase {"NoGroups", QStringLiteral("abc"), QStringLiteral("xabcx"), QStringList {}},
        PatternCase {"GroupThatTookNoPart", QStringLiteral("a(b)?(c)"), QStringLiteral("ac"),
            QStringList {QString(), QStringLiteral("c")}},
        PatternCase {"EmptyCaptureIsNotNothing", QStringLiteral("a(b*)c"), QStringLiteral("ac"),
            QStringList {QStringLiteral("")}},
        PatternCase {"CaseSensitive", QStringLiteral("ABC"), QStringLiteral("abc"), std::nullopt},
        PatternCase {"DotStopsAtLineSeparator", QStringLiteral("a(.*)b"), QStringLiteral("a\u2028b"), std::nullopt},
        PatternCase {"DotStopsAtNextLine", QStringLiteral("a(.*)b"), QStringLiteral("a\u0085b"), std::nullopt},
        PatternCase {
            "DotTakesTab", QStringLiteral("a(.*)b"), QStringLiteral("a\tb"), QStringList {QStringLiteral("\t")}},
        PatternCase {"PatternThatDoesNotCompile", QStringLiteral("a(b"), QStringLiteral("ab"), std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
