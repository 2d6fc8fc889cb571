// Proxies given by a host name with more than one address. In the private namespace
// localhost resolves to ::1 first and to 127.0.0.1 second, while the real proxies here
// listen on 127.0.0.1 only: the common set-up of a local proxy named localhost. Each
// request must reach the proxy on the address where it listens, and the service must
// see the connection come from the proxy's own egress address.
#include "FakeHttpServer.h"
#include "FakeWhoisServer.h"
#include "PageFetcher.h"
#include "PrivateNamespace.h"
#include "ProgramState.h"
#include "ProxyProcess.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"
#include "WhoisClient.h"

#include <QHostAddress>
#include <QHostInfo>

#include <gtest/gtest.h>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QString ProxyEgress = QStringLiteral("127.0.0.2");
const QString ProxyName = QStringLiteral("localhost");

// Inside the namespace: whether the proxy's name puts an address where nothing listens
// before the one where the proxy does. Without that order the tests below would pass
// whether or not every address is tried.
void expectIPv6First()
{
    const QList<QHostAddress> addresses = QHostInfo::fromName(ProxyName).addresses();
    ASSERT_TRUE(addresses.size() >= 2 && addresses.constFirst() == QHostAddress(QHostAddress::LocalHostIPv6)
        && addresses.contains(QHostAddress(QHostAddress::LocalHost)))
        << "localhost should resolve to ::1 first and to 127.0.0.1 after it here";
}

class ProxyByName : public testing::Test
{
protected:
    // Starts a proxy of kind on 127.0.0.1 only; false (and the test skipped) when the
    // proxy is not installed.
    bool startProxy(ProxyProcess::Kind kind)
    {
        if (!ProxyProcess::available(kind)) {
            m_missing = ProxyProcess::programName(kind) + QStringLiteral(" is not installed");
            return false;
        }
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = m_proxy.start(kind, ProxyEgress);
        EXPECT_TRUE(started) << m_proxy.errorString().toStdString();
        return started;
    }

    ProxyProcess m_proxy;
    QString m_missing;
};

TEST_F(ProxyByName, WhoisReachesASocksProxyOnTheSecondAddressOfItsName)
{
    if (!PrivateNamespace::inside()) {
        PrivateNamespace::runCurrentTestInside();
        return;
    }
    expectIPv6First();
    if (!startProxy(ProxyProcess::Microsocks)) {
        if (!m_missing.isEmpty())
            GTEST_SKIP() << m_missing.toStdString();
        return;
    }
    FakeWhoisServer service;
    service.send("Domain Name: EXAMPLE.COM\r\n");
    ASSERT_TRUE(service.start());

    // The client by itself.
    WhoisClient client;
    client.setProxy(ProxyName, m_proxy.port());
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.query(Loopback, QStringLiteral("domain example.com\r\n"), service.port()),
        QStringLiteral("Domain Name: EXAMPLE.COM\n"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Couldn't get I/O"), std::string::npos) << errors;

    // A scan row's lookup, with the proxy line as the user writes it.
    const ServiceEndpoints saved = ServiceEndpoints::current();
    ServiceEndpoints endpoints = saved;
    endpoints.comNetServer = Loopback;
    endpoints.whoisPort = service.port();
    ServiceEndpoints::setCurrent(endpoints);
    ProgramState state;
    state.useProxyWhois = true;
    state.proxies.setEntries({ProxyName + QStringLiteral(",%1,1,true").arg(m_proxy.port())});
    state.proxies.buildActiveProxyLists();
    WhoisChecker checker(state);
    EXPECT_EQ(checker.lookup(QStringLiteral("example.com")).status, QStringLiteral("Taken"));
    ServiceEndpoints::setCurrent(saved);

    EXPECT_EQ(service.peers(), (QStringList {ProxyEgress, ProxyEgress}));
}

// A name none of whose addresses takes the connection still fails as before.
TEST_F(ProxyByName, WhoisThroughAProxyNameWhereNothingListensFailsAsAnIoFailure)
{
    if (!PrivateNamespace::inside()) {
        PrivateNamespace::runCurrentTestInside();
        return;
    }
    expectIPv6First();
    WhoisClient client;
    client.setProxy(ProxyName, FakeWhoisServer::refusingPort());
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.query(Loopback, QStringLiteral("x.com\r\n"), 43), QStringLiteral("Error!"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Couldn't get I/O for the connection to: 127.0.0.1\n"), std::string::npos) << errors;
}

TEST_F(ProxyByName, WebFiguresReachAnHttpProxyOnTheSecondAddressOfItsName)
{
    if (!PrivateNamespace::inside()) {
        PrivateNamespace::runCurrentTestInside();
        return;
    }
    expectIPv6First();
    if (!startProxy(ProxyProcess::Tinyproxy)) {
        if (!m_missing.isEmpty())
            GTEST_SKIP() << m_missing.toStdString();
        return;
    }
    FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.setReply({.status = 200, .body = "carried\r\n"});

    PageFetcher fetcher;
    fetcher.setProxy(ProxyName, m_proxy.port(), 0);
    EXPECT_EQ(fetcher.fetch(server.base() + QStringLiteral("/figure")), QStringLiteral("carried"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().constFirst().peerAddress, ProxyEgress);
}

} // namespace
