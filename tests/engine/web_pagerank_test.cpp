// The PageRank figure: the toolbar checksum, the exact request, and how the answer
// becomes the figure.
#include "FakeHttpServer.h"
#include "PageRankQuery.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// ---- the checksum ----
// Expected values come from a separate reference computation with unbounded integers,
// so a 32-bit overflow, a sign slip or a lost carry here shows up.

struct HashCase
{
    const char *name;
    QString text;
    qint64 firstPass; // strToNum(text, 5381, 33)
    qint64 secondPass; // strToNum(text, 0, 65599)
    // The result of hashUrl, built from both passes; ChecksumRange holds it to the range 0 to
    // 4294967295.
    qint64 hash;
    // The text checkHash makes of that hash, the value sent as ch= in the request; PageRankRequest
    // reuses the "Domain" and "MixedCaseKept" values.
    QString checksum;

    // The row name, so test listings stay readable.
    friend void PrintTo(const HashCase &c, std::ostream *os) { *os << c.name; }
};

class Checksum : public ::testing::TestWithParam<HashCase>
{ };

TEST_P(Checksum, MatchesTheReference)
{
    const HashCase &c = GetParam();
    // The hex arguments are the values in the field comments: 0x1505 is 5381, 0x21 is 33 and
    // 0x1003F is 65599. The rows fit each unit being added after the running value is multiplied
    // by the factor: for "a", 5381 × 33 + 97 = 177670 and 0 × 65599 + 97 = 97.
    EXPECT_EQ(PageRankQuery::strToNum(c.text, 0x1505, 0x21), c.firstPass);
    EXPECT_EQ(PageRankQuery::strToNum(c.text, 0, 0x1003F), c.secondPass);
    EXPECT_EQ(PageRankQuery::hashUrl(c.text), c.hash);
    // Chains hashUrl into checkHash the way the request builds its ch= value, so a slip in either
    // step shows.
    EXPECT_EQ(PageRankQuery::checkHash(PageRankQuery::hashUrl(c.text)), c.checksum);
}

// "Empty" leaves both seeds untouched, 5381 and 0. The two rows ending in U+FFFF push one pass
// past 4294967296 (4294999437 and 4295028814) while the combined hash still fits in 32 bits, and
// the emoji row feeds both units of its surrogate pair.
INSTANTIATE_TEST_SUITE_P(Texts, Checksum,
    ::testing::Values(
        HashCase {"Abc", QStringLiteral("abc"), 193485963, 807794786, 8738946, QStringLiteral("728738946")},
        HashCase {"Empty", QString(), 5381, 0, 4096, QStringLiteral("774096")},
        HashCase {"OneLetter", QStringLiteral("a"), 177670, 97, 45057, QStringLiteral("7845057")},
        HashCase {"Domain", QStringLiteral("www.example.com"), 2843247409, 2718216582, 2725544246,
            QStringLiteral("712725544246")},
        HashCase {"MixedCaseKept", QStringLiteral("www.ExAmple.COM"), 1850945169, 1540442406, 1800481174,
            QStringLiteral("721800481174")},
        HashCase {"NonAscii",
            QString::fromUtf8("www.b\xC3\xBC"
                              "cher.de"),
            2994293839, 2129782028, 3195094348, QStringLiteral("733195094348")},
        HashCase {"SurrogatePairCountsAsTwoUnits", QString::fromUtf8("www.\xF0\x9F\x98\x80.com"), 4260236802, 463988653,
            4226221837, QStringLiteral("714226221837")},
        // The last addition is not reduced: the pass result lies above 2 to the 32nd.
        HashCase {"FirstPassAbove32Bits", QStringLiteral("www.ysu2nh.com") + QChar(0xFFFF), 4294999437, 590543588,
            50494084, QStringLiteral("7350494084")},
        HashCase {"SecondPassAbove32Bits", QStringLiteral("www.ylh.com") + QChar(0xFFFF), 31623793, 4295028814,
            14712958, QStringLiteral("7614712958")}),
    [](const auto &info) { return std::string(info.param.name); });

struct CheckDigitCase
{
    const char *name;
    qint64 hash;
    QString checksum;

    // The row name, so test listings stay readable.
    friend void PrintTo(const CheckDigitCase &c, std::ostream *os) { *os << c.name; }
};

class CheckDigit : public ::testing::TestWithParam<CheckDigitCase>
{ };

