// The registry table and the name operations of the whois checker: which service each
// top-level domain goes to with which line, and the name part, length and pattern.
#include "FakeWhoisServer.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The expected length is kept as text because getNameLength returns a string, "-" when there is no
// name.
struct NameCase
{
    const char *name;
    QString domain;
    QString tld, namePart, length, pattern;
};

void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisNameOperations : public testing::TestWithParam<NameCase>
{ };

TEST_P(WhoisNameOperations, AgreeOnTheName)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(WhoisChecker::getTld(c.domain), c.tld);
    EXPECT_EQ(WhoisChecker::getName(c.domain), c.namePart);
    EXPECT_EQ(WhoisChecker::getNameLength(c.domain), c.length);
    EXPECT_EQ(WhoisChecker::getNamePattern(c.domain), c.pattern);
}

// getName returns this text when the domain has no dot.
const QString NoDot = QStringLiteral("There is no . (dot) in domain name");
const QString Unknown = QStringLiteral("UnknownTLD");

// The top-level domain is the label after the first dot, lower-cased, so "a.b.com" gives "b", and
// empty labels are skipped, as in "abc..net". In the pattern, each letter (underscore included)
// becomes L and each digit of any script becomes N, while a hyphen is kept. Length counts UTF-16
// units, so "a" plus one emoji is 3 and reads LLL.
INSTANTIATE_TEST_SUITE_P(Names, WhoisNameOperations,
    testing::Values(NameCase {"CapitalsLowerCasedForTldOnly", QStringLiteral("Example.COM"), QStringLiteral("com"),
                        QStringLiteral("Example"), QStringLiteral("7"), QStringLiteral("LLLLLLL")},
        NameCase {"SecondLabelNotLast", QStringLiteral("a.b.com"), QStringLiteral("b"), QStringLiteral("a"),
            QStringLiteral("1"), QStringLiteral("L")},
        NameCase {
            "LeadingDot", QStringLiteral(".com"), QStringLiteral("com"), QString(), QStringLiteral("0"), QString()},
        NameCase {"RunOfDots", QStringLiteral("abc..net"), QStringLiteral("net"), QStringLiteral("abc"),
            QStringLiteral("3"), QStringLiteral("LLL")},
        NameCase {"NoDot", QStringLiteral("abc"), Unknown, NoDot, QStringLiteral("-"), QStringLiteral("-")},
        NameCase {"TrailingDotOnly", QStringLiteral("abc."), Unknown, QStringLiteral("abc"), QStringLiteral("3"),
            QStringLiteral("-")},
        NameCase {"OnlyDots", QStringLiteral("..."), Unknown, QString(), QStringLiteral("0"), QStringLiteral("-")},
        NameCase {"Empty", QString(), Unknown, NoDot, QStringLiteral("-"), QStringLiteral("-")},
        NameCase {"DigitsAndHyphen", QStringLiteral("abc-12.com"), QStringLiteral("com"), QStringLiteral("abc-12"),
            QStringLiteral("6"), QStringLiteral("LLL-NN")},
        NameCase {"UnderscoreIsALetter", QStringLiteral("a_b.org"), QStringLiteral("org"), QStringLiteral("a_b"),
            QStringLiteral("3"), QStringLiteral("LLL")},
        NameCase {"UnhandledTldStillHasAPattern", QStringLiteral("abc.xyz"), QStringLiteral("xyz"),
            QStringLiteral("abc"), QStringLiteral("3"), QStringLiteral("LLL")},
        NameCase {"ArabicIndicDigits", QStringLiteral("\u0661\u0662\u0663.com"), QStringLiteral("com"),
            QStringLiteral("\u0661\u0662\u0663"), QStringLiteral("3"), QStringLiteral("NNN")},
        // Counted in UTF-16 units: a character outside the BMP counts twice.
        NameCase {"OutsideBmpCountsTwice", QStringLiteral("a\U0001F600.net"), QStringLiteral("net"),
            QStringLiteral("a\U0001F600"), QStringLiteral("3"), QStringLiteral("LLL")},
        NameCase {"NonAsciiLetters", QStringLiteral("\u00e9t\u00e9.info"), QStringLiteral("info"),
            QStringLiteral("\u00e9t\u00e9"), QStringLiteral("3"), QStringLiteral("LLL")}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

// Seven registry services, one per family, on different loopback addresses and one port
// (the checker has one whois port for all of them).
class RegistryServices : public testing::Test
{
protected:
    // These are indices into m_servers; Count is 7. Service i answers with "answer of service i".
    enum { ComNet, Cc, Info, Org, Mobi, Us, Biz, Count };

    void SetUp() override
    {
        m_saved = ServiceEndpoints::current();
        // startAll is called up to five times until one call starts all seven servers. The
        // assertion below fails the test if none did.
        for (int attempt = 0; attempt < 5 && !startAll(); ++attempt) { }
        ASSERT_EQ(m_servers.size(), size_t(Count));
        ServiceEndpoints endpoints = m_saved;
        endpoints.comNetServer = m_servers[ComNet]->address();
        endpoints.ccServer = m_servers[Cc]->address();
        endpoints.infoServer = m_servers[Info]->address();
        endpoints.orgServer = m_servers[Org]->address();
        endpoints.mobiServer = m_servers[Mobi]->address();
        endpoints.usServer = m_servers[Us]->address();
        endpoints.bizServer = m_servers[Biz]->address();
        // Every server shares the first server's port, because the checker has a single whois
        // port.
        endpoints.whoisPort = m_servers[ComNet]->port();
        ServiceEndpoints::setCurrent(endpoints);
    }

    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    bool startAll()
    {
        m_servers.clear();
        quint16 port = 0;
        for (int i = 0; i < Count; ++i) {
            auto server = std::make_unique<FakeWhoisServer>(QStringLiteral("127.0.1.%1").arg(i + 1), port);
            server->send("answer of service " + QByteArray::number(i) + "\r\n");
            if (!server->start())
                return false;
            port = server->port();
            m_servers.push_back(std::move(server));
        }
        return true;
    }

    int totalConnections() const
    {
        int total = 0;
        for (const auto &server : m_servers)
            total += server->connectionCount();
        return total;
    }

    ProgramState m_state;
    ServiceEndpoints m_saved;
    std::vector<std::unique_ptr<FakeWhoisServer>> m_servers;
};

TEST_F(RegistryServices, EachTldGoesToItsServiceWithItsLine)
{
    struct Row
    {
        QString domain;
        int service;
        QByteArray line;
    };
    // .com and .net are sent as "domain " followed by the name, while every other service gets the
    // bare name. The name is sent in the case it was given.
    const Row rows[] = {
        {QStringLiteral("Example.COM"), ComNet, "domain Example.COM\r\n"},
        {QStringLiteral("example.net"), ComNet, "domain example.net\r\n"},
        {QStringLiteral("example.cc"), Cc, "example.cc\r\n"},
        {QStringLiteral("example.info"), Info, "example.info\r\n"},
        {QStringLiteral("Example.Org"), Org, "Example.Org\r\n"},
        {QStringLiteral("example.mobi"), Mobi, "example.mobi\r\n"},
        {QStringLiteral("example.us"), Us, "example.us\r\n"},
        {QStringLiteral("EXAMPLE.BIZ"), Biz, "EXAMPLE.BIZ\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.domain.toStdString());
        const int before = totalConnections();
        const int servedBefore = m_servers[row.service]->connectionCount();
        WhoisChecker checker(m_state);
        // The service's "\r\n" line ending comes back as "\n".
        EXPECT_EQ(checker.queryRegistry(row.domain), QStringLiteral("answer of service %1\n").arg(row.service));
        EXPECT_EQ(m_servers[row.service]->connectionCount(), servedBefore + 1);
        // Checking both counters shows the query made exactly one connection, and made it to that
        // row's service only.
        EXPECT_EQ(totalConnections(), before + 1);
        EXPECT_EQ(m_servers[row.service]->lastReceived(), row.line);
    }
}

TEST_F(RegistryServices, UnhandledTldsSendNothing)
{
    // These cover an unlisted top-level domain, "a.b.com" (whose top-level domain reads as "b"),
    // no dot, a trailing dot only, and an empty name. Each must get the fixed text, write nothing
    // to stderr, and open no connection.
    for (const QString &domain : {QStringLiteral("example.de"), QStringLiteral("a.b.com"), QStringLiteral("abc"),
             QStringLiteral("abc."), QString()}) {
        WhoisChecker checker(m_state);
        testing::internal::CaptureStderr();
        EXPECT_EQ(checker.queryRegistry(domain), QStringLiteral("Don't know about this TLD"));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string());
    }
    EXPECT_EQ(totalConnections(), 0);
}

TEST_F(RegistryServices, HostsAreReadWhenTheCheckerIsBuilt)
{
    // The checker is built before comNetServer is changed, so the answer from service 0 shows the
    // host was read at construction. TearDown restores the saved endpoints.
    WhoisChecker checker(m_state);
    ServiceEndpoints elsewhere = ServiceEndpoints::current();
    elsewhere.comNetServer = QStringLiteral("bad..host");
    ServiceEndpoints::setCurrent(elsewhere);

    EXPECT_EQ(checker.queryRegistry(QStringLiteral("example.com")), QStringLiteral("answer of service 0\n"));
}

TEST(WhoisRegistryDefaults, RealPublicServicesOnPort43)
{
    const ServiceEndpoints defaults = ServiceEndpoints::defaults();
    EXPECT_EQ(defaults.whoisPort, 43);
    for (const QString &host : {defaults.comNetServer, defaults.ccServer, defaults.infoServer, defaults.orgServer,
             defaults.mobiServer, defaults.usServer, defaults.bizServer}) {
        // Each default host must begin with "whois." or "ccwhois.".
        EXPECT_TRUE(host.startsWith(QStringLiteral("whois.")) || host.startsWith(QStringLiteral("ccwhois.")))
            << host.toStdString();
    }
}

// The date patterns are program-wide; each test puts back what it changed.
class WhoisDatePatterns : public testing::Test
{
protected:
    // The com and net patterns captured when the fixture was built are restored, because setters
    // change them for the whole program.
    void TearDown() override
    {
        WhoisChecker::setComDateFormat(m_com);
        WhoisChecker::setNetDateFormat(m_net);
    }
    const QString m_com = WhoisChecker::dateFormat(QStringLiteral("com"));
    const QString m_net = WhoisChecker::dateFormat(QStringLiteral("net"));
};

TEST_F(WhoisDatePatterns, DefaultsPerTld)
{
    const QString day = QStringLiteral("dd-MMM-yyyy");
    const QString dayTime = QStringLiteral("dd-MMM-yyyy HH:mm:ss zzz");
    const QString weekday = QStringLiteral("EEE MMM dd HH:mm:ss zzz yyyy");
    // A top-level domain with no pattern, such as xyz, gives an empty string.
    const std::pair<const char *, QString> expected[] = {{"com", day}, {"net", day}, {"cc", day}, {"info", dayTime},
        {"org", dayTime}, {"mobi", dayTime}, {"us", weekday}, {"biz", weekday}, {"xyz", QString()}};
    for (const auto &[tld, pattern] : expected)
        EXPECT_EQ(WhoisChecker::dateFormat(QString::fromLatin1(tld)), pattern) << tld;
    EXPECT_EQ(WhoisChecker::outputDateFormat(), QStringLiteral("yyyy-MM-dd"));
}

TEST_F(WhoisDatePatterns, SetterChangesOnlyItsTldFromTheNextConversion)
{
    const QString date = QStringLiteral("1997.04.15");
    testing::internal::CaptureStderr();
    // "1997.04.15" does not fit the default dd-MMM-yyyy pattern, so it comes back unchanged. After
    // the setter it is rewritten in the output form yyyy-MM-dd, while net keeps its old pattern.
    // Whatever the conversions write to stderr is captured and dropped.
    EXPECT_EQ(WhoisChecker::convertDate(date, QStringLiteral("com")), date);
    WhoisChecker::setComDateFormat(QStringLiteral("yyyy.MM.dd"));
    EXPECT_EQ(WhoisChecker::convertDate(date, QStringLiteral("com")), QStringLiteral("1997-04-15"));
    EXPECT_EQ(WhoisChecker::convertDate(date, QStringLiteral("net")), date);
    testing::internal::GetCapturedStderr();
}

} // namespace
