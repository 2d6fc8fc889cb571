// The page fetcher against a scripted HTTP server on loopback: what goes out on the
// wire, how answers become text, and how every kind of failure becomes "Error!".
#include "FakeHttpServer.h"
#include "PageFetcher.h"
#include "TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString ErrorText = QStringLiteral("Error!");

// Written out here rather than taken from the fetcher, so a slip in its table shows.
const QStringList ExpectedIdentities {
    QStringLiteral("Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.9.1.2) Gecko/20090729 Firefox/3.5.2"),
    QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)"),
    QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; InfoPath.1; .NET CLR 2.0.50727; .NET CLR "
                   "1.1.4322; MS-RTC LM 8; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)"),
    QStringLiteral("Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9.0.3) Gecko/2008092417 Firefox/3.0.3"),
};

// The names of a request's headers, in the order they came.
QList<QByteArray> headerNames(const FakeHttpServer::Request &request)
{
    QList<QByteArray> names;
    for (const FakeHttpServer::Header &header : request.headers)
        names.append(header.first);
    return names;
}

class PageFetcherTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    void TearDown() override { PageFetcher::setTimeout(PageFetcher::DefaultTimeout); }

    QString url(const QString &pathAndQuery) const { return m_server.base() + pathAndQuery; }
    void answer(int status, const QByteArray &body) { m_server.setReply({.status = status, .body = body}); }

    FakeHttpServer m_server;
};

// ---- the answer's body as text ----

struct BodyCase
{
    const char *name;
    QByteArray body;
    QString expected;

    // The row name, so test listings stay readable.
    friend void PrintTo(const BodyCase &c, std::ostream *os) { *os << c.name; }
};

class FetchedBody : public PageFetcherTest, public ::testing::WithParamInterface<BodyCase>
{ };

