// Whois against hostile services of our own on loopback: a registry that resets the
// connection in the middle of its answer (next to one that closes normally after the
// same bytes), and SOCKS5 proxies that accept and then stall. None of them may hang an
// exchange or pass for an answer.
#include "DomainCheckTask.h"
#include "DomainTableModel.h"
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ScanTestSupport.h"
#include "ServiceEndpoints.h"
#include "StallingSocksProxy.h"
#include "TestSupport.h"
#include "WhoisChecker.h"
#include "WhoisClient.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QByteArray PartialAnswer = "Domain Name: EXAMPLE.COM\r\n   Registrar: REGISTRAR OF EXAMPLE\r\n";

// The error stream's lines while the code under test runs.
QStringList errorLines(const std::function<void()> &run)
{
    testing::internal::CaptureStderr();
    run();
    return QString::fromLocal8Bit(testing::internal::GetCapturedStderr()).split(u'\n', Qt::SkipEmptyParts);
}

ServiceEndpoints registriesAt(quint16 port)
{
    ServiceEndpoints endpoints = ServiceEndpoints::current();
    for (QString *host : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer, &endpoints.orgServer,
             &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
        *host = Loopback;
    endpoints.whoisPort = port;
    return endpoints;
}

// The same bytes, then either a normal close (FIN) or a reset (RST). Only the close ends
// the answer; a reset is a read failure and the bytes read before it are dropped.
struct EndCase
{
    const char *name;
    bool reset;
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisAnswerEnd : public testing::TestWithParam<EndCase>
{
protected:
    void SetUp() override
    {
        m_server.send(PartialAnswer);
        if (GetParam().reset)
            m_server.reset();
        ASSERT_TRUE(m_server.start()) << m_server.errorString().toStdString();
    }

    FakeWhoisServer m_server;
};

TEST_P(WhoisAnswerEnd, OnlyANormalCloseEndsTheAnswer)
{
    WhoisClient client;
    QString result;
    const QStringList errors = errorLines(
        [&] { result = client.query(Loopback, QStringLiteral("domain example.com\r\n"), m_server.port()); });
    if (GetParam().reset) {
        EXPECT_TRUE(result.startsWith(QStringLiteral("Error! ConnectionResetError: "))) << result.toStdString();
        EXPECT_FALSE(result.contains(QStringLiteral("EXAMPLE"))) << result.toStdString();
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_EQ(errors.constFirst(), QStringLiteral("Error reading socket "));
    } else {
        EXPECT_EQ(result, QStringLiteral("Domain Name: EXAMPLE.COM\n   Registrar: REGISTRAR OF EXAMPLE\n"));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    }
}

TEST_P(WhoisAnswerEnd, LookupShowsAResetAsAFailedQuery)
{
    const ServiceEndpoints saved = ServiceEndpoints::current();
    ServiceEndpoints::setCurrent(registriesAt(m_server.port()));
    ProgramState state;
    WhoisChecker checker(state);
    WhoisResult result;
    errorLines([&] { result = checker.lookup(QStringLiteral("example.com")); });
    ServiceEndpoints::setCurrent(saved);

    const QString domain = QStringLiteral("example.com");
    if (GetParam().reset) {
        EXPECT_EQ(result.texts(), WhoisResult::filled(domain, QStringLiteral("?")).texts());
    } else {
        EXPECT_EQ(result.status, QStringLiteral("Taken"));
        EXPECT_EQ(result.registrar, QStringLiteral("REGISTRAR OF EXAMPLE"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, WhoisAnswerEnd, testing::Values(EndCase {"Reset", true}, EndCase {"NormalClose", false}),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// A SOCKS5 proxy that accepts and then never answers the greeting, or answers the
// greeting and never the CONNECT: each wait for its reply gets the read time-out, and
// the stall ends the set-up as an input/output failure.
struct StallCase
{
    const char *name;
    StallingSocksProxy::Stall stall;
};

void PrintTo(const StallCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisProxyStall : public testing::TestWithParam<StallCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_proxy.start()) << m_proxy.errorString().toStdString();
        m_service.send("Domain Name: EXAMPLE.COM\r\n");
        ASSERT_TRUE(m_service.start());
    }

    StallingSocksProxy m_proxy {GetParam().stall};
    FakeWhoisServer m_service;
};

TEST_P(WhoisProxyStall, EndsAsASetUpFailureAfterOneReadTimeOut)
{
    WhoisClient client;
    client.setProxy(Loopback, m_proxy.port());
    QString result;
    QElapsedTimer clock;
    clock.start();
    const QStringList errors
        = errorLines([&] { result = client.query(Loopback, QStringLiteral("x.com\r\n"), m_service.port()); });
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(result, QStringLiteral("Error!"));
    EXPECT_EQ(errors, QStringList {QStringLiteral("Couldn't get I/O for the connection to: 127.0.0.1")});
    EXPECT_GE(elapsed, WhoisClient::ReadTimeoutMs - 100); // the wait was the read time-out ...
    EXPECT_LT(elapsed, 2 * WhoisClient::ReadTimeoutMs); // ... and only one of them
    EXPECT_EQ(m_proxy.connectionCount(), 1);
    EXPECT_EQ(m_service.connectionCount(), 0);
}

// A scan row whose whois goes through the stalling proxy ends with its registry columns
// as a failed query, and the row's thread ends.
TEST_P(WhoisProxyStall, ScanRowEndsAsAFailedQuery)
{
    const InstalledEndpoints endpoints(registriesAt(m_service.port()));
    ProgramState state;
    state.useProxyWhois = true;
    state.proxies.setEntries({m_proxy.proxyLine()});
    state.proxies.buildActiveProxyLists();
    DomainTableModel model;
    const ResultTable::RowId row = model.appendRow({QStringLiteral("example.com")});

    errorLines([&] {
        ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(model, state, row)));
        ASSERT_TRUE(ScanTestSupport::waitForAllScans());
    });

    for (int column :
        {Column::Availability, Column::Registrar, Column::Expiration, Column::Creation, Column::NameServers})
        EXPECT_EQ(model.valueAt(0, column).toString(), QStringLiteral("?")) << column;
    EXPECT_EQ(model.valueAt(0, Column::Type).toString(), QStringLiteral("LLLLLLL"));
    EXPECT_EQ(m_service.connectionCount(), 0);
    EXPECT_EQ(state.activeTasks.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stalls, WhoisProxyStall,
    testing::Values(StallCase {"NoGreetingReply", StallingSocksProxy::Stall::BeforeGreetingReply},
        StallCase {"NoConnectReply", StallingSocksProxy::Stall::BeforeConnectReply}),
    [](const testing::TestParamInfo<StallCase> &info) { return std::string(info.param.name); });

} // namespace
