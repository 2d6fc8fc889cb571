// Whois through a real SOCKS5 proxy from the system's packages. The proxy's outgoing
// connections leave from 127.0.0.2, so the whois service sees who carried the exchange
// (127.0.0.1 is a direct connection); the proxy's own log must name the exchange too.
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ProxyProcess.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"
#include "WhoisClient.h"

#include <gtest/gtest.h>

void PrintTo(ProxyProcess::Kind kind, std::ostream *os)
{
    *os << ProxyProcess::programName(kind).toStdString();
}

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QString ProxyEgress = QStringLiteral("127.0.0.2");

class WhoisThroughProxy : public testing::TestWithParam<ProxyProcess::Kind>
{
protected:
    void SetUp() override
    {
        if (!ProxyProcess::available(GetParam()))
            GTEST_SKIP() << ProxyProcess::programName(GetParam()).toStdString() << " is not installed";
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = m_proxy.start(GetParam(), ProxyEgress);
        ASSERT_TRUE(started) << m_proxy.errorString().toStdString();
        m_service.send("Domain Name: EXAMPLE.COM\r\n");
        ASSERT_TRUE(m_service.start());
    }

    // Whether the proxy's log names a connection to the whois service.
    bool logNamesService() const
    {
        const QString port = QString::number(m_service.port());
        const QString log = m_proxy.log();
        return log.contains(Loopback + u'.' + port) || log.contains(Loopback + u':' + port);
    }

    ProxyProcess m_proxy;
    FakeWhoisServer m_service;
};

TEST_P(WhoisThroughProxy, ClientExchangeGoesThroughTheProxy)
{
    WhoisClient client;
    client.setProxy(Loopback, m_proxy.port());
    EXPECT_EQ(client.query(Loopback, QStringLiteral("domain example.com\r\n"), m_service.port()),
        QStringLiteral("Domain Name: EXAMPLE.COM\n"));
    EXPECT_EQ(m_service.peers(), QStringList {ProxyEgress});
    EXPECT_EQ(m_service.lastReceived(), QByteArray("domain example.com\r\n"));
    EXPECT_TRUE(TestSupport::waitUntil([this] { return logNamesService(); }, 3000)) << m_proxy.log().toStdString();
}

// The names are resolved here first; the proxy is handed addresses, not names.
TEST_P(WhoisThroughProxy, NamesResolvedLocallyFirst)
{
    WhoisClient client;
    client.setProxy(QStringLiteral("localhost"), m_proxy.port());
    EXPECT_EQ(client.query(QStringLiteral("localhost"), QStringLiteral("domain example.com\r\n"), m_service.port()),
        QStringLiteral("Domain Name: EXAMPLE.COM\n"));
    EXPECT_EQ(m_service.peers(), QStringList {ProxyEgress});
    EXPECT_TRUE(TestSupport::waitUntil([this] { return logNamesService(); }, 3000)) << m_proxy.log().toStdString();
    EXPECT_FALSE(m_proxy.log().contains(QStringLiteral("localhost"))) << m_proxy.log().toStdString();
}

TEST_P(WhoisThroughProxy, CheckerDrawsItsProxyOnceForAllItsExchanges)
{
    const ServiceEndpoints saved = ServiceEndpoints::current();
    ServiceEndpoints endpoints = saved;
    endpoints.comNetServer = Loopback;
    endpoints.whoisPort = m_service.port();
    ServiceEndpoints::setCurrent(endpoints);

    ProgramState state;
    state.useProxyWhois = true;
    state.proxies.setEntries({QStringLiteral("127.0.0.1,%1,1,true").arg(m_proxy.port())});
    state.proxies.buildActiveProxyLists();
    WhoisChecker checker(state);
    state.proxies.setEntries({});
    state.proxies.buildActiveProxyLists(); // later changes of the list do not reach a built checker

    EXPECT_EQ(checker.lookup(QStringLiteral("example.com")).status, QStringLiteral("Taken"));
    EXPECT_EQ(checker.lookup(QStringLiteral("example.net")).status, QStringLiteral("Taken"));
    EXPECT_EQ(m_service.peers(), (QStringList {ProxyEgress, ProxyEgress}));
    ServiceEndpoints::setCurrent(saved);
}

TEST_P(WhoisThroughProxy, ProxyRefusingTheServiceIsAnIoFailure)
{
    WhoisClient client;
    client.setProxy(Loopback, m_proxy.port());
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        client.query(Loopback, QStringLiteral("x.com\r\n"), FakeWhoisServer::refusingPort()), QStringLiteral("Error!"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Couldn't get I/O for the connection to: 127.0.0.1"),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Socks5, WhoisThroughProxy, testing::Values(ProxyProcess::Danted, ProxyProcess::Microsocks),
    [](const testing::TestParamInfo<ProxyProcess::Kind> &info) {
        return ProxyProcess::programName(info.param).toStdString();
    });

// Whether a checker uses a proxy at all depends on the switch and the SOCKS list; none of
// these cases may reach a proxy (the one listed does not exist).
class WhoisProxyChoice : public testing::Test
{
protected:
    void SetUp() override
    {
        m_service.send("Domain Name: EXAMPLE.COM\r\n");
        ASSERT_TRUE(m_service.start());
        ServiceEndpoints endpoints = m_saved;
        endpoints.comNetServer = Loopback;
        endpoints.whoisPort = m_service.port();
        ServiceEndpoints::setCurrent(endpoints);
    }
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    QString lookupStatus(bool useProxy, const QStringList &entries)
    {
        ProgramState state;
        state.useProxyWhois = useProxy;
        state.proxies.setEntries(entries);
        state.proxies.buildActiveProxyLists();
        WhoisChecker checker(state);
        return checker.lookup(QStringLiteral("example.com")).status;
    }

    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeWhoisServer m_service;
    const QString m_socks = QStringLiteral("127.0.0.1,%1,1,true").arg(FakeWhoisServer::refusingPort());
};

TEST_F(WhoisProxyChoice, SwitchOffGoesDirectWhateverTheList)
{
    EXPECT_EQ(lookupStatus(false, {m_socks}), QStringLiteral("Taken"));
    EXPECT_EQ(m_service.peers(), QStringList {Loopback});
}

TEST_F(WhoisProxyChoice, NoEnabledSocksProxyGoesDirect)
{
    // HTTP proxies and a disabled SOCKS proxy are not for whois.
    const QString http = QStringLiteral("127.0.0.1,3128,0,true");
    const QString disabled = QStringLiteral("127.0.0.1,1080,1,false");
    EXPECT_EQ(lookupStatus(true, {}), QStringLiteral("Taken"));
    EXPECT_EQ(lookupStatus(true, {http, disabled}), QStringLiteral("Taken"));
    EXPECT_EQ(m_service.peers(), (QStringList {Loopback, Loopback}));
}

// A port that is not a decimal integer: the checker neither crashes nor quietly goes out
// without the proxy the user asked for; its queries fail and the entry is named.
TEST_F(WhoisProxyChoice, PortThatIsNotANumberFailsAndNamesTheEntry)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(lookupStatus(true, {QStringLiteral("127.0.0.1, 1080,1,true")}), QStringLiteral("?"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("127.0.0.1: 1080:1"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Error connecting to 127.0.0.1"), std::string::npos) << errors;
    EXPECT_EQ(m_service.connectionCount(), 0);
}

} // namespace
