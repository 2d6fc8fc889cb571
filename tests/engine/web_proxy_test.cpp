// Web requests through real proxies started on loopback (tinyproxy for HTTP, dante and
// microsocks for SOCKS5). Each proxy leaves from its own loopback source address, so
// the test server sees which one carried a request (127.0.0.1 means direct), and the
// proxy's own log shows that it did.
#include "AlexaLinksFetcher.h"
#include "AlexaRankFetcher.h"
#include "FakeHttpServer.h"
#include "GoogleLinksFetcher.h"
#include "PageFetcher.h"
#include "PageRankQuery.h"
#include "PrivateNamespace.h"
#include "ProgramState.h"
#include "ProxyProcess.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "YahooLinksFetcher.h"

#include <QSet>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

const QString Direct = QStringLiteral("127.0.0.1");
const QString HttpEgress = QStringLiteral("127.0.0.2");
const QString SocksEgress = QStringLiteral("127.0.0.3");

// ---- the fetcher itself through each kind of proxy ----

struct ProxyCase
{
    const char *name;
    ProxyProcess::Kind kind;
    int type; // as given to setProxy
    const char *proof; // what the proxy's log holds for a carried request

    // The row name, so test listings stay readable.
    friend void PrintTo(const ProxyCase &c, std::ostream *os) { *os << c.name; }
};

class FetchThroughProxy : public ::testing::TestWithParam<ProxyCase>
{
protected:
    void SetUp() override
    {
        if (!ProxyProcess::available(GetParam().kind))
            GTEST_SKIP() << ProxyProcess::programName(GetParam().kind).toStdString() << " is not installed";
        ASSERT_TRUE(m_proxy.start(GetParam().kind, Egress)) << m_proxy.errorString().toStdString();
        ASSERT_TRUE(m_server.start());
        m_server.setReply({.status = 200, .body = "carried\r\n"});
    }

    // The egress for this fixture is kept apart from HttpEgress and SocksEgress used by
    // FigureProxies.
    const QString Egress = QStringLiteral("127.0.0.4");
    ProxyProcess m_proxy;
    FakeHttpServer m_server;
};

TEST_P(FetchThroughProxy, RequestArrivesFromTheProxyWithOneUserAgent)
{
    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), m_proxy.port(), GetParam().type);
    EXPECT_EQ(fetcher.fetch(m_server.base() + QStringLiteral("/via?x=1")), QStringLiteral("carried"));

    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpServer::Request request = m_server.requests().constFirst();
    EXPECT_EQ(request.peerAddress, Egress);
    EXPECT_EQ(request.target(), "/via?x=1");
    // Matching ignores case, so a second identity header spelled differently would still make the
    // count 2 and fail.
    EXPECT_EQ(request.headerValues("USER-AGENT", Qt::CaseInsensitive).size(), 1);
    // Host and the identity; besides them only what the proxy adds of its own (tinyproxy:
    // "Connection: close" and "Via").
    QList<QByteArray> names;
    // Connection and Via are dropped because tinyproxy adds them; what remains must be exactly
    // Host followed by USER-AGENT, in that order, with nothing else sent by the fetcher.
    for (const FakeHttpServer::Header &header : request.headers) {
        if (header.first != "Connection" && header.first != "Via")
            names.append(header.first);
    }
    EXPECT_EQ(names, (QList<QByteArray> {"Host", "USER-AGENT"}));
    // The log is polled for up to 3000 ms rather than read once, so a log line the proxy writes
    // after the reply has arrived still counts.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_proxy.log().contains(QLatin1String(GetParam().proof)); }, 3000))
        << m_proxy.log().toStdString();
}

