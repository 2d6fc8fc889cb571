// The Whois Info dialog's own check runs on the GUI thread, so a SOCKS5 proxy that
// accepts and then stalls must not freeze the window for good: every exchange of the
// lookup ends after one read time-out and the dialog shows the failure text.
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ScanTestSupport.h"
#include "ServiceEndpoints.h"
#include "StallingSocksProxy.h"
#include "TestSupport.h"
#include "WhoisClient.h"
#include "WhoisInfoDialog.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

void PrintTo(StallingSocksProxy::Stall stall, std::ostream *os)
{
    *os << (stall == StallingSocksProxy::Stall::BeforeGreetingReply ? "NoGreetingReply" : "NoConnectReply");
}

namespace {

class WhoisInfoProxyStall : public testing::TestWithParam<StallingSocksProxy::Stall>
{ };

TEST_P(WhoisInfoProxyStall, CheckEndsWithTheFailureText)
{
    StallingSocksProxy proxy(GetParam());
    ASSERT_TRUE(proxy.start()) << proxy.errorString().toStdString();
    FakeWhoisServer service;
    service.send("Domain Name: EXAMPLE.COM\r\n");
    ASSERT_TRUE(service.start());
    ServiceEndpoints endpoints = ServiceEndpoints::current();
    endpoints.comNetServer = QStringLiteral("127.0.0.1");
    endpoints.whoisPort = service.port();
    const InstalledEndpoints installed(endpoints);

    ProgramState state;
    state.useProxyWhois = true;
    state.proxies.setEntries({proxy.proxyLine()});
    state.proxies.buildActiveProxyLists();
    QWidget parent;
    WhoisInfoDialog dialog(&parent, true, state);
    dialog.domainField()->setText(QStringLiteral("example.com"));

    QElapsedTimer clock;
    clock.start();
    testing::internal::CaptureStderr();
    dialog.checkButton()->click(); // returns when the check is over
    const std::string errors = testing::internal::GetCapturedStderr();
    const qint64 elapsed = clock.elapsed();

    // A com lookup whose registry cannot be reached: both registry exchanges fail, and
    // without a referral the result is "Error!".
    EXPECT_EQ(dialog.resultArea()->toPlainText(), QStringLiteral("Error!"));
    EXPECT_NE(errors.find("Couldn't get I/O for the connection to: 127.0.0.1\n"), std::string::npos) << errors;
    EXPECT_LT(elapsed, 3 * WhoisClient::ReadTimeoutMs);
    EXPECT_EQ(service.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stalls, WhoisInfoProxyStall,
    testing::Values(StallingSocksProxy::Stall::BeforeGreetingReply, StallingSocksProxy::Stall::BeforeConnectReply),
    [](const testing::TestParamInfo<StallingSocksProxy::Stall> &info) {
        return info.param == StallingSocksProxy::Stall::BeforeGreetingReply ? std::string("NoGreetingReply")
                                                                            : std::string("NoConnectReply");
    });

} // namespace
