// One domain name to its registry facts: a lookup against a scripted registry service
// answering in each of the three record layouts, plus the failed and unknown cases.
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <vector>

void PrintTo(const WhoisResult &result, std::ostream *os)
{
    PrintTo(result.texts(), os);
}

namespace {

const char *const NoInfoText = "Unable to find Info";

// A us-layout line: the label padded with blanks to 45 characters, then the value.
QByteArray usLine(const char *label, const char *value)
{
    return QByteArray(label).leftJustified(45, ' ') + value + "\r\n";
}

// Every registry service on one loopback address; dates read in English, in UTC.
class WhoisLookup : public testing::Test
{
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    }
    void TearDown() override
    {
        ServiceEndpoints::setCurrent(m_saved);
        icu::TimeZone::adoptDefault(m_zone.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
    }

    void pointRegistriesAt(quint16 port)
    {
        ServiceEndpoints endpoints = m_saved;
        for (QString *host : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer, &endpoints.orgServer,
                 &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
            *host = QStringLiteral("127.0.0.1");
        endpoints.whoisPort = port;
        ServiceEndpoints::setCurrent(endpoints);
    }

    WhoisResult lookupAnswered(const QString &domain, const QByteArray &answer)
    {
        FakeWhoisServer server;
        server.send(answer);
        if (!server.start())
            return {};
        pointRegistriesAt(server.port());
        WhoisChecker checker(m_state);
        return checker.lookup(domain);
    }

    ProgramState m_state;
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    std::unique_ptr<icu::TimeZone> m_zone {icu::TimeZone::createDefault()};
    const icu::Locale m_locale = icu::Locale::getDefault();
};

struct LookupCase
{
    const char *name;
    QString domain;
    QByteArray answer;
    std::vector<const char *> expected; // the five texts after the domain
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisLookupAnswers : public WhoisLookup, public testing::WithParamInterface<LookupCase>
{ };

TEST_P(WhoisLookupAnswers, FillTheResult)
{
    const LookupCase &c = GetParam();
    testing::internal::CaptureStderr(); // unparsed dates leave traces
    const WhoisResult result = lookupAnswered(c.domain, c.answer);
    testing::internal::GetCapturedStderr();
    QStringList expected {c.domain};
    for (const char *text : c.expected)
        expected.append(QString::fromUtf8(text));
    EXPECT_EQ(result.texts(), expected);
}

const QByteArray ComRecord = "Whois Server Version 2.0\n\n"
                             "   Domain Name: EXAMPLE.COM\n"
                             "   Registrar: RESERVED-INTERNET ASSIGNED NUMBERS AUTHORITY\n"
                             "   Whois Server: whois.iana.org\n"
                             "   Name Server: A.IANA-SERVERS.NET\n"
                             "   Name Server: B.IANA-SERVERS.NET\n"
                             "   Updated Date: 13-aug-2013\n"
                             "   Creation Date: 14-aug-1995\n"
                             "   Expiration Date: 13-aug-2014\n\n"
                             ">>> Last update of whois database: Tue, 18 Mar 2014 13:37:06 UTC <<<\n";

const QByteArray InfoRecord = "Domain ID:D1234-LRMS\r\n"
                              "Domain Name:EXAMPLE.INFO\r\n"
                              "Created On:31-Jul-2001 23:57:50 UTC\r\n"
                              "Expiration Date:31-Jul-2012 23:30:00 UTC\r\n"
                              "Sponsoring Registrar:Markmonitor Inc. (R151-LRMS)\r\n"
                              "Name Server:NS1.EXAMPLE.INFO\r\n"
                              "Name Server:NS2.EXAMPLE.INFO\r\n"
                              "Name Server:\r\n"
                              "Name Server:\r\n";

const QByteArray UsRecord = usLine("Domain Name:", "EXAMPLE.US") + usLine("Sponsoring Registrar:", "MARKMONITOR, INC.")
    + usLine("Name Server:", "NS1.EXAMPLE.US") + usLine("Name Server:", "NS2.EXAMPLE.US")
    + usLine("Domain Registration Date:", "Tue Mar 27 00:01:00 GMT 2007")
    + usLine("Domain Expiration Date:", "Wed Mar 26 23:59:59 GMT 2014");

// Today's answers: new labels for the expiry date, ISO dates under the old creation label.
const QByteArray ModernComRecord = "   Domain Name: EXAMPLE.COM\r\n"
                                   "   Registrar WHOIS Server: whois.markmonitor.com\r\n"
                                   "   Creation Date: 1997-09-15T04:00:00Z\r\n"
                                   "   Registry Expiry Date: 2028-09-14T04:00:00Z\r\n"
                                   "   Registrar: MarkMonitor Inc.\r\n"
                                   "   Name Server: NS1.EXAMPLE.COM\r\n";

INSTANTIATE_TEST_SUITE_P(Layouts, WhoisLookupAnswers,
    testing::Values(LookupCase {"ComAvailable", QStringLiteral("example.com"), "No match for \"EXAMPLE.COM\".\r\n",
                        {"-", "Available", "-", "-", "-"}},
        LookupCase {"InfoAvailable", QStringLiteral("example.info"), "NOT FOUND\n", {"-", "Available", "-", "-", "-"}},
        LookupCase {"BizAvailable", QStringLiteral("example.biz"), "Not found: example.biz\n",
            {"-", "Available", "-", "-", "-"}},
        LookupCase {"UsIgnoresInfoMarker", QStringLiteral("example.us"), "NOT FOUND\n",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"MarkerCaseSensitive", QStringLiteral("example.com"), "no match for \"example.com\"\n",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"OrgAnswerWithoutLabels", QStringLiteral("example.org"), "abc",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"ComRecord", QStringLiteral("example.com"), ComRecord,
            {"RESERVED-INTERNET ASSIGNED NUMBERS AUTHORITY", "Taken", "1995-08-14", "2014-08-13",
                "A.IANA-SERVERS.NET B.IANA-SERVERS.NET "}},
        LookupCase {"NameInCapitalsKeptAsGiven", QStringLiteral("EXAMPLE.Com"), ComRecord,
            {"RESERVED-INTERNET ASSIGNED NUMBERS AUTHORITY", "Taken", "1995-08-14", "2014-08-13",
                "A.IANA-SERVERS.NET B.IANA-SERVERS.NET "}},
        LookupCase {"NetUsesComLayout", QStringLiteral("example.net"), ComRecord,
            {"RESERVED-INTERNET ASSIGNED NUMBERS AUTHORITY", "Taken", "1995-08-14", "2014-08-13",
                "A.IANA-SERVERS.NET B.IANA-SERVERS.NET "}},
        LookupCase {"InfoRecord", QStringLiteral("example.info"), InfoRecord,
            {"Markmonitor Inc. (R151-LRMS)", "Taken", "2001-07-31", "2012-07-31",
                "NS1.EXAMPLE.INFO NS2.EXAMPLE.INFO "}},
        LookupCase {"MobiUsesInfoLayout", QStringLiteral("example.mobi"), InfoRecord,
            {"Markmonitor Inc. (R151-LRMS)", "Taken", "2001-07-31", "2012-07-31",
                "NS1.EXAMPLE.INFO NS2.EXAMPLE.INFO "}},
        LookupCase {"UsRecord", QStringLiteral("example.us"), UsRecord,
            {"MARKMONITOR, INC.", "Taken", "2007-03-27", "2014-03-26", "NS1.EXAMPLE.US NS2.EXAMPLE.US "}},
        LookupCase {"UsLabelsShortByOneBlankFindNothing", QStringLiteral("example.biz"),
            "Sponsoring Registrar:" + QByteArray(23, ' ') + "MARKMONITOR, INC.\n",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"ModernComAnswer", QStringLiteral("example.com"), ModernComRecord,
            {"MarkMonitor Inc.", "Taken", "1997-09-15T04:00:00Z", NoInfoText, "NS1.EXAMPLE.COM "}}),
    [](const testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.name); });

TEST_F(WhoisLookup, UnknownTldSendsNothing)
{
    FakeWhoisServer server;
    ASSERT_TRUE(server.start());
    pointRegistriesAt(server.port());
    WhoisChecker checker(m_state);
    for (const QString &domain : {QStringLiteral("example.xyz"), QStringLiteral("example")}) {
        EXPECT_EQ(checker.lookup(domain).texts(),
            (QStringList {domain, QStringLiteral("-"), QStringLiteral("Unknown TLD"), QStringLiteral("-"),
                QStringLiteral("-"), QStringLiteral("-")}));
    }
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(WhoisLookup, UnreachableRegistryGivesQuestionMarks)
{
    pointRegistriesAt(FakeWhoisServer::refusingPort());
    WhoisChecker checker(m_state);
    testing::internal::CaptureStderr();
    EXPECT_EQ(checker.lookup(QStringLiteral("example.com")),
        WhoisResult::filled(QStringLiteral("example.com"), QStringLiteral("?")));
    testing::internal::GetCapturedStderr();
}

TEST_F(WhoisLookup, SilentRegistryGivesQuestionMarks)
{
    FakeWhoisServer server;
    server.send("Registrar: half an answer\n").pause(7500);
    ASSERT_TRUE(server.start());
    pointRegistriesAt(server.port());
    WhoisChecker checker(m_state);
    testing::internal::CaptureStderr();
    EXPECT_EQ(checker.lookup(QStringLiteral("example.org")),
        WhoisResult::filled(QStringLiteral("example.org"), QStringLiteral("?")));
    testing::internal::GetCapturedStderr();
}

} // namespace
