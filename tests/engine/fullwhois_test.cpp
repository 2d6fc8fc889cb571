// The full whois lookup: which exchanges it makes with the registry and the registrar the
// registry names, and which text comes back, against one loopback service that answers
// every query line in turn from a script.
#include "FakeWhoisServer.h"
#include "LoopbackRegistry.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

// Answers per query line, given out in turn; the last one repeats. An unscripted line
// gets an empty answer.
using Script = std::map<QByteArray, std::vector<QByteArray>>;

class ScriptedRegistry
{
public:
    explicit ScriptedRegistry(Script script)
        : m_script(std::move(script))
        , m_registry([this](const QByteArray &query) { return answer(query); })
    { }

    bool start() { return m_registry.start(); }
    LoopbackRegistry &registry() { return m_registry; }

private:
    QByteArray answer(const QByteArray &query)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_script.find(query);
        if (found == m_script.end() || found->second.empty())
            return {};
        const size_t turn = m_turns[query]++;
        return found->second.at(std::min(turn, found->second.size() - 1));
    }

    std::mutex m_mutex;
    Script m_script;
    std::map<QByteArray, size_t> m_turns;
    LoopbackRegistry m_registry; // last: its threads stop before the script goes
};

// A registry answer that names the registrar's whois service on this same loopback
// service (the registrar is asked on the whois port, as every whois service).
const QByteArray Referral = "Domain Name: X\r\n   Whois Server: 127.0.0.1\r\n";
const QByteArray Registrar = "Registrar record\r\nRegistrant: Someone\r\n";
const QString RegistrarText = QStringLiteral("Registrar record\nRegistrant: Someone\n");
const QString NotRegistered = QStringLiteral("Domain is not registered");
const QString UnknownTld = QStringLiteral("Don't know about this TLD");
const QString Failed = QStringLiteral("Error!");

struct FullWhoisCase
{
    const char *name;
    QString domain;
    Script script;
    QString expected;
    QList<QByteArray> queries; // in order
};

void PrintTo(const FullWhoisCase &c, std::ostream *os)
{
    *os << c.name;
}

class FullWhois : public testing::TestWithParam<FullWhoisCase>
{
protected:
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    ProgramState m_state;
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
};

TEST_P(FullWhois, MakesTheExchangesAndReturnsTheRecord)
{
    const FullWhoisCase &c = GetParam();
    ScriptedRegistry service(c.script);
    ASSERT_TRUE(service.start());
    ServiceEndpoints::setCurrent(service.registry().endpointsFor(m_saved));

    WhoisChecker checker(m_state);
    EXPECT_EQ(checker.getFullWhois(c.domain), c.expected);
    EXPECT_EQ(service.registry().queries(), c.queries);
}

Script referralScript(const QByteArray &first, const QByteArray &name, const QByteArray &second)
{
    return {{first, {"Domain Name: " + name.toUpper() + "\r\n"}}, {"=" + name + "\r\n", {second}},
        {name + "\r\n", {Registrar}}};
}