// The rows expect "7", one check digit, then the hash in decimal with no sign or padding: 0 gives
// "700", 5 gives "775" and 45062 gives "7045062".
TEST_P(CheckDigit, IsPutBetweenSevenAndTheNumber)
{
    EXPECT_EQ(PageRankQuery::checkHash(GetParam().hash), GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(Hashes, CheckDigit,
    ::testing::Values(CheckDigitCase {"Zero", 0, QStringLiteral("700")},
        CheckDigitCase {"OddDigitCountOddRemainder", 5, QStringLiteral("775")},
        CheckDigitCase {"OddDigitCountNine", 9, QStringLiteral("759")},
        CheckDigitCase {"EvenDigitCountNotHalved", 10, QStringLiteral("7810")},
        CheckDigitCase {"DoubledDigitAboveNine", 19, QStringLiteral("7919")},
        CheckDigitCase {"EvenDigitCountDoubled", 55, QStringLiteral("7455")},
        CheckDigitCase {"DigitSumMultipleOfTen", 45062, QStringLiteral("7045062")},
        CheckDigitCase {"LargestHashHasNoSign", 4294967295, QStringLiteral("714294967295")},
        CheckDigitCase {"TenDigits", 1000000000, QStringLiteral("781000000000")}),
    [](const auto &info) { return std::string(info.param.name); });

// Grows one text to 2000 units and checks the hash at every length, so an overflow that only shows
// on long or high-valued input is caught.
TEST(ChecksumRange, HashStaysWithinThirtyTwoBitsForLongAndWideTexts)
{
    QString text;
    for (int i = 0; i < 2000; ++i) {
        // Units step down by 31 from 0xFFFF; the last, at i = 1999, is 65535 − 61969 = 3566, so
        // every unit is large and none is zero.
        text += QChar(static_cast<char16_t>(0xFFFF - i * 31));
        const qint64 hash = PageRankQuery::hashUrl(text);
        ASSERT_GE(hash, 0);
        ASSERT_LE(hash, 4294967295LL);
    }
}

// ---- the request and the answer ----

class PageRankService : public ::testing::Test
{
protected:
    // Only pageRankBase is pointed at the fake server; every other endpoint keeps its current
    // value.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start());
        ServiceEndpoints endpoints = m_saved;
        endpoints.pageRankBase = m_server.base();
        ServiceEndpoints::setCurrent(endpoints);
    }
    // Restores the endpoints captured at construction, before SetUp changed them, so later tests
    // see the originals.
    void TearDown() override { ServiceEndpoints::setCurrent(m_saved); }

    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    FakeHttpServer m_server;
    ProgramState m_state;
};

struct RequestCase
{
    const char *name;
    QString domain;
    QByteArray target;

    // The row name, so test listings stay readable.
    friend void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.name; }
};

class PageRankRequest : public PageRankService, public ::testing::WithParamInterface<RequestCase>
{ };

TEST_P(PageRankRequest, AsksForWwwAndTheDomainWithItsChecksum)
{
    // The reply's third field is "4", so getting "4" back shows the request was answered and the
    // reply was read.
    m_server.setReply({.status = 200, .body = "Rank_1:1:4\n"});
    EXPECT_EQ(PageRankQuery(m_state).getPageRank(GetParam().domain), QStringLiteral("4"));
    ASSERT_EQ(m_server.requestCount(), 1);
    // target() holds the path and query without the method or HTTP version.
    EXPECT_EQ(m_server.requests().constFirst().target(), GetParam().target);
}

INSTANTIATE_TEST_SUITE_P(Domains, PageRankRequest,
    ::testing::Values(
        RequestCase {"Plain", QStringLiteral("example.com"),
            "/tbr?client=navclient-auto&features=Rank&ch=712725544246&features=Rank&q=info:www.example.com"},
        RequestCase {"CellAlreadyStartsWithWww", QStringLiteral("www.example.com"),
            "/tbr?client=navclient-auto&features=Rank&ch=732541974575&features=Rank&q=info:www.www.example.com"},
        RequestCase {"CaseKept", QStringLiteral("ExAmple.COM"),
            "/tbr?client=navclient-auto&features=Rank&ch=721800481174&features=Rank&q=info:www.ExAmple.COM"}),
    [](const auto &info) { return std::string(info.param.name); });

struct AnswerCase
{
    const char *name;
    int status;
    QByteArray body;
    QString figure;

    // The row name, so test listings stay readable.
    friend void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }
};

class PageRankAnswer : public PageRankService, public ::testing::WithParamInterface<AnswerCase>
{ };

TEST_P(PageRankAnswer, GivesTheThirdColonField)
{
    // The body is sent with the row's status, so a failing status carries a well-formed body too.
    m_server.setReply({.status = GetParam().status, .body = GetParam().body});
    ::testing::internal::CaptureStderr(); // failed requests report there
    const QString figure = PageRankQuery(m_state).getPageRank(QStringLiteral("example.com"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(figure, GetParam().figure);
}

// The rows take the third colon-separated field; empty leading fields still count ("::7" gives
// "7") and a trailing CR LF is dropped. An empty third field, fewer than three fields, or a 404 or
// 503 status give "-".
INSTANTIATE_TEST_SUITE_P(Answers, PageRankAnswer,
    ::testing::Values(AnswerCase {"Usual", 200, "Rank_1:1:5\n", QStringLiteral("5")},
        AnswerCase {"ThreeFields", 200, "p:q:r", QStringLiteral("r")},
        AnswerCase {"OnlyThirdCounts", 200, "p:q:r:s", QStringLiteral("r")},
        AnswerCase {"EmptyLeadingFieldsCount", 200, "::7", QStringLiteral("7")},
        AnswerCase {"CrLfDropped", 200, "a:b:10\r\n", QStringLiteral("10")},
        AnswerCase {"TrailingSeparator", 200, "p:q:", QStringLiteral("-")},
        AnswerCase {"OneColon", 200, "p:q", QStringLiteral("-")},
        AnswerCase {"NoColon", 200, "nothing", QStringLiteral("-")},
        AnswerCase {"OnlySeparators", 200, ":::", QStringLiteral("-")},
        AnswerCase {"ErrorTextAsBody", 200, "Error!", QStringLiteral("-")},
        AnswerCase {"EmptyBody", 200, "", QStringLiteral("-")},
        AnswerCase {"NotFound", 404, "a:b:c", QStringLiteral("-")},
        AnswerCase {"Unavailable", 503, "a:b:c", QStringLiteral("-")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageRankService, UnreachableServiceGivesDash)
{
    // With the server stopped the request cannot connect, so this covers a failed fetch rather
    // than a bad answer.
    m_server.stop();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PageRankQuery(m_state).getPageRank(QStringLiteral("example.com")), QStringLiteral("-"));
    // Besides the "-", the failure must leave some report on stderr.
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

} // namespace
