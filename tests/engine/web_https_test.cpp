// The page fetcher against https services of the test's own (TLS ended in front of a
// scripted HTTP server, the certificate made at start and trusted for the test): which
// redirect chains across http and https are followed, that the chain as a whole stays
// bounded, and what an HTTP proxy hears when it opens a tunnel.
#include "FakeHttpServer.h"
#include "PageFetcher.h"
#include "ProxyProcess.h"
#include "TestSupport.h"
#include "TlsFront.h"
#include "WebTransfer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString ErrorText = QStringLiteral("Error!");

class HttpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_plain.start());
        ASSERT_TRUE(m_behindTls.start());
        ASSERT_TRUE(m_tls.start(m_behindTls.port())) << m_tls.errorString().toStdString();
        WebTransfer::setTrustedCertificates(m_tls.certificatePem());
    }
    void TearDown() override
    {
        WebTransfer::setTrustedCertificates({});
        PageFetcher::setTimeout(PageFetcher::DefaultTimeout);
    }

    // Both services answer alike; each request is counted where it arrived.
    void setHandler(const FakeHttpServer::Handler &handler)
    {
        m_plain.setHandler(handler);
        m_behindTls.setHandler(handler);
    }
    // "{http}" and "{https}" stand for the two services' bases, "{httpport}" and
    // "{tlsport}" for their ports.
    QByteArray expand(QByteArray text) const
    {
        return text.replace("{http}", m_plain.base().toLatin1())
            .replace("{https}", m_tls.base().toLatin1())
            .replace("{httpport}", QByteArray::number(m_plain.port()))
            .replace("{tlsport}", QByteArray::number(m_tls.port()));
    }
    // "/start" on the plain service leads to https, where every answer redirects again,
    // each after delayMs.
    void redirectForever(int delayMs)
    {
        setHandler([this, delayMs](const FakeHttpServer::Request &request) {
            const QByteArray next = request.target() == "/start" ? m_tls.base().toLatin1() + "/again" : "/again";
            return FakeHttpServer::Reply {.status = 302, .delayMs = delayMs, .headers = {{"Location", next}}};
        });
    }
    int allRequests() const { return m_plain.requestCount() + m_behindTls.requestCount(); }

    // Fetches and hands back the result with what went to the error stream.
    static QString fetch(const QString &url, std::string *report = nullptr)
    {
        ::testing::internal::CaptureStderr();
        const QString result = PageFetcher().fetch(url);
        const std::string text = ::testing::internal::GetCapturedStderr();
        if (report)
            *report = text;
        return result;
    }

    FakeHttpServer m_plain;
    FakeHttpServer m_behindTls;
    TlsFront m_tls;
};

TEST_F(HttpsTest, PageComesOverTls)
{
    m_behindTls.setReply({.status = 200, .body = "secret\n"});
    EXPECT_EQ(fetch(m_tls.base() + QStringLiteral("/page")), QStringLiteral("secret"));
    ASSERT_EQ(m_behindTls.requestCount(), 1);
    EXPECT_EQ(m_behindTls.requests().constFirst().requestLine, "GET /page HTTP/1.1");
}

// ---- which redirect chains are followed ----

// Hop i is asked for at "/h<i>" and redirects to locations[i]; the hop past the last
// location answers. Once a hop has been https, a redirect that leaves https is refused
// before anything of the next hop goes out.
struct ChainCase
{
    const char *name;
    QByteArray start;
    QList<QByteArray> locations;
    bool arrives;
    int plainConnections; // hops served by the plain service
    int tlsConnections; // hops served over TLS

    // The row name, so test listings stay readable.
    friend void PrintTo(const ChainCase &c, std::ostream *os) { *os << c.name; }
};

class RedirectChain : public HttpsTest, public ::testing::WithParamInterface<ChainCase>
{ };

