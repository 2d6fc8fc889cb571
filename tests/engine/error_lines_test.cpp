// The program's own error lines come out exactly as written and alone on their line, on
// every road that leads to a whois exchange: the client itself, the registry lookup, the
// full whois, a row's check and the Whois Info dialog's own check. Diagnostics may follow
// on lines of their own.
#include "DomainCheckTask.h"
#include "DomainTableModel.h"
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ScanTestSupport.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"
#include "WhoisClient.h"
#include "WhoisInfoDialog.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");
const QString Unresolvable = QStringLiteral("bad..host"); // not a host name: no resolver is asked

enum class Road { Client, RegistryLookup, FullWhois, CheckTask, WhoisInfoCheck };

enum class Failure {
    NameDoesNotResolve, // the registry's host name
    ServiceRefuses, // nothing listens on the registry's port
    ProxyPortOutOfRange, // whois through a SOCKS proxy whose port is 70000
    ServiceSilent, // the registry accepts and then says nothing for longer than a read waits
};

struct LineCase
{
    const char *name;
    Road road;
    Failure failure;
    QString line;
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class ErrorLines : public testing::TestWithParam<LineCase>
{
protected:
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    // Points every registry at the failure's service and sets the whois proxy rule.
    void prepare(Failure failure)
    {
        ServiceEndpoints endpoints = m_saved;
        const QString host = failure == Failure::NameDoesNotResolve ? Unresolvable : Loopback;
        for (QString *server : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer,
                 &endpoints.orgServer, &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
            *server = host;
        endpoints.whoisPort = FakeWhoisServer::refusingPort();
        if (failure == Failure::ServiceSilent) {
            m_silent.pause(WhoisClient::ReadTimeoutMs + 1500);
            ASSERT_TRUE(m_silent.start());
            endpoints.whoisPort = m_silent.port();
        }
        ServiceEndpoints::setCurrent(endpoints);
        if (failure == Failure::ProxyPortOutOfRange) {
            m_state.useProxyWhois = true;
            m_state.proxies.setEntries({QStringLiteral("127.0.0.1,70000,1,true")});
            m_state.proxies.buildActiveProxyLists();
        }
    }

    void travel(Road road)
    {
        const QString domain = QStringLiteral("example.com");
        switch (road) {
        case Road::Client: {
            const ServiceEndpoints endpoints = ServiceEndpoints::current();
            WhoisClient client;
            if (m_state.useProxyWhois)
                client.setProxy(Loopback, 70000);
            client.query(endpoints.comNetServer, QStringLiteral("domain example.com\r\n"), endpoints.whoisPort);
            break;
        }
        case Road::RegistryLookup: WhoisChecker(m_state).lookup(domain); break;
        case Road::FullWhois: WhoisChecker(m_state).getFullWhois(domain); break;
        case Road::CheckTask: {
            DomainTableModel model;
            const ResultTable::RowId row = model.appendRow({domain});
            ASSERT_TRUE(DomainCheckTask::start(std::make_unique<DomainCheckTask>(model, m_state, row)));
            ASSERT_TRUE(ScanTestSupport::waitForAllScans());
            break;
        }
        case Road::WhoisInfoCheck: {
            WhoisInfoDialog dialog(nullptr, false, m_state);
            dialog.domainField()->setText(domain);
            dialog.checkDomain();
            break;
        }
        }
    }

    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeWhoisServer m_silent;
    ProgramState m_state;
};

TEST_P(ErrorLines, StandAloneOnTheirLine)
{
    const LineCase &c = GetParam();
    prepare(c.failure);
    testing::internal::CaptureStderr();
    travel(c.road);
    const QString written = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());

    const QStringList lines = written.split(u'\n');
    EXPECT_TRUE(lines.contains(c.line)) << written.toStdString();
    // Nothing in front of the line and nothing after it, wherever it appears.
    const QString core = c.line.trimmed();
    for (const QString &line : lines) {
        if (line.contains(core)) {
            EXPECT_EQ(line, c.line) << written.toStdString();
        }
    }
}

const QString NoHost = QStringLiteral("Don't know about host: bad..host");
const QString NoIo = QStringLiteral("Couldn't get I/O for the connection to: 127.0.0.1");
const QString NoConnect = QStringLiteral("Error connecting to 127.0.0.1");
const QString NoRead = QStringLiteral("Error reading socket ");

INSTANTIATE_TEST_SUITE_P(Roads, ErrorLines,
    testing::Values(LineCase {"ClientNameDoesNotResolve", Road::Client, Failure::NameDoesNotResolve, NoHost},
        LineCase {"ClientServiceRefuses", Road::Client, Failure::ServiceRefuses, NoIo},
        LineCase {"ClientProxyPortOutOfRange", Road::Client, Failure::ProxyPortOutOfRange, NoConnect},
        LineCase {"LookupServiceRefuses", Road::RegistryLookup, Failure::ServiceRefuses, NoIo},
        LineCase {"LookupProxyPortOutOfRange", Road::RegistryLookup, Failure::ProxyPortOutOfRange, NoConnect},
        LineCase {"LookupServiceSilent", Road::RegistryLookup, Failure::ServiceSilent, NoRead},
        LineCase {"FullWhoisNameDoesNotResolve", Road::FullWhois, Failure::NameDoesNotResolve, NoHost},
        LineCase {"FullWhoisServiceRefuses", Road::FullWhois, Failure::ServiceRefuses, NoIo},
        LineCase {"CheckTaskServiceRefuses", Road::CheckTask, Failure::ServiceRefuses, NoIo},
        LineCase {"CheckTaskNameDoesNotResolve", Road::CheckTask, Failure::NameDoesNotResolve, NoHost},
        LineCase {"WhoisInfoProxyPortOutOfRange", Road::WhoisInfoCheck, Failure::ProxyPortOutOfRange, NoConnect},
        LineCase {"WhoisInfoServiceRefuses", Road::WhoisInfoCheck, Failure::ServiceRefuses, NoIo}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

} // namespace
