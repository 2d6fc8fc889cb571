// The full whois lookup on a thread of its own: the task makes its own checker, so the
// whois proxy rule is applied once per lookup and every exchange of that lookup takes the
// same road; the text is handed to the deliverer on the lookup thread.
// Not a concurrency test: the proxies are started as child processes, which the thread
// sanitizer does not allow once threads run; the hand-over to the GUI thread is covered
// by the main window's Whois Info tests.
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ProxyProcess.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisLookupTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QString ProxyEgress = QStringLiteral("127.0.0.2");

struct Road
{
    const char *name;
    std::optional<ProxyProcess::Kind> proxy; // none: the lookup goes out directly
};

void PrintTo(const Road &road, std::ostream *os)
{
    *os << road.name;
}

class FullWhoisTask : public testing::TestWithParam<Road>
{
protected:
    void SetUp() override
    {
        // Every answer names the registrar on this same service, so a com name takes all
        // three exchanges and the registrar's answer is the same text.
        m_service.send("Whois Server: 127.0.0.1\r\n");
        ASSERT_TRUE(m_service.start());
        ServiceEndpoints endpoints = m_saved;
        endpoints.comNetServer = Loopback;
        endpoints.whoisPort = m_service.port();
        ServiceEndpoints::setCurrent(endpoints);
    }
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeWhoisServer m_service;
    ProxyProcess m_proxy;
};

TEST_P(FullWhoisTask, DeliversTheTextFromItsOwnThreadAfterExchangesOnOneRoad)
{
    ProgramState state;
    QString egress = Loopback;
    if (const std::optional<ProxyProcess::Kind> kind = GetParam().proxy) {
        if (!ProxyProcess::available(*kind))
            GTEST_SKIP() << ProxyProcess::programName(*kind).toStdString() << " is not installed";
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt)
            started = m_proxy.start(*kind, ProxyEgress);
        ASSERT_TRUE(started) << m_proxy.errorString().toStdString();
        state.useProxyWhois = true;
        state.proxies.setEntries({QStringLiteral("127.0.0.1,%1,1,true").arg(m_proxy.port())});
        state.proxies.buildActiveProxyLists();
        egress = ProxyEgress;
    }

    // The lookup thread is never joined: it keeps its own share of the promise.
    auto delivered = std::make_shared<std::promise<std::pair<QString, std::thread::id>>>();
    std::future<std::pair<QString, std::thread::id>> result = delivered->get_future();
    WhoisLookupTask::start(WhoisLookupTask(state, QStringLiteral("Taken.com"), [delivered](const QString &text) {
        delivered->set_value({text, std::this_thread::get_id()});
    }));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto [text, thread] = result.get();
    EXPECT_EQ(text, QStringLiteral("Whois Server: 127.0.0.1\n"));
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(m_service.received(), (QList<QByteArray> {"domain Taken.com\r\n", "=Taken.com\r\n", "Taken.com\r\n"}));
    EXPECT_EQ(m_service.peers(), (QStringList {egress, egress, egress}));
}

INSTANTIATE_TEST_SUITE_P(Roads, FullWhoisTask,
    testing::Values(Road {"Direct", std::nullopt}, Road {"Danted", ProxyProcess::Danted},
        Road {"Microsocks", ProxyProcess::Microsocks}),
    [](const testing::TestParamInfo<Road> &info) { return std::string(info.param.name); });

} // namespace