TEST_P(FetchedBody, LosesOnlyOneFinalLineEnd)
{
    answer(200, GetParam().body);
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/page"))), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, FetchedBody,
    ::testing::Values(BodyCase {"Lf", "abc\n", QStringLiteral("abc")},
        BodyCase {"CrLf", "abc\r\n", QStringLiteral("abc")}, BodyCase {"Cr", "abc\r", QStringLiteral("abc")},
        BodyCase {"TwoLf", "abc\n\n", QStringLiteral("abc\n")},
        BodyCase {"CrThenCrLf", "abc\r\r\n", QStringLiteral("abc\r")},
        BodyCase {"LfThenCr", "abc\n\r", QStringLiteral("abc\n")},
        BodyCase {"NextLine", "abc\xC2\x85", QStringLiteral("abc")},
        BodyCase {"LineSeparator", "abc\xE2\x80\xA8", QStringLiteral("abc")},
        BodyCase {"ParagraphSeparator", "abc\xE2\x80\xA9", QStringLiteral("abc")},
        BodyCase {"VerticalTabIsNoLineEnd", "abc\v", QStringLiteral("abc\v")},
        BodyCase {"InnerLineEndsStay", "a\r\nb\nc\rd", QStringLiteral("a\r\nb\nc\rd")},
        BodyCase {"BlankBeforeLineEndStays", "abc \n", QStringLiteral("abc ")},
        BodyCase {"NoLineEnd", "abc", QStringLiteral("abc")},
        BodyCase {"Utf8Text",
            "Gr\xC3\xBC\xC3\x9F"
            "e\n",
            QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                              "e")},
        BodyCase {"JustALineEnd", "\n", QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- failed answers ----

struct FailureCase
{
    const char *name;
    int status;
    QByteArray body;

    // The row name, so test listings stay readable.
    friend void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }
};

class FailedAnswer : public PageFetcherTest, public ::testing::WithParamInterface<FailureCase>
{ };

TEST_P(FailedAnswer, GivesErrorTextOnceAndReportsIt)
{
    answer(GetParam().status, GetParam().body);
    ::testing::internal::CaptureStderr();
    const QString result = PageFetcher().fetch(url(QStringLiteral("/failing")));
    const QString report = QString::fromStdString(::testing::internal::GetCapturedStderr());

    EXPECT_EQ(result, ErrorText);
    EXPECT_TRUE(report.contains(QStringLiteral("/failing"))) << report.toStdString();
    EXPECT_EQ(m_server.requestCount(), 1) << "a failure is not retried";
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedAnswer,
    ::testing::Values(FailureCase {"NotFoundWithBody", 404, "here it is anyway"},
        FailureCase {"Unavailable", 503, "123"}, FailureCase {"BadRequestEmpty", 400, ""},
        FailureCase {"ServerErrorSaysError", 500, "Error!"}, FailureCase {"OkButEmpty", 200, ""},
        FailureCase {"NoContent", 204, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageFetcherTest, StatusBelowFourHundredWithBodyIsAnAnswer)
{
    answer(203, "partial but fine");
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/x"))), QStringLiteral("partial but fine"));
}

TEST_F(PageFetcherTest, RefusedConnectionGivesErrorText)
{
    const QString closed = url(QStringLiteral("/gone"));
    m_server.stop(); // nothing listens on the port any more

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PageFetcher().fetch(closed), ErrorText);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

TEST_F(PageFetcherTest, MalformedUrlGivesErrorText)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PageFetcher().fetch(QStringLiteral("http://")), ErrorText);
    EXPECT_EQ(PageFetcher().fetch(QStringLiteral("no url at all")), ErrorText);
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(m_server.connectionCount(), 0);
}

// ---- redirects: followed for http and https, a bounded number of times ----

TEST_F(PageFetcherTest, RedirectIsFollowedWithTheSameIdentity)
{
    FakeHttpServer other;
    ASSERT_TRUE(other.start());
    other.setReply({.status = 200, .body = "moved here\n"});
    m_server.setHandler([&other](const FakeHttpServer::Request &request) {
        if (request.target() == "/old")
            return FakeHttpServer::Reply {.status = 302, .headers = {{"Location", "/newer"}}};
        return FakeHttpServer::Reply {
            .status = 301, .headers = {{"Location", other.base().toLatin1() + "/newest?x=1"}}};
    });

    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/old"))), QStringLiteral("moved here"));
    ASSERT_EQ(m_server.requestCount(), 2);
    EXPECT_EQ(m_server.requests().at(1).target(), "/newer");
    ASSERT_EQ(other.requestCount(), 1);
    EXPECT_EQ(other.requests().constFirst().target(), "/newest?x=1");
    EXPECT_EQ(other.requests().constFirst().headerValues("USER-AGENT", Qt::CaseSensitive),
        m_server.requests().constFirst().headerValues("USER-AGENT", Qt::CaseSensitive));
}

TEST_F(PageFetcherTest, EndlessRedirectsEndAsFailureAfterTheBound)
{
    m_server.setReply({.status = 302, .headers = {{"Location", "/again"}}});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/again"))), ErrorText);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("redirect"), std::string::npos) << report;
    // The first request and fifty redirects followed, as Qt's network manager allowed.
    EXPECT_EQ(m_server.requestCount(), 51);
}

// Hop n is asked for at "/r<n>"; the chain of redirects ends in a page at its length.
struct HopLimitCase
{
    const char *name;
    int redirects;
    bool arrives;

    // The row name, so test listings stay readable.
    friend void PrintTo(const HopLimitCase &c, std::ostream *os) { *os << c.name; }
};

class RedirectCount : public PageFetcherTest, public ::testing::WithParamInterface<HopLimitCase>
{ };

TEST_P(RedirectCount, IsFollowedUpToTheBound)
{
    const int redirects = GetParam().redirects;
    m_server.setHandler([redirects](const FakeHttpServer::Request &request) {
        const int hop = request.target().mid(2).toInt();
        if (hop < redirects) {
            return FakeHttpServer::Reply {
                .status = 302, .body = "moved", .headers = {{"Location", "/r" + QByteArray::number(hop + 1)}}};
        }
        return FakeHttpServer::Reply {.status = 200, .body = "arrived\n"};
    });
    ::testing::internal::CaptureStderr();
    const QString result = PageFetcher().fetch(url(QStringLiteral("/r0")));
    const std::string report = ::testing::internal::GetCapturedStderr();
    if (GetParam().arrives) {
        EXPECT_EQ(result, QStringLiteral("arrived")) << report;
    } else {
        EXPECT_EQ(result, ErrorText);
        EXPECT_NE(report.find("redirect"), std::string::npos) << report;
    }
    // The first request and at most fifty redirects; a refused one never goes out.
    EXPECT_EQ(m_server.requestCount(), std::min(redirects, 50) + 1);
    EXPECT_EQ(m_server.requests().constLast().target(), "/r" + QByteArray::number(std::min(redirects, 50)));
}

INSTANTIATE_TEST_SUITE_P(Chains, RedirectCount,
    ::testing::Values(
        HopLimitCase {"One", 1, true}, HopLimitCase {"Fifty", 50, true}, HopLimitCase {"FiftyOne", 51, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the last answer's body is the page; what a redirect carries is dropped. An answer
// in the 300s that names no Location leads nowhere and is the page itself.
TEST_F(PageFetcherTest, RedirectBodiesAreNotThePage)
{
    m_server.setHandler([](const FakeHttpServer::Request &request) {
        if (request.target() == "/moved") {
            return FakeHttpServer::Reply {
                .status = 302, .body = "the redirect's own body\n", .headers = {{"Location", "/empty"}}};
        }
        if (request.target() == "/empty")
            return FakeHttpServer::Reply {.status = 200};
        if (request.target() == "/moved-again")
            return FakeHttpServer::Reply {.status = 301, .body = "first\n", .headers = {{"Location", "/page"}}};
        if (request.target() == "/page")
            return FakeHttpServer::Reply {.status = 200, .body = "second\n"};
        return FakeHttpServer::Reply {.status = 300, .body = "choices without a location\n"};
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/moved"))), ErrorText) << "an empty page, not the redirect's";
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/moved-again"))), QStringLiteral("second"));
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/choices"))), QStringLiteral("choices without a location"));
}

// Another scheme, or a Location that makes no address at all (a tab in it).
TEST_F(PageFetcherTest, RedirectToAnotherSchemeIsNotFollowed)
{
    for (const QByteArray &target : {QByteArray("file:///etc/hostname"), QByteArray("ftp://127.0.0.1/x"),
             QByteArray("dict://127.0.0.1:") + QByteArray::number(m_server.port()) + "/x", QByteArray("/a\tb")}) {
        m_server.setReply({.status = 302, .body = "see there", .headers = {{"Location", target}}});
        const int before = m_server.connectionCount();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/elsewhere"))), ErrorText) << target.constData();
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
        EXPECT_EQ(m_server.connectionCount(), before + 1) << target.constData();
    }
}

// ---- time-out ----

TEST_F(PageFetcherTest, SilentServiceEndsAsFailureAfterTheTimeout)
{
    PageFetcher::setTimeout(300ms);
    m_server.setReply({.silent = true});

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/silent"))), ErrorText);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("300 ms"), std::string::npos) << report;
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(PageFetcherTest, SlowAnswerWithinTheTimeoutArrives)
{
    PageFetcher::setTimeout(5000ms);
    m_server.setReply({.status = 200, .body = "late but here\n", .delayMs = 300});
    EXPECT_EQ(PageFetcher().fetch(url(QStringLiteral("/slow"))), QStringLiteral("late but here"));
}

TEST(PageFetcherTimeout, DefaultIsThirtySeconds)
{
    EXPECT_EQ(PageFetcher::timeout(), 30000ms);
}

// ---- the request on the wire ----

TEST_F(PageFetcherTest, SendsOneGetWithTheUrlAsGivenAndOneUserAgentHeader)
{
    answer(200, "ok");
    const QString path = QStringLiteral("/tbr?client=navclient-auto&ch=712&q=info:www.Example.COM&x=link%3Aa.com");
    ASSERT_EQ(PageFetcher().fetch(url(path)), QStringLiteral("ok"));

    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpServer::Request request = m_server.requests().constFirst();
    EXPECT_EQ(request.requestLine, "GET " + path.toLatin1() + " HTTP/1.1");
    EXPECT_EQ(request.peerAddress, QStringLiteral("127.0.0.1")) << "no proxy was set: direct";

    const QList<QByteArray> anySpelling = request.headerValues("user-agent", Qt::CaseInsensitive);
    ASSERT_EQ(anySpelling.size(), 1) << "exactly one user-agent header on the wire";
    const QList<QByteArray> capitals = request.headerValues("USER-AGENT", Qt::CaseSensitive);
    ASSERT_EQ(capitals.size(), 1) << "spelled in capitals";
    EXPECT_TRUE(ExpectedIdentities.contains(QString::fromLatin1(capitals.constFirst())))
        << capitals.constFirst().data();
    EXPECT_TRUE(request.headerValues("Content-Length", Qt::CaseInsensitive).isEmpty()) << "GET without a body";
    // Nothing of the transfer library's own: only what HTTP/1.1 needs, and ours.
    EXPECT_EQ(headerNames(request), (QList<QByteArray> {"Host", "USER-AGENT"}));
    EXPECT_EQ(request.headerValues("Host", Qt::CaseSensitive), QList<QByteArray> {m_server.base().mid(7).toLatin1()});
}

// A figure's address ends in the domain cell as the user typed it. Its bytes go out as
// they are: an escape the address already holds (%3A) stays, a "%" of the cell is not
// turned into "%25", dot segments of the path are not taken out, and only what cannot
// stand in a request line at all is escaped, so a line end in a cell never splits the
// request.
struct OddCellCase
{
    const char *name;
    QString cell;
    QByteArray onTheWire;
    QString prefix = QStringLiteral("/search?hl=en&q=link%3A"); // what stands before the cell

    // The row name, so test listings stay readable.
    friend void PrintTo(const OddCellCase &c, std::ostream *os) { *os << c.name; }
};

class OddDomainCell : public PageFetcherTest, public ::testing::WithParamInterface<OddCellCase>
{ };

TEST_P(OddDomainCell, GoesOutAsItsOwnBytes)
{
    answer(200, "ok");
    const QString &prefix = GetParam().prefix;
    ASSERT_EQ(PageFetcher().fetch(url(prefix + GetParam().cell)), QStringLiteral("ok"));

    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpServer::Request request = m_server.requests().constFirst();
    EXPECT_EQ(request.requestLine, "GET " + prefix.toLatin1() + GetParam().onTheWire + " HTTP/1.1");
    EXPECT_EQ(headerNames(request), (QList<QByteArray> {"Host", "USER-AGENT"})) << "no header slipped in";

    // An HTTP proxy gets the whole address in the request line, just as unchanged.
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.setReply({.status = 200, .body = "ok"});
    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), proxy.port(), 0);
    ASSERT_EQ(fetcher.fetch(url(prefix + GetParam().cell)), QStringLiteral("ok"));
    ASSERT_EQ(proxy.requestCount(), 1);
    EXPECT_EQ(proxy.requests().constFirst().requestLine,
        "GET " + url(prefix).toLatin1() + GetParam().onTheWire + " HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(Cells, OddDomainCell,
    ::testing::Values(OddCellCase {"Percent", QStringLiteral("100%.com"), "100%.com"},
        OddCellCase {"EscapeLookalike", QStringLiteral("a%41.com"), "a%41.com"},
        OddCellCase {"PercentAtTheEnd", QStringLiteral("x.com%"), "x.com%"},
        OddCellCase {"Blank", QStringLiteral("a b.com"), "a%20b.com"},
        OddCellCase {"NonAscii",
            QString::fromUtf8("b\xC3\xBC"
                              "cher.com"),
            "b%C3%BCcher.com"},
        OddCellCase {"CrLf", QStringLiteral("a.com\r\nX-Injected: 1"), "a.com%0D%0AX-Injected:%201"},
        OddCellCase {"LoneLf", QStringLiteral("a\nb.com"), "a%0Ab.com"},
        OddCellCase {"TabAndDelete", QStringLiteral("a\tb\x7F.com"), "a%09b%7F.com"},
        OddCellCase {"PrintableSigns", QStringLiteral("a\"<>\\^`{|}.com"), "a\"<>\\^`{|}.com"},
        OddCellCase {"DotSegmentsInThePath", QStringLiteral("ok"), "ok", QStringLiteral("/a/../")},
        OddCellCase {
            "DotSegmentsAboveTheRoot", QStringLiteral("../../b/./c.com"), "../../b/./c.com", QStringLiteral("/")},
        OddCellCase {
            "DotSegmentsBeforeTheQuery", QStringLiteral("a.com"), "a.com", QStringLiteral("/x/./y/../search?q=")},
        OddCellCase {"DotSegmentsInTheQuery", QStringLiteral("../a/./b.com"), "../a/./b.com"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageFetcherTest, IdentitiesAreDrawnAfreshAndSpreadEvenly)
{
    answer(200, "ok");
    constexpr int Requests = 400;
    for (int i = 0; i < Requests; ++i)
        ASSERT_EQ(PageFetcher().fetch(url(QStringLiteral("/n"))), QStringLiteral("ok"));

    std::map<QString, int> seen;
    for (const FakeHttpServer::Request &request : m_server.requests())
        ++seen[QString::fromLatin1(request.headerValues("USER-AGENT", Qt::CaseSensitive).value(0))];

    ASSERT_EQ(seen.size(), 4u);
    for (const QString &identity : ExpectedIdentities) {
        ASSERT_TRUE(seen.count(identity)) << "never sent: " << identity.toStdString();
        // Uniform draws give about 100 each; below 50 is far outside chance.
        EXPECT_GE(seen[identity], Requests / 8) << identity.toStdString();
    }
}

// ---- proxy settings that cannot work send nothing ----

struct BadPortCase
{
    const char *name;
    int port;

    // The row name, so test listings stay readable.
    friend void PrintTo(const BadPortCase &c, std::ostream *os) { *os << c.name; }
};

class ProxyPortOutOfRange : public PageFetcherTest, public ::testing::WithParamInterface<BadPortCase>
{ };

TEST_P(ProxyPortOutOfRange, FailsWithoutAnyTraffic)
{
    PageFetcher::setTimeout(2000ms); // a regression should fail fast, not after 30 s
    // If the port were cut to 16 bits it would name this port; listen there to catch it.
    FakeHttpServer wrapped;
    const auto wrappedPort = static_cast<quint16>(GetParam().port & 0xFFFF);
    const bool watching = wrappedPort != 0 && wrapped.start(wrappedPort);

    for (const int type : {0, 1}) {
        PageFetcher fetcher;
        fetcher.setProxy(QStringLiteral("127.0.0.1"), GetParam().port, type);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fetcher.fetch(url(QStringLiteral("/p"))), ErrorText) << "type " << type;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(std::to_string(GetParam().port)), std::string::npos);
    }
    EXPECT_EQ(m_server.connectionCount(), 0) << "no direct request either";
    if (watching) {
        EXPECT_EQ(wrapped.connectionCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, ProxyPortOutOfRange,
    ::testing::Values(BadPortCase {"Above", 70000}, BadPortCase {"MinusOne", -1}, BadPortCase {"JustAbove", 65536},
        BadPortCase {"FarBelow", -65000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageFetcherTest, ProxySpecThatDoesNotParseFailsWithoutAnyTraffic)
{
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    const QString port = QString::number(proxy.port());
    const QStringList specs {
        QStringLiteral("127.0.0.1:") + port + QStringLiteral(":x"), // type not a number
        QStringLiteral("127.0.0.1:") + port + QStringLiteral(":"), // no type
        QStringLiteral("127.0.0.1:") + port + QStringLiteral(" :0"), // blank in the port
        QStringLiteral("127.0.0.1:http:0"), // port not a number
        QStringLiteral("::1:") + port + QStringLiteral(":0"), // host with colons
        QStringLiteral("127.0.0.1:99999999999:0"), // port beyond any integer
        QString(),
    };
    for (const QString &spec : specs) {
        PageFetcher fetcher;
        EXPECT_FALSE(fetcher.setProxySpec(spec)) << spec.toStdString();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fetcher.fetch(url(QStringLiteral("/p"))), ErrorText) << spec.toStdString();
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    }
    EXPECT_EQ(proxy.connectionCount(), 0);
    EXPECT_EQ(m_server.connectionCount(), 0) << "an unusable proxy must not turn into a direct request";
}

// ---- which kind of proxy a type gives ----

struct HttpTypeCase
{
    const char *name;
    int type;

    // The row name, so test listings stay readable.
    friend void PrintTo(const HttpTypeCase &c, std::ostream *os) { *os << c.name; }
};

class HttpProxyType : public PageFetcherTest, public ::testing::WithParamInterface<HttpTypeCase>
{ };

TEST_P(HttpProxyType, SendsTheAbsoluteUrlToTheProxy)
{
    // A plain HTTP server standing in as the proxy: an HTTP proxy gets the whole URL
    // in the request line, and the real target hears nothing.
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.setReply({.status = 200, .body = "via proxy\n"});

    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), proxy.port(), GetParam().type);
    EXPECT_EQ(fetcher.fetch(url(QStringLiteral("/q?a=b"))), QStringLiteral("via proxy"));

    ASSERT_EQ(proxy.requestCount(), 1);
    const FakeHttpServer::Request request = proxy.requests().constFirst();
    EXPECT_EQ(request.requestLine, "GET " + url(QStringLiteral("/q?a=b")).toLatin1() + " HTTP/1.1");
    EXPECT_EQ(request.headerValues("user-agent", Qt::CaseInsensitive).size(), 1);
    // No "Proxy-Connection" or "Accept" of the transfer library's own either.
    EXPECT_EQ(headerNames(request), (QList<QByteArray> {"Host", "USER-AGENT"}));
    EXPECT_EQ(m_server.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, HttpProxyType,
    ::testing::Values(
        HttpTypeCase {"Zero", 0}, HttpTypeCase {"Two", 2}, HttpTypeCase {"Negative", -3}, HttpTypeCase {"Large", 1000}),
    [](const auto &info) { return std::string(info.param.name); });

// The environment's proxy variables are never consulted: a fetch without a proxy goes
// direct whatever they say, and one with a proxy goes through it even where no_proxy
// would exempt the service.
TEST_F(PageFetcherTest, EnvironmentProxyVariablesAreNeverUsed)
{
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.setReply({.status = 200, .body = "via proxy\n"});
    answer(200, "direct\n");
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    const QByteArrayList names {
        "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
    QList<std::optional<QByteArray>> saved;
    for (const QByteArray &name : names) {
        saved.append(
            qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt);
        qputenv(name.constData(), name.toLower() == "no_proxy" ? QByteArray("*") : proxyUrl);
    }

    const QString direct = PageFetcher().fetch(url(QStringLiteral("/d")));
    PageFetcher through;
    through.setProxy(QStringLiteral("127.0.0.1"), proxy.port(), 0);
    const QString viaProxy = through.fetch(url(QStringLiteral("/p")));

    for (qsizetype i = 0; i < names.size(); ++i) {
        if (saved[i])
            qputenv(names[i].constData(), *saved[i]);
        else
            qunsetenv(names[i].constData());
    }
    EXPECT_EQ(direct, QStringLiteral("direct"));
    EXPECT_EQ(viaProxy, QStringLiteral("via proxy"));
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(proxy.requestCount(), 1);
}

TEST_F(PageFetcherTest, TypeOneSpeaksSocksToTheProxy)
{
    // A server that does not speak SOCKS sees a SOCKS greeting (no HTTP request line),
    // never answers it, and the fetch ends as a failure.
    PageFetcher::setTimeout(500ms);
    FakeHttpServer notSocks;
    ASSERT_TRUE(notSocks.start());

    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), notSocks.port(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetcher.fetch(url(QStringLiteral("/s"))), ErrorText);
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(notSocks.connectionCount(), 1);
    EXPECT_EQ(notSocks.requestCount(), 0);
    EXPECT_EQ(m_server.connectionCount(), 0);
}

TEST_F(PageFetcherTest, ProxyThatRefusesGivesErrorTextAndNoDirectRequest)
{
    const quint16 closedPort = [] {
        FakeHttpServer gone;
        gone.start();
        return gone.port(); // closed again when gone ends
    }();
    for (const int type : {0, 1}) {
        PageFetcher fetcher;
        fetcher.setProxy(QStringLiteral("127.0.0.1"), closedPort, type);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fetcher.fetch(url(QStringLiteral("/r"))), ErrorText);
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(m_server.connectionCount(), 0);
}

} // namespace