TEST_P(FetchThroughProxy, EveryHopOfARedirectGoesThroughTheProxy)
{
    // Only /from redirects, with a relative Location; every other target, including the redirected
    // /to?y=2, gets the 200 answer, so the fetch ends after two hops.
    m_server.setHandler([](const FakeHttpServer::Request &request) {
        if (request.target() == "/from")
            return FakeHttpServer::Reply {.status = 302, .body = "moved", .headers = {{"Location", "/to?y=2"}}};
        return FakeHttpServer::Reply {.status = 200, .body = "carried\r\n"};
    });
    PageFetcher fetcher;
    fetcher.setProxy(QStringLiteral("127.0.0.1"), m_proxy.port(), GetParam().type);
    EXPECT_EQ(fetcher.fetch(m_server.base() + QStringLiteral("/from")), QStringLiteral("carried"));

    const QList<FakeHttpServer::Request> requests = m_server.requests();
    // Two requests means the redirect was followed exactly once; the loop then checks that the
    // second hop, too, came from Egress and not directly.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).target(), "/to?y=2");
    for (const FakeHttpServer::Request &request : requests)
        EXPECT_EQ(request.peerAddress, Egress) << request.requestLine.constData();
}

// Type 0 and type 2 both go to tinyproxy, so both must mean an HTTP proxy, and type 1 goes to the
// two SOCKS5 daemons. Each proof is the mark that proxy writes for a carried request: tinyproxy
// logs the absolute-form GET, dante a tcp/connect line, and microsocks "connected to".
INSTANTIATE_TEST_SUITE_P(Proxies, FetchThroughProxy,
    ::testing::Values(ProxyCase {"TinyproxyTypeZero", ProxyProcess::Tinyproxy, 0, "GET http://127.0.0.1:"},
        ProxyCase {"TinyproxyTypeTwo", ProxyProcess::Tinyproxy, 2, "GET http://127.0.0.1:"},
        ProxyCase {"Dante", ProxyProcess::Danted, 1, "tcp/connect"},
        ProxyCase {"Microsocks", ProxyProcess::Microsocks, 1, "connected to"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a proxy given by name is tried on every address the name has ----

// Inside a private network namespace (the test runs itself again there, as root) this
// name resolves to ::1 first and then to 127.0.0.1, where alone the proxy listens: the
// request must go on to the second address after the first one refuses.
const char *const DualName = "dual-stack-proxy.test";

// The addresses name resolves to, in the order the system gives them.
QStringList addressesOf(const char *name)
{
    // Only the socket type is set, so each address comes back once rather than once per protocol.
    // The family stays zero, so IPv6 and IPv4 results both appear. When the lookup fails, the list
    // is empty.
    QStringList addresses;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        // Any entry that is not AF_INET6 is read as IPv4.
        const void *raw = a->ai_family == AF_INET6
            ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr)
            : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr);
        inet_ntop(a->ai_family, raw, text, sizeof text);
        addresses.append(QString::fromLatin1(text));
    }
    freeaddrinfo(found);
    return addresses;
}

// Outside the private namespace, SetUp starts nothing, because that run only relaunches the test.
// The proxy and server are started only in the relaunched run inside.
class ProxyGivenByName : public FetchThroughProxy
{
protected:
    void SetUp() override
    {
        if (PrivateNamespace::inside())
            FetchThroughProxy::SetUp();
    }
};

TEST_P(ProxyGivenByName, IsTriedOnEveryAddressOfTheName)
{
    if (!PrivateNamespace::inside()) {
        const QString name = QString::fromLatin1(DualName);
        // Each pair binds DualName to one address, given in the order the name should resolve: ::1
        // first, then 127.0.0.1.
        PrivateNamespace::runCurrentTestInside({name + QStringLiteral("=::1"), name + QStringLiteral("=127.0.0.1")});
        // The outer run ends here; the relaunched run does the checks.
        return;
    }
    // The name's first address refuses (nothing listens on ::1); the second one is the proxy's.
    ASSERT_EQ(addressesOf(DualName), (QStringList {QStringLiteral("::1"), QStringLiteral("127.0.0.1")}));

    PageFetcher fetcher;
    fetcher.setProxy(QString::fromLatin1(DualName), m_proxy.port(), GetParam().type);
    EXPECT_EQ(fetcher.fetch(m_server.base() + QStringLiteral("/by-name")), QStringLiteral("carried"));
    ASSERT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(m_server.requests().constFirst().peerAddress, Egress);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_proxy.log().contains(QLatin1String(GetParam().proof)); }, 3000))
        << m_proxy.log().toStdString();
}