std::vector<FullWhoisCase> cases()
{
    std::vector<FullWhoisCase> rows {
        {"ComNotRegistered", QStringLiteral("free.com"),
            {{"domain free.com\r\n", {"\r\nNo match for \"FREE.COM\".\r\n"}}}, NotRegistered, {"domain free.com\r\n"}},
        {"ComThroughRegistrar", QStringLiteral("taken.com"),
            referralScript("domain taken.com\r\n", "taken.com", Referral), RegistrarText,
            {"domain taken.com\r\n", "=taken.com\r\n", "taken.com\r\n"}},
        {"NetLikeCom", QStringLiteral("taken.net"), referralScript("domain taken.net\r\n", "taken.net", Referral),
            RegistrarText, {"domain taken.net\r\n", "=taken.net\r\n", "taken.net\r\n"}},
        {"CcThroughRegistrar", QStringLiteral("taken.cc"),
            {{"taken.cc\r\n", {"Domain Name: TAKEN.CC\r\n", Registrar}}, {"=taken.cc\r\n", {Referral}}}, RegistrarText,
            {"taken.cc\r\n", "=taken.cc\r\n", "taken.cc\r\n"}},
        {"CcNotRegistered", QStringLiteral("free.cc"), {{"free.cc\r\n", {"No match for \"FREE.CC\".\r\n"}}},
            NotRegistered, {"free.cc\r\n"}},
        {"CapitalsSentAsTyped", QStringLiteral("TAKEN.COM"),
            referralScript("domain TAKEN.COM\r\n", "TAKEN.COM", Referral), RegistrarText,
            {"domain TAKEN.COM\r\n", "=TAKEN.COM\r\n", "TAKEN.COM\r\n"}},
        {"LeadingBlankSentAsTyped", QStringLiteral(" taken.com"),
            referralScript("domain  taken.com\r\n", " taken.com", Referral), RegistrarText,
            {"domain  taken.com\r\n", "= taken.com\r\n", " taken.com\r\n"}},
        // 127.0.0.2 is loopback too, but nothing listens there on this port.
        {"LaterReferralLineWins", QStringLiteral("taken.com"),
            referralScript(
                "domain taken.com\r\n", "taken.com", "Whois Server: 127.0.0.2\r\nx\r\nWhois Server: 127.0.0.1\r\n"),
            RegistrarText, {"domain taken.com\r\n", "=taken.com\r\n", "taken.com\r\n"}},
        {"EmptyReferralLineGivesNoCandidate", QStringLiteral("taken.com"),
            referralScript("domain taken.com\r\n", "taken.com", "Whois Server: 127.0.0.1\r\nWhois Server: \r\n"),
            RegistrarText, {"domain taken.com\r\n", "=taken.com\r\n", "taken.com\r\n"}},
        {"NoReferralIsAnError", QStringLiteral("taken.com"),
            referralScript("domain taken.com\r\n", "taken.com", "Registrar: Someone\r\n"), Failed,
            {"domain taken.com\r\n", "=taken.com\r\n"}},
        {"OnlyEmptyReferralIsAnError", QStringLiteral("taken.com"),
            referralScript("domain taken.com\r\n", "taken.com", "Whois Server: \r\n"), Failed,
            {"domain taken.com\r\n", "=taken.com\r\n"}},
        {"OnlyFirstAnswerTestedForMarker", QStringLiteral("taken.com"),
            referralScript("domain taken.com\r\n", "taken.com", Referral + "No match for \"X\"\r\n"), RegistrarText,
            {"domain taken.com\r\n", "=taken.com\r\n", "taken.com\r\n"}},
        {"NoDot", QStringLiteral("abc"), {}, UnknownTld, {}},
        {"NothingAfterDots", QStringLiteral("abc.."), {}, UnknownTld, {}},
        {"Empty", QString(), {}, UnknownTld, {}},
        {"MiddleLabelIsTheTld", QStringLiteral("a.b.com"), {}, UnknownTld, {}},
        {"TldNotHandled", QStringLiteral("example.de"), {}, UnknownTld, {}},
    };
    // The five registries that keep the whole record: asked twice, the second answer wins.
    const std::vector<std::pair<const char *, QByteArray>> thick {
        {"Org", "org"}, {"Info", "info"}, {"Mobi", "mobi"}, {"Us", "us"}, {"Biz", "biz"}};
    static std::vector<QByteArray> names; // keeps the test names alive
    names.reserve(thick.size());
    for (const auto &[label, tld] : thick) {
        const QByteArray line = "Taken." + tld + "\r\n";
        names.push_back(QByteArray(label) + "RegistryAskedTwice");
        rows.push_back({names.back().constData(), QString::fromLatin1("Taken." + tld),
            {{line, {"first answer\r\n", "second answer\r\n"}}}, QStringLiteral("second answer\n"), {line, line}});
    }
    rows.push_back({"OrgNotRegistered", QStringLiteral("free.org"), {{"free.org\r\n", {"NOT FOUND\r\n"}}},
        NotRegistered, {"free.org\r\n"}});
    rows.push_back({"BizNotRegistered", QStringLiteral("free.biz"), {{"free.biz\r\n", {"Not found: free.biz\r\n"}}},
        NotRegistered, {"free.biz\r\n"}});
    // Today's wordings of "not registered" stop the lookup the same way; a refusal is shown
    // as the registry's own text.
    rows.push_back({"OrgNotRegisteredToday", QStringLiteral("free.org"), {{"free.org\r\n", {"Domain not found.\r\n"}}},
        NotRegistered, {"free.org\r\n"}});
    rows.push_back({"UsNotRegisteredToday", QStringLiteral("free.us"), {{"free.us\r\n", {"No Data Found\r\n"}}},
        NotRegistered, {"free.us\r\n"}});
    rows.push_back({"RefusalShownAsAnswered", QStringLiteral("busy.org"),
        {{"busy.org\r\n", {"WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS\n"}}},
        QStringLiteral("WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS\n"),
        {"busy.org\r\n", "busy.org\r\n"}});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Lookups, FullWhois, testing::ValuesIn(cases()),
    [](const testing::TestParamInfo<FullWhoisCase> &info) { return std::string(info.param.name); });

// With the registry refusing connections, a name of either kind ends as "Error!": for com
// because no registrar is named, for org because the second query fails as well.
TEST(FullWhoisUnreachable, ComAndOrgYieldError)
{
    const ServiceEndpoints saved = ServiceEndpoints::current();
    ServiceEndpoints endpoints = saved;
    for (QString *host : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer, &endpoints.orgServer,
             &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
        *host = QStringLiteral("127.0.0.1");
    endpoints.whoisPort = FakeWhoisServer::refusingPort();
    ServiceEndpoints::setCurrent(endpoints);
    ProgramState state;
    for (const QString &domain : {QStringLiteral("taken.com"), QStringLiteral("taken.org")}) {
        WhoisChecker checker(state);
        EXPECT_EQ(checker.getFullWhois(domain), Failed) << domain.toStdString();
    }
    ServiceEndpoints::setCurrent(saved);
}

// A registrar that cannot be reached gives the client's failure text for that exchange.
TEST(FullWhoisUnreachable, RegistrarRefusingGivesError)
{
    const ServiceEndpoints saved = ServiceEndpoints::current();
    ScriptedRegistry service(referralScript("domain taken.com\r\n", "taken.com", "Whois Server: 127.0.0.3\r\n"));
    ASSERT_TRUE(service.start());
    ServiceEndpoints::setCurrent(service.registry().endpointsFor(saved));
    ProgramState state;
    WhoisChecker checker(state);
    EXPECT_EQ(checker.getFullWhois(QStringLiteral("taken.com")), Failed);
    EXPECT_EQ(service.registry().queryCount(), 2);
    ServiceEndpoints::setCurrent(saved);
}

} // namespace