TEST_P(RedirectChain, LeavesHttpsNever)
{
    QList<QByteArray> locations;
    for (const QByteArray &location : GetParam().locations)
        locations.append(expand(location));
    setHandler([locations](const FakeHttpServer::Request &request) {
        const int hop = request.target().mid(2).toInt();
        if (hop < locations.size())
            return FakeHttpServer::Reply {.status = 302, .body = "moved", .headers = {{"Location", locations[hop]}}};
        return FakeHttpServer::Reply {.status = 200, .body = "arrived\n"};
    });

    std::string report;
    const QString result = fetch(QString::fromLatin1(expand(GetParam().start)), &report);
    if (GetParam().arrives) {
        EXPECT_EQ(result, QStringLiteral("arrived")) << report;
    } else {
        EXPECT_EQ(result, ErrorText);
        EXPECT_FALSE(report.empty());
    }
    EXPECT_EQ(m_plain.connectionCount(), GetParam().plainConnections);
    EXPECT_EQ(m_tls.connectionCount(), GetParam().tlsConnections);
    EXPECT_EQ(allRequests(), GetParam().plainConnections + GetParam().tlsConnections);
}

INSTANTIATE_TEST_SUITE_P(Chains, RedirectChain,
    ::testing::Values(ChainCase {"HttpToHttps", "{http}/h0", {"{https}/h1"}, true, 1, 1},
        ChainCase {"HttpsOnHttps", "{https}/h0", {"{https}/h1", "{https}/h2"}, true, 0, 3},
        ChainCase {"HttpsRelativeStays", "{https}/h0", {"/h1"}, true, 0, 2},
        ChainCase {"HttpsSchemeRelativeStays", "{http}/h0", {"{https}/h1", "//127.0.0.1:{tlsport}/h2"}, true, 1, 2},
        ChainCase {"HttpsToHttp", "{https}/h0", {"{http}/h1"}, false, 0, 1},
        ChainCase {"HttpToHttpsToHttp", "{http}/h0", {"{https}/h1", "{http}/h2"}, false, 1, 1},
        ChainCase {"HttpsToCapitalHttp", "{http}/h0", {"{https}/h1", "HTTP://127.0.0.1:{httpport}/h2"}, false, 1, 1},
        ChainCase {"HttpsToHttpLate", "{http}/h0", {"{http}/h1", "{https}/h2", "/h3", "{http}/h4"}, false, 2, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the rule holds however a redirect is spelled ----

// The answer over https redirects; its status line and the headers before its Location
// are spelled in ways that clients read differently. Where it leads is decided by the
// transfer library's own reading of the answer, the one it would follow.
struct SpellingCase
{
    const char *name;
    QByteArray statusLine;
    QList<FakeHttpServer::Header> beforeLocation;

    // The row name, so test listings stay readable.
    friend void PrintTo(const SpellingCase &c, std::ostream *os) { *os << c.name; }
};

class RedirectSpelling : public HttpsTest, public ::testing::WithParamInterface<SpellingCase>
{
protected:
    // "/h0" on plain http leads to "/h1" over https, which answers as the row spells it
    // and points to next; "/h2" is the page.
    void chainTo(const QByteArray &next)
    {
        const SpellingCase spelling = GetParam();
        const QByteArray tls = m_tls.base().toLatin1();
        setHandler([spelling, tls, next](const FakeHttpServer::Request &request) {
            if (request.target() == "/h0")
                return FakeHttpServer::Reply {.status = 302, .headers = {{"Location", tls + "/h1"}}};
            if (request.target() != "/h1")
                return FakeHttpServer::Reply {.status = 200, .body = "arrived\n"};
            FakeHttpServer::Reply reply {.body = "the redirect's own body",
                .headers = spelling.beforeLocation,
                .statusLine = spelling.statusLine};
            reply.headers.append({"Location", next});
            return reply;
        });
    }
};

TEST_P(RedirectSpelling, NeverLeadsFromHttpsToHttp)
{
    chainTo(m_plain.base().toLatin1() + "/h2");
    std::string report;
    EXPECT_EQ(fetch(m_plain.base() + QStringLiteral("/h0"), &report), ErrorText);
    EXPECT_NE(report.find("from https"), std::string::npos) << report;
    EXPECT_EQ(m_plain.connectionCount(), 1) << "nothing went out to the plain http hop after https";
    EXPECT_EQ(m_tls.connectionCount(), 1);
}

TEST_P(RedirectSpelling, IsFollowedOnHttps)
{
    chainTo(m_tls.base().toLatin1() + "/h2");
    std::string report;
    EXPECT_EQ(fetch(m_plain.base() + QStringLiteral("/h0"), &report), QStringLiteral("arrived")) << report;
    EXPECT_EQ(m_plain.connectionCount(), 1);
    EXPECT_EQ(m_tls.connectionCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Spellings, RedirectSpelling,
    ::testing::Values(SpellingCase {"Found", "HTTP/1.1 302 Found", {}},
        SpellingCase {"MovedPermanently", "HTTP/1.1 301 Moved Permanently", {}},
        SpellingCase {"SeeOther", "HTTP/1.1 303 See Other", {}},
        SpellingCase {"TemporaryRedirect", "HTTP/1.1 307 Temporary Redirect", {}},
        SpellingCase {"PermanentRedirect", "HTTP/1.1 308 Permanent Redirect", {}},
        SpellingCase {"HttpOneZero", "HTTP/1.0 302 Found", {}}, SpellingCase {"NoReason", "HTTP/1.1 302", {}},
        SpellingCase {"TwoBlanks", "HTTP/1.1  302 Found", {}}, SpellingCase {"BlankAndTab", "HTTP/1.1 \t302 Found", {}},
        SpellingCase {"BlankAndCr", "HTTP/1.1 \r302 Found", {}},
        SpellingCase {"StatusLikeHeader", "HTTP/1.1 302 Found", {{"HTTP/x", "200"}}},
        SpellingCase {"TwoBlanksAndStatusLikeHeader", "HTTP/1.1  302 Found", {{"HTTP/1.1", "200 OK"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the chain as a whole stays bounded ----

TEST_F(HttpsTest, HopLimitCountsTheWholeChain)
{
    redirectForever(0);
    std::string report;
    EXPECT_EQ(fetch(m_plain.base() + QStringLiteral("/start"), &report), ErrorText);
    EXPECT_NE(report.find("redirect"), std::string::npos) << report;
    // The first request and fifty redirects followed, over both services together.
    EXPECT_EQ(m_plain.requestCount(), 1);
    EXPECT_EQ(allRequests(), 51);
}

TEST_F(HttpsTest, HeaderBudgetCountsTheWholeChain)
{
    // 20 KiB of headers an answer, from http on to https: three answers stay within the
    // 64 KiB, four pass it.
    const QByteArray filler(20 * 1024, 'h');
    const auto chainOf = [this, filler](int answers) {
        return [this, filler, answers](const FakeHttpServer::Request &request) {
            const int hop = request.target().mid(2).toInt();
            if (hop + 1 >= answers)
                return FakeHttpServer::Reply {.status = 200, .body = "arrived\n", .headers = {{"X-Filler", filler}}};
            const QByteArray next = hop == 0 ? m_tls.base().toLatin1() + "/h1" : "/h" + QByteArray::number(hop + 1);
            return FakeHttpServer::Reply {.status = 302, .headers = {{"X-Filler", filler}, {"Location", next}}};
        };
    };
    setHandler(chainOf(3));
    EXPECT_EQ(fetch(m_plain.base() + QStringLiteral("/h0")), QStringLiteral("arrived"));

    setHandler(chainOf(4));
    std::string report;
    EXPECT_EQ(fetch(m_plain.base() + QStringLiteral("/h0"), &report), ErrorText);
    EXPECT_NE(report.find("headers passed"), std::string::npos) << report;
}

TEST_F(HttpsTest, OneDeadlineForTheWholeChain)
{
    // Each hop alone is well within the bound; the chain is not.
    PageFetcher::setTimeout(1500ms);
    redirectForever(400);
    QElapsedTimer clock;
    clock.start();
    std::string report;
    EXPECT_EQ(fetch(m_plain.base() + QStringLiteral("/start"), &report), ErrorText);
    EXPECT_NE(report.find("1500 ms"), std::string::npos) << report;
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_LE(allRequests(), 5);
}

// ---- the tunnel through an HTTP proxy ----

TEST_F(HttpsTest, TunnelRequestCarriesOnlyHost)
{
    // A plain server standing in as the proxy records the CONNECT and refuses it.
    FakeHttpServer proxy;
    ASSERT_TRUE(proxy.start());
    proxy.setReply({.status = 403, .body = "no"});

    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), proxy.port(), 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetcher.fetch(m_tls.base() + QStringLiteral("/t")), ErrorText);
    ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(proxy.requestCount(), 1);
    const FakeHttpServer::Request request = proxy.requests().constFirst();
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_tls.port());
    EXPECT_EQ(request.requestLine, "CONNECT " + authority + " HTTP/1.1");
    QList<QByteArray> names;
    for (const FakeHttpServer::Header &header : request.headers)
        names.append(header.first);
    EXPECT_EQ(names, QList<QByteArray> {"Host"});
    EXPECT_EQ(m_tls.connectionCount(), 0);
}

TEST_F(HttpsTest, PageComesThroughARealProxyTunnel)
{
    if (!ProxyProcess::available(ProxyProcess::Tinyproxy))
        GTEST_SKIP() << "needs tinyproxy";
    ProxyProcess proxy;
    ASSERT_TRUE(proxy.start(ProxyProcess::Tinyproxy)) << proxy.errorString().toStdString();
    m_behindTls.setReply({.status = 200, .body = "tunnelled\n"});

    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), proxy.port(), 0);
    EXPECT_EQ(fetcher.fetch(m_tls.base() + QStringLiteral("/t")), QStringLiteral("tunnelled"));
    EXPECT_EQ(m_tls.connectionCount(), 1);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return proxy.log().contains(QLatin1String("CONNECT")); }, 3000))
        << proxy.log().toStdString();
}

TEST_F(HttpsTest, RedirectChainGoesThroughARealProxyHopByHop)
{
    if (!ProxyProcess::available(ProxyProcess::Tinyproxy))
        GTEST_SKIP() << "needs tinyproxy";
    ProxyProcess proxy;
    ASSERT_TRUE(proxy.start(ProxyProcess::Tinyproxy)) << proxy.errorString().toStdString();
    // From plain http to https, on over https, and then either to the page over https or
    // back down to plain http.
    const auto chain = [this](const QByteArray &last) {
        const QByteArray tls = m_tls.base().toLatin1();
        setHandler([tls, last](const FakeHttpServer::Request &request) {
            if (request.target() == "/h0")
                return FakeHttpServer::Reply {.status = 302, .headers = {{"Location", tls + "/h1"}}};
            if (request.target() == "/h1")
                return FakeHttpServer::Reply {.status = 302, .headers = {{"Location", last}}};
            return FakeHttpServer::Reply {.status = 200, .body = "arrived\n"};
        });
    };
    const auto fetchThroughProxy = [&proxy](const QString &url) {
        PageFetcher fetcher;
        fetcher.setProxy(QStringLiteral("127.0.0.1"), proxy.port(), 0);
        ::testing::internal::CaptureStderr();
        const QString result = fetcher.fetch(url);
        ::testing::internal::GetCapturedStderr();
        return result;
    };

    chain("/h2");
    EXPECT_EQ(fetchThroughProxy(m_plain.base() + QStringLiteral("/h0")), QStringLiteral("arrived"));
    EXPECT_EQ(m_plain.requestCount(), 1);
    EXPECT_EQ(m_behindTls.requestCount(), 2);
    EXPECT_EQ(m_tls.connectionCount(), 2) << "a tunnel of its own for each https hop";
    EXPECT_TRUE(TestSupport::waitUntil([&] { return proxy.log().contains(QLatin1String("CONNECT")); }, 3000))
        << proxy.log().toStdString();

    chain(m_plain.base().toLatin1() + "/h2");
    EXPECT_EQ(fetchThroughProxy(m_plain.base() + QStringLiteral("/h0")), ErrorText);
    EXPECT_EQ(m_plain.requestCount(), 2) << "only the first hop went to plain http";
    EXPECT_EQ(m_behindTls.requestCount(), 3);
}

} // namespace
