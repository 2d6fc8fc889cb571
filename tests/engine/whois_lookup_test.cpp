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

// Makes gtest show a WhoisResult that fails a comparison as its list of texts.
void PrintTo(const WhoisResult &result, std::ostream *os)
{
    PrintTo(result.texts(), os);
}

namespace {

// The text that each field keeps when its label was not found in a registered name's answer.
const char *const NoInfoText = "Unable to find Info";

// A us-layout line: the label padded with blanks to 45 characters, then the value.
QByteArray usLine(const char *label, const char *value)
{
    // For example, "Domain Name:" is 12 characters and gets 33 blanks; leftJustified does not cut
    // labels longer than 45 characters, and every line ends with CR LF.
    return QByteArray(label).leftJustified(45, ' ') + value + "\r\n";
}

// Every registry service on one loopback address; dates read in English, in UTC.
class WhoisLookup : public testing::Test
{
protected:
    // Makes the ICU default locale US English and the default zone UTC, so month and day names
    // parse in English and dates are not moved by the machine's zone; the status is not checked.
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    }
    // Puts back the endpoints, zone and locale that the members saved when the fixture was built;
    // adoptDefault takes ownership, which is why the saved zone is released into it.
    void TearDown() override
    {
        ServiceEndpoints::setCurrent(m_saved);
        icu::TimeZone::adoptDefault(m_zone.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
    }

    // Starts from the endpoints saved at construction, not the current ones, points all seven
    // registry hosts at loopback and sets the single whoisPort that they share.
    void pointRegistriesAt(quint16 port)
    {
        ServiceEndpoints endpoints = m_saved;
        for (QString *host : {&endpoints.comNetServer, &endpoints.ccServer, &endpoints.infoServer, &endpoints.orgServer,
                 &endpoints.mobiServer, &endpoints.usServer, &endpoints.bizServer})
            *host = QStringLiteral("127.0.0.1");
        endpoints.whoisPort = port;
        ServiceEndpoints::setCurrent(endpoints);
    }

    // Returns a default WhoisResult when the service cannot listen, so the comparison fails
    // instead of the lookup running against nothing; the service is destroyed only after lookup
    // has returned.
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
    // Initialised when the fixture is built, before SetUp changes anything, so TearDown restores
    // the values that were in force before the test.
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    std::unique_ptr<icu::TimeZone> m_zone {icu::TimeZone::createDefault()};
    const icu::Locale m_locale = icu::Locale::getDefault();
};

struct LookupCase
{
    const char *name;
    QString domain;
    QByteArray answer;
    // In texts() order: registrar, status, creation date, expiration date, name servers.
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
    // The captured text is discarded at once; the capture only keeps the date parser's traces out
    // of the test log.
    testing::internal::CaptureStderr(); // unparsed dates leave traces
    const WhoisResult result = lookupAnswered(c.domain, c.answer);
    testing::internal::GetCapturedStderr();
    // texts() begins with the domain as the caller gave it, which is why NameInCapitalsKeptAsGiven
    // expects "EXAMPLE.Com" back.
    QStringList expected {c.domain};
    for (const char *text : c.expected)
        expected.append(QString::fromUtf8(text));
    EXPECT_EQ(result.texts(), expected);
}

// In this layout the day-month-year dates are turned into year-month-day form, so "14-aug-1995"
// becomes "1995-08-14", and the name servers are joined with a blank after each one.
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

// Labels are followed directly by their values here, and the two empty Name Server lines add
// nothing to the name server text.
const QByteArray InfoRecord = "Domain ID:D1234-LRMS\r\n"
                              "Domain Name:EXAMPLE.INFO\r\n"
                              "Created On:31-Jul-2001 23:57:50 UTC\r\n"
                              "Expiration Date:31-Jul-2012 23:30:00 UTC\r\n"
                              "Sponsoring Registrar:Markmonitor Inc. (R151-LRMS)\r\n"
                              "Name Server:NS1.EXAMPLE.INFO\r\n"
                              "Name Server:NS2.EXAMPLE.INFO\r\n"
                              "Name Server:\r\n"
                              "Name Server:\r\n";

// The us-layout record; its weekday-first dates in GMT still come out as plain dates, such as
// "2007-03-27".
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

// Free-name markers are exact text and belong to particular registries, so "NOT FOUND" means
// "Available" for info but not for us, and a marker in other letter case means nothing; any answer
// without its registry's marker reads "Taken", even "abc". A creation date in ISO form is kept as
// it stands, and the newer expiry label is not found.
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
        // Today's wordings belong to their own registries and are exact text too.
        LookupCase {"UsIgnoresTodaysInfoMarker", QStringLiteral("example.us"), "Domain not found.\n",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"OrgIgnoresTodaysUsMarker", QStringLiteral("example.org"), "No Data Found\n",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"ComIgnoresTodaysMarkers", QStringLiteral("example.com"), "Domain not found.\nNo Data Found\n",
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        LookupCase {"TodaysMarkerCaseSensitive", QStringLiteral("example.info"), "domain not found.\n",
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

// Real registry answers, as recorded, served by the loopback registry: today's "not
// registered" wording reads "Available" like the old one; a registry refusing the query
// is a failed query with one error-stream line naming the registry and the refusal; a
// registered name in today's layout still reads "Taken".
struct RealAnswerCase
{
    const char *name;
    // Read relative to the test support directory; the case stops if the file reads as empty.
    const char *file; // under tests/fixtures/whois
    QString domain;
    // Compared after the domain, in the same order as LookupCase::expected.
    std::vector<const char *> expected; // the five texts after the domain
    const char *refusal = nullptr; // the refusal the error-stream line names
};

void PrintTo(const RealAnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisLookupRealAnswers : public WhoisLookup, public testing::WithParamInterface<RealAnswerCase>
{ };

// An answer that reads as empty stops the case, so the empty answer of a fixture that could not be
// read is never tested as if a registry had sent it.
TEST_P(WhoisLookupRealAnswers, GiveTheSixTexts)
{
    const RealAnswerCase &c = GetParam();
    const QByteArray answer
        = TestSupport::readFile(QStringLiteral(CORVANE_TEST_SUPPORT_DIR "/../fixtures/whois/") + QLatin1String(c.file));
    ASSERT_FALSE(answer.isEmpty()) << c.file;
    testing::internal::CaptureStderr();
    const WhoisResult result = lookupAnswered(c.domain, answer);
    const QString errors = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    QStringList expected {c.domain};
    for (const char *text : c.expected)
        expected.append(QString::fromUtf8(text));
    EXPECT_EQ(result.texts(), expected);
    if (c.refusal) {
        EXPECT_EQ(errors.count(u'\n'), 1) << errors.toStdString();
        const QString tld = WhoisChecker::getTld(c.domain);
        EXPECT_TRUE(errors.contains(QStringLiteral("the ") + tld + QStringLiteral(" registry 127.0.0.1 ")))
            << errors.toStdString();
        EXPECT_TRUE(errors.contains(QLatin1String(c.refusal))) << errors.toStdString();
    }
}

// What a name that is not registered gives: "-" in every field except the status.
const std::vector<const char *> FreeName {"-", "Available", "-", "-", "-"};
// What a failed query gives: "?" in all five fields after the domain, with no status shown.
const std::vector<const char *> FailedQuery {"?", "?", "?", "?", "?"};

// Info2018Registered expects a blank before each name server as well as after it, because its
// value starts with that blank once the label has been cut off.
INSTANTIATE_TEST_SUITE_P(Corpus, WhoisLookupRealAnswers,
    testing::Values(
        // Today's "not registered" answers.
        RealAnswerCase {"Info2022DomainNotFound", "info/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.info"), FreeName},
        RealAnswerCase {
            "Info2019NotFound", "info/afilias-2019-not-found-modern.txt", QStringLiteral("u34jedzcq.info"), FreeName},
        RealAnswerCase {"Org2022DomainNotFound", "org/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.org"), FreeName},
        RealAnswerCase {"Mobi2022NotFound", "mobi/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.mobi"), FreeName},
        RealAnswerCase {"Us2022NoDataFound", "us/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.us"), FreeName},
        RealAnswerCase {
            "Biz2018NoDataFound", "biz/neustar-2018-not-found-modern.txt", QStringLiteral("u34jedzcq.biz"), FreeName},
        RealAnswerCase {"Biz2022NoDataFound", "biz/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.biz"), FreeName},
        RealAnswerCase {"Com2022NoMatch", "com/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.com"), FreeName},
        RealAnswerCase {"Net2022NoMatch", "net/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.net"), FreeName},
        RealAnswerCase {"Cc2022NoMatch", "cc/likexian-2022-not-found-modern.txt",
            QStringLiteral("likexian-have-no-money-to-register.cc"), FreeName},
        // The markers of the program's own time still mean "not registered".
        RealAnswerCase {
            "Info2009NotFound", "info/afilias-2009-not-found.txt", QStringLiteral("u34jedzcq.info"), FreeName},
        RealAnswerCase {"Org2009NotFound", "org/pir-2009-not-found.txt", QStringLiteral("u34jedzcq.org"), FreeName},
        RealAnswerCase {"Mobi2009NotFound", "mobi/dotmobi-not-found.txt", QStringLiteral("u34jedzcq.mobi"), FreeName},
        RealAnswerCase {"Us2009NotFound", "us/neustar-2009-not-found.txt", QStringLiteral("u34jedzcq.us"), FreeName},
        RealAnswerCase {"Biz2009NotFound", "biz/neustar-2009-not-found.txt", QStringLiteral("u34jedzcq.biz"), FreeName},
        RealAnswerCase {"Com2013NoMatch", "com/verisign-2013-u34jedzcq.com-not-found.txt",
            QStringLiteral("u34jedzcq.com"), FreeName},
        RealAnswerCase {"Net2009NoMatch", "net/verisign-2009-not-found.txt", QStringLiteral("u34jedzcq.net"), FreeName},
        RealAnswerCase {"Cc2009NoMatch", "cc/verisign-2009-not-found.txt", QStringLiteral("u34jedzcq.cc"), FreeName},
        // Refusals: failed queries, not answers about the name.
        RealAnswerCase {"OrgLimitExceeded", "org/pir-2010-limit-exceeded.txt", QStringLiteral("google.org"),
            FailedQuery, "WHOIS LIMIT EXCEEDED"},
        RealAnswerCase {"ComDatabaseDown", "com/verisign-2011-database-down.txt", QStringLiteral("google.com"),
            FailedQuery, "Whois database is currently down"},
        // Registered names in today's layouts: "Taken", with what the old labels still find.
        RealAnswerCase {"Com2017Registered", "com/verisign-2017-google.com-modern.txt", QStringLiteral("google.com"),
            {"MarkMonitor Inc.", "Taken", "1997-09-15T04:00:00Z", NoInfoText,
                "NS1.GOOGLE.COM NS2.GOOGLE.COM NS3.GOOGLE.COM NS4.GOOGLE.COM "}},
        RealAnswerCase {"Info2018Registered", "info/afilias-2018-google.info-modern.txt", QStringLiteral("google.info"),
            {NoInfoText, "Taken", NoInfoText, NoInfoText,
                " NS1.GOOGLE.COM  NS2.GOOGLE.COM  NS3.GOOGLE.COM  NS4.GOOGLE.COM "}},
        RealAnswerCase {"Us2019Registered", "us/likexian-2019-google.us-modern.txt", QStringLiteral("google.us"),
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}},
        RealAnswerCase {"Biz2018Registered", "biz/neustar-2018-google.biz-modern.txt", QStringLiteral("google.biz"),
            {NoInfoText, "Taken", NoInfoText, NoInfoText, NoInfoText}}),
    [](const testing::TestParamInfo<RealAnswerCase> &info) { return std::string(info.param.name); });

// The refusal texts are exact: a registered name whose record merely mentions a limit in
// other words is still read as a record.
TEST_F(WhoisLookup, RefusalTextsAreExact)
{
    // The refusal text here is in lower case, so it does not match any refusal, and the answer is
    // read as a record: status "Taken" and registrar "R1".
    testing::internal::CaptureStderr();
    const WhoisResult result
        = lookupAnswered(QStringLiteral("example.org"), "Sponsoring Registrar:R1\r\nwhois limit exceeded\r\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.status, QStringLiteral("Taken"));
    EXPECT_EQ(result.registrar, QStringLiteral("R1"));
}

// Neither a TLD with no registry nor a name without a dot makes any connection; both give "Unknown
// TLD" as the status, with "-" in every other field.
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

// No service listens at the port, so the connection fails and every field reads "?"; the error
// stream is captured only to keep its line out of the log.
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
    // The half answer is dropped when the silence ends the read, so the registrar reads "?" like
    // every other field and is never taken from the partial line.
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
