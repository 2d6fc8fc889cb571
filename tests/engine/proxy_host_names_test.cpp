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

#include <optional>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QString ProxyEgress = QStringLiteral("127.0.0.2");
const QString ProxyName = QStringLiteral("localhost");

// Inside the namespace: the proxy's name must put an address where nothing listens
// before the one where the proxy does, or the tests below would pass whether or not
// every address is tried. The order is the system's (::1 comes first wherever the
// loopback interface has it); a system without it skips them.
void requireIPv6First()
{
    const QList<QHostAddress> addresses = QHostInfo::fromName(ProxyName).addresses();
    if (addresses.size() < 2 || addresses.constFirst() != QHostAddress(QHostAddress::LocalHostIPv6)
        || !addresses.contains(QHostAddress(QHostAddress::LocalHost))) {
        QStringList found;
        for (const QHostAddress &address : addresses)
            found.append(address.toString());
        GTEST_SKIP() << "localhost does not resolve to ::1 first and 127.0.0.1 after it here ("
                     << found.join(u' ').toStdString() << ")";
    }
}

class ProxyByName : public testing::Test
{
protected:
    // Outside the namespace the test runs there instead. Inside, the order of the proxy
    // name's addresses is checked and the proxy, when one is given, started. False when
    // the test body has nothing more to do in this process.
    bool readyInside(std::optional<ProxyProcess::Kind> proxy = std::nullopt)
    {
        if (!PrivateNamespace::inside()) {
            PrivateNamespace::runCurrentTestInside();
            return false;
        }
        requireIPv6First();
        if (!IsSkipped() && proxy)
            startProxy(*proxy);
        return !IsSkipped() && !HasFatalFailure();
    }

    // Starts a proxy of kind on 127.0.0.1 only; skips the test where it is not installed.
    void startProxy(ProxyProcess::Kind kind)
    {
        if (!ProxyProcess::available(kind))
            GTEST_SKIP() << ProxyProcess::programName(kind).toStdString() << " is not installed";
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = m_proxy.start(kind, ProxyEgress);
        ASSERT_TRUE(started) << m_proxy.errorString().toStdString();
    }

    ProxyProcess m_proxy;
};

TEST_F(ProxyByName, WhoisReachesASocksProxyOnTheSecondAddressOfItsName)
{
    if (!readyInside(ProxyProcess::Microsocks))
        return;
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
    if (!readyInside())
        return;
    WhoisClient client;
    client.setProxy(ProxyName, FakeWhoisServer::refusingPort());
    testing::internal::CaptureStderr();
    EXPECT_EQ(client.query(Loopback, QStringLiteral("x.com\r\n"), 43), QStringLiteral("Error!"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Couldn't get I/O for the connection to: 127.0.0.1\n"), std::string::npos) << errors;
}

TEST_F(ProxyByName, WebFiguresReachAnHttpProxyOnTheSecondAddressOfItsName)
{
    if (!readyInside(ProxyProcess::Tinyproxy))
        return;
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