// Only type 0 is listed for tinyproxy here; the type-2 spelling is covered by FetchThroughProxy.
INSTANTIATE_TEST_SUITE_P(Proxies, ProxyGivenByName,
    ::testing::Values(ProxyCase {"Tinyproxy", ProxyProcess::Tinyproxy, 0, "GET http://127.0.0.1:"},
        ProxyCase {"Dante", ProxyProcess::Danted, 1, "tcp/connect"},
        ProxyCase {"Microsocks", ProxyProcess::Microsocks, 1, "connected to"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- each figure draws its proxy by its own switch ----

enum class Figure { PageRank, AlexaRank, AlexaLinks, YahooLinks, GoogleLinks };

// Each figure gets one row: the ProgramState member that switches its proxy on, a call that runs
// it against the current endpoints, the body the fake service answers with, and the value the
// figure must parse out of that body.
struct FigureInfo
{
    const char *name;
    // The switch is a pointer to a member, so a test can set it on any ProgramState, for example
    // m_state.*proxySwitch = true.
    std::atomic<bool> ProgramState::*proxySwitch;
    std::function<QString(ProgramState &)> run;
    QByteArray answer;
    QString value;
};

// Each answer is shaped for its figure's parser. For example, "Rank_1:1:6\n" must yield "6", and
// "Inlinks (1,500)" must yield "1,500", with the comma kept.
FigureInfo infoOf(Figure figure)
{
    const QString domain = QStringLiteral("example.com");
    switch (figure) {
    case Figure::PageRank:
        return {"PageRank", &ProgramState::useProxyGooglePr,
            [domain](ProgramState &s) { return PageRankQuery(s).getPageRank(domain); }, "Rank_1:1:6\n",
            QStringLiteral("6")};
    case Figure::AlexaRank:
        return {"AlexaRank", &ProgramState::useProxyAlexaRank,
            [domain](ProgramState &s) { return AlexaRankFetcher(s).getRank(domain); },
            R"(<POPULARITY URL="example.com/" TEXT="321"/>)", QStringLiteral("321")};
    case Figure::AlexaLinks:
        return {"AlexaLinks", &ProgramState::useProxyAlexaBl,
            [domain](ProgramState &s) { return AlexaLinksFetcher(s).getLinks(domain); }, R"(<LINKSIN NUM="44"/>)",
            QStringLiteral("44")};
    case Figure::YahooLinks:
        return {"YahooLinks", &ProgramState::useProxyYahooBl,
            [domain](ProgramState &s) { return YahooLinksFetcher(s).getLinks(domain); }, "Inlinks (1,500)",
            QStringLiteral("1,500")};
    case Figure::GoogleLinks:
        return {"GoogleLinks", &ProgramState::useProxyGoogleBl,
            [domain](ProgramState &s) { return GoogleLinksFetcher(s).getLinks(domain); },
            " of about <b>2,000</b> linking to", QStringLiteral("2,000")};
    }
    return {};
}

const Figure AllFigures[]
    = {Figure::PageRank, Figure::AlexaRank, Figure::AlexaLinks, Figure::YahooLinks, Figure::GoogleLinks};

// One tinyproxy and one dante for the whole suite; one service for all figures.
class FigureProxies : public ::testing::Test
{
protected:
    // A proxy that is not installed is left unstarted, and SetUp skips the test. A start that
    // fails is kept in s_error for SetUp to report. If both fail, only dante's error remains.
    static void SetUpTestSuite()
    {
        if (ProxyProcess::available(ProxyProcess::Tinyproxy) && !s_http.start(ProxyProcess::Tinyproxy, HttpEgress))
            s_error = s_http.errorString();
        if (ProxyProcess::available(ProxyProcess::Danted) && !s_socks.start(ProxyProcess::Danted, SocksEgress))
            s_error = s_socks.errorString();
    }
    static void TearDownTestSuite()
    {
        s_http.stop();
        s_socks.stop();
    }

    void SetUp() override
    {
        if (!ProxyProcess::available(ProxyProcess::Tinyproxy) || !ProxyProcess::available(ProxyProcess::Danted))
            GTEST_SKIP() << "needs tinyproxy and danted";
        ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString();
        ASSERT_TRUE(m_server.start());
        // The saved endpoints are copied, and only the four service bases are pointed at the fake
        // server; TearDown puts the saved set back.
        ServiceEndpoints endpoints = m_saved;
        endpoints.pageRankBase = endpoints.alexaBase = endpoints.yahooBase = endpoints.googleBase = m_server.base();
        ServiceEndpoints::setCurrent(endpoints);
    }
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    static QString httpLine(bool enabled = true)
    {
        return QStringLiteral("127.0.0.1,") + QString::number(s_http.port()) + QStringLiteral(",0,")
            + (enabled ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // Same layout with type 1, so this line names the SOCKS5 proxy.
    static QString socksLine()
    {
        return QStringLiteral("127.0.0.1,") + QString::number(s_socks.port()) + QStringLiteral(",1,true");
    }
    // The entries are set first, and the active lists are built from them after.
    void useProxies(const QStringList &lines)
    {
        m_state.proxies.setEntries(lines);
        m_state.proxies.buildActiveProxyLists();
    }
    // Runs one figure against an answer scripted for it; the source of its one request.
    QString peerOf(const FigureInfo &figure, QString *value = nullptr)
    {
        m_server.setReply({.status = 200, .body = figure.answer});
        const int before = m_server.requestCount();
        const QString result = figure.run(m_state);
        if (value)
            *value = result;
        if (m_server.requestCount() != before + 1)
            return QStringLiteral("<%1 requests>").arg(m_server.requestCount() - before);
        return m_server.requests().constLast().peerAddress;
    }

    // These are shared by every test of the suite and started only once, in SetUpTestSuite.
    static inline ProxyProcess s_http;
    static inline ProxyProcess s_socks;
    static inline QString s_error;
    // This is captured when the fixture is built, before SetUp replaces the current endpoints.
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeHttpServer m_server;
    ProgramState m_state;
};

TEST_F(FigureProxies, EachFigureGoesThroughTheDrawnProxyOnlyWhenItsOwnSwitchIsOn)
{
    useProxies({httpLine()});
    for (const Figure f : AllFigures) {
        const FigureInfo figure = infoOf(f);
        SCOPED_TRACE(figure.name);

        // Every other figure's switch on, this one's off: direct.
        for (const Figure other : AllFigures)
            (m_state.*(infoOf(other).proxySwitch)) = other != f;
        QString value;
        EXPECT_EQ(peerOf(figure, &value), Direct);
        EXPECT_EQ(value, figure.value);

        // Only this one's switch on: through the proxy, same figure.
        for (const Figure other : AllFigures)
            (m_state.*(infoOf(other).proxySwitch)) = other == f;
        EXPECT_EQ(peerOf(figure, &value), HttpEgress);
        EXPECT_EQ(value, figure.value);
    }
    // After the loop, tinyproxy's log must show absolute-form requests for two of the figures'
    // service paths.
    EXPECT_TRUE(s_http.log().contains(QStringLiteral("GET ") + m_server.base() + QStringLiteral("/tbr?")));
    EXPECT_TRUE(s_http.log().contains(QStringLiteral("GET ") + m_server.base() + QStringLiteral("/search?p=www.")));
}

TEST_F(FigureProxies, SwitchOnWithoutAnEnabledProxyGoesDirect)
{
    // Two cases: no proxy lines at all, and one line whose enabled field is false. Either way, a
    // switched-on figure must fall back to a direct request.
    const QList<QStringList> lists {{}, {httpLine(false)}};
    for (const QStringList &lines : lists) {
        useProxies(lines);
        for (const Figure f : AllFigures) {
            const FigureInfo figure = infoOf(f);
            SCOPED_TRACE(figure.name);
            m_state.*(figure.proxySwitch) = true;
            QString value;
            EXPECT_EQ(peerOf(figure, &value), Direct);
            EXPECT_EQ(value, figure.value);
        }
    }
}

TEST_F(FigureProxies, TypeOneInTheListMeansSocks)
{
    useProxies({socksLine()});
    for (const Figure f : AllFigures) {
        const FigureInfo figure = infoOf(f);
        SCOPED_TRACE(figure.name);
        m_state.*(figure.proxySwitch) = true;
        QString value;
        EXPECT_EQ(peerOf(figure, &value), SocksEgress);
        EXPECT_EQ(value, figure.value);
    }
}

// The loop stops as soon as both egress addresses have been seen, or after 40 runs. Seeing both
// shows that one drawn proxy is not reused for every request.
TEST_F(FigureProxies, ProxyIsDrawnAnewForEveryRequest)
{
    useProxies({httpLine(), socksLine()});
    m_state.useProxyAlexaRank = true;
    const FigureInfo figure = infoOf(Figure::AlexaRank);
    QSet<QString> peers;
    for (int i = 0; i < 40 && peers.size() < 2; ++i)
        peers.insert(peerOf(figure));
    EXPECT_EQ(peers, (QSet<QString> {HttpEgress, SocksEgress}));
}

struct BadSpecCase
{
    const char *name;
    QString line; // a proxy line whose spec cannot be read as host, port and type

    // The row name, so test listings stay readable.
    friend void PrintTo(const BadSpecCase &c, std::ostream *os) { *os << c.name; }
};

// This combines the FigureProxies fixture, with its proxies and fake service, with a BadSpecCase
// parameter.
class UnreadableProxy : public FigureProxies, public ::testing::WithParamInterface<BadSpecCase>
{ };

TEST_P(UnreadableProxy, CountsAsAFailedRequestAndSendsNothing)
{
    useProxies({GetParam().line});
    // The expected results follow the order of AllFigures: "-" for the first four figures, and "?"
    // for GoogleLinks.
    const QString expected[]
        = {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("?")};
    int i = 0;
    for (const Figure f : AllFigures) {
        const FigureInfo figure = infoOf(f);
        SCOPED_TRACE(figure.name);
        m_state.*(figure.proxySwitch) = true;
        m_server.setReply({.status = 200, .body = figure.answer});
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(figure.run(m_state), expected[i++]);
        // Each figure must report the bad line on stderr with a message containing "decimal".
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("decimal"), std::string::npos);
    }
    // Not one connection reached the service, so an unreadable proxy does not fall back to a
    // direct request.
    EXPECT_EQ(m_server.connectionCount(), 0);
}

// Each line fails on one field: a port that is not a number, a type that is not a number, a host
// given as "::1", or an empty type.
INSTANTIATE_TEST_SUITE_P(Lines, UnreadableProxy,
    ::testing::Values(BadSpecCase {"PortNotANumber", QStringLiteral("127.0.0.1,http,0,true")},
        BadSpecCase {"TypeNotANumber", QStringLiteral("127.0.0.1,3128,x,true")},
        BadSpecCase {"ColonInHost", QStringLiteral("::1,3128,0,true")},
        BadSpecCase {"EmptyType", QStringLiteral("127.0.0.1,3128,,true")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
