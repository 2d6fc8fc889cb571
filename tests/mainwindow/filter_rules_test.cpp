/*
 * Table-driven checks of what DomainFilterWorker::fateOf decides for one criteria and one domain
 * name, plus a check of passesTypeTest against every TLD flag. selectCom and removeMode build the
 * criteria for each case. RuleCase carries the criteria, the domain and the expected fate into one
 * parameterised test. Two suites cover type tests and keyword tests, and a plain test walks the
 * TLD flags through pointers to members.
 */
#include "DomainFilterWorker.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// What the filter does to one row, per criteria and domain name (no table, no thread).

namespace {

using Fate = DomainFilterWorker::RowFate;

// Turns a fate into text so that EXPECT_STREQ prints readable names on failure. The "?" return
// covers values outside the four enumerators.
const char *fateName(Fate fate)
{
    switch (fate) {
    case Fate::Marked: return "Marked";
    case Fate::Unmarked: return "Unmarked";
    case Fate::Unchanged: return "Unchanged";
    case Fate::Removed: return "Removed";
    }
    return "?";
}

// Starts from a default FilterCriteria, clears cancelled and chooses com, then applies the
// callback. The callback therefore runs last and can override either setting. The default empty
// callback leaves the criteria as built.
FilterCriteria selectCom(const std::function<void(FilterCriteria &)> &more = {})
{
    FilterCriteria c;
    c.cancelled = false;
    c.tldCom = true;
    if (more)
        more(c);
    return c;
}

// Takes the criteria by value, so the caller's copy keeps its mode. Both flags are set because
// they are separate fields, and clearing only one would leave them contradictory.
FilterCriteria removeMode(FilterCriteria c)
{
    c.selectMode = false;
    c.removeMode = true;
    return c;
}

// The name becomes the test's suffix through the instantiation's name generator, so it must be
// unique within a suite and use only identifier characters.
struct RuleCase
{
    std::string name;
    FilterCriteria criteria;
    QString domain;
    Fate fate;
};

// gtest calls this to show a parameter in failure messages, so the case name is printed instead of
// a dump of the struct's bytes.
void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRules : public ::testing::TestWithParam<RuleCase>
{ };

TEST_P(FilterRules, DecidesTheRowsFate)
{
    const RuleCase &c = GetParam();
    // Compares fate names rather than enum values, so a mismatch reads as words, and the domain is
    // streamed after it for context.
    EXPECT_STREQ(fateName(DomainFilterWorker::fateOf(c.criteria, c.domain)), fateName(c.fate))
        << c.domain.toStdString();
}

// Shared tweaks for selectCom, each setting one field after com is chosen.
const auto lll = [](FilterCriteria &c) { c.typeLLL = true; };
const auto lettersOnly = [](FilterCriteria &c) { c.lettersOnly = true; };
const auto numbersOnly = [](FilterCriteria &c) { c.numbersOnly = true; };
const auto keywordAb = [](FilterCriteria &c) { c.keywords = QStringLiteral("ab"); };

// These expectations pin down the rules: the TLD match ignores case, "a.b.com" is unmarked, and
// names without a dot are never kept. In remove mode a kept row is Unchanged and a rejected one
// Removed. Letters-only and numbers-only together reject any non-empty name, and Arabic-Indic
// digits count as digits.
INSTANTIATE_TEST_SUITE_P(TypeTest, FilterRules,
    ::testing::Values(RuleCase {"ChosenTldMarked", selectCom(), QStringLiteral("a.com"), Fate::Marked},
        RuleCase {"OtherTldUnmarked", selectCom(), QStringLiteral("b.net"), Fate::Unmarked},
        RuleCase {"TldComparedLowerCased", selectCom(), QStringLiteral("Example.COM"), Fate::Marked},
        RuleCase {"SecondLabelIsTheTld", selectCom(), QStringLiteral("a.b.com"), Fate::Unmarked},
        RuleCase {"NoDotRejected", selectCom(), QStringLiteral("abc"), Fate::Unmarked},
        RuleCase {"EmptyNameRejected", selectCom(), QString(), Fate::Unmarked},
        RuleCase {"RemoveModeKeepsTheMark", removeMode(selectCom()), QStringLiteral("a.com"), Fate::Unchanged},
        RuleCase {"RemoveModeRemovesOtherTld", removeMode(selectCom()), QStringLiteral("a.net"), Fate::Removed},
        RuleCase {"PatternEqual", selectCom(lll), QStringLiteral("abc.com"), Fate::Marked},
        RuleCase {"PatternLonger", selectCom(lll), QStringLiteral("abcd.com"), Fate::Unmarked},
        RuleCase {"PatternWithDigit", selectCom(lll), QStringLiteral("ab1.com"), Fate::Unmarked},
        RuleCase {"PatternRightButTldWrong", selectCom(lll), QStringLiteral("abc.org"), Fate::Unmarked},
        RuleCase {"OneOfTwoPatterns", selectCom([](FilterCriteria &c) {
                      c.typeLLL = true;
                      c.typeL_LL = true;
                  }),
            QStringLiteral("a-bc.com"), Fate::Marked},
        RuleCase {"HyphenPattern", selectCom([](FilterCriteria &c) { c.typeL_L = true; }), QStringLiteral("a-b.com"),
            Fate::Marked},
        RuleCase {"DigitsPattern", selectCom([](FilterCriteria &c) { c.typeNNNN = true; }), QStringLiteral("1234.com"),
            Fate::Marked},
        RuleCase {"LettersOnlyKeeps", selectCom(lettersOnly), QStringLiteral("abc.com"), Fate::Marked},
        RuleCase {"LettersOnlyHyphen", selectCom(lettersOnly), QStringLiteral("a-b.com"), Fate::Unmarked},
        RuleCase {"LettersOnlyDigit", selectCom(lettersOnly), QStringLiteral("a1.com"), Fate::Unmarked},
        RuleCase {"NumbersOnlyKeeps", selectCom(numbersOnly), QStringLiteral("123.com"), Fate::Marked},
        RuleCase {"NumbersOnlyLetter", selectCom(numbersOnly), QStringLiteral("12a.com"), Fate::Unmarked},
        RuleCase {"BothClassesRejectEveryNonEmptyName", selectCom([](FilterCriteria &c) {
                      c.lettersOnly = true;
                      c.numbersOnly = true;
                  }),
            QStringLiteral("abc.com"), Fate::Unmarked},
        RuleCase {"OtherScriptDigitsAreDigits", selectCom(numbersOnly), QStringLiteral("\u0661\u0662\u0663.com"),
            Fate::Marked}),
    [](const auto &info) { return info.param.name; });

// Keywords are separated by line breaks, matched case-sensitively and only against the name before
// the TLD. Trailing empty lines are dropped, but an empty line between two keywords matches every
// name. Text made only of line breaks matches nothing. With keywords set, pattern and
// character-class settings are ignored, and in remove mode a kept row comes out Unmarked.
INSTANTIATE_TEST_SUITE_P(KeywordTest, FilterRules,
    ::testing::Values(RuleCase {"FoundInside", selectCom(keywordAb), QStringLiteral("xaby.com"), Fate::Marked},
        RuleCase {"NotAcrossHyphen", selectCom(keywordAb), QStringLiteral("xa-by.com"), Fate::Unmarked},
        RuleCase {"CaseSensitive", selectCom(keywordAb), QStringLiteral("AB.com"), Fate::Unmarked},
        RuleCase {"OnlyTheNamePartIsSearched", selectCom([](FilterCriteria &c) { c.keywords = QStringLiteral("com"); }),
            QStringLiteral("xy.com"), Fate::Unmarked},
        RuleCase {"FoundButTldWrong", selectCom(keywordAb), QStringLiteral("ab.net"), Fate::Unmarked},
        RuleCase {"AnyOfSeveral", selectCom([](FilterCriteria &c) { c.keywords = QStringLiteral("zz\nab\n"); }),
            QStringLiteral("cab.com"), Fate::Marked},
        RuleCase {"EmptyLineBetweenFindsEverything",
            selectCom([](FilterCriteria &c) { c.keywords = QStringLiteral("zz\n\nyy"); }), QStringLiteral("abc.com"),
            Fate::Marked},
        RuleCase {"OnlyLineBreaksFindNothing",
            selectCom([](FilterCriteria &c) { c.keywords = QStringLiteral("\n\n"); }), QStringLiteral("abc.com"),
            Fate::Unmarked},
        RuleCase {"OnlyLineBreaksRemoveInRemoveMode",
            removeMode(selectCom([](FilterCriteria &c) { c.keywords = QStringLiteral("\n"); })),
            QStringLiteral("abc.com"), Fate::Removed},
        RuleCase {
            "KeptInRemoveModeIsUnmarked", removeMode(selectCom(keywordAb)), QStringLiteral("ab.com"), Fate::Unmarked},
        RuleCase {"PatternsIgnored", selectCom([](FilterCriteria &c) {
                      c.keywords = QStringLiteral("ab");
                      c.typeNNN = true;
                      c.numbersOnly = true;
                  }),
            QStringLiteral("abcdef.com"), Fate::Marked},
        RuleCase {"NoDotNeverKept", selectCom([](FilterCriteria &c) { c.keywords = QStringLiteral("dot"); }),
            QStringLiteral("abc"), Fate::Unmarked}),
    [](const auto &info) { return info.param.name; });

TEST(FilterTlds, EachTldFieldChoosesItsOwnTld)
{
    // Each entry pairs a TLD flag, addressed through a pointer to member, with its text, so one
    // loop can both set the flag and build the domain.
    const struct
    {
        bool FilterCriteria::*field;
        const char *tld;
    } tlds[] = {{&FilterCriteria::tldCom, "com"}, {&FilterCriteria::tldNet, "net"}, {&FilterCriteria::tldOrg, "org"},
        {&FilterCriteria::tldBiz, "biz"}, {&FilterCriteria::tldUs, "us"}, {&FilterCriteria::tldInfo, "info"},
        {&FilterCriteria::tldCc, "cc"}, {&FilterCriteria::tldMobi, "mobi"}};
    for (const auto &chosen : tlds) {
        FilterCriteria c;
        // Sets exactly one flag on an otherwise default FilterCriteria.
        c.*chosen.field = true;
        EXPECT_TRUE(c.anyTld());
        for (const auto &row : tlds) {
            const QString domain = QStringLiteral("name.") + QLatin1String(row.tld);
            // The row should pass only when its entry is the chosen one. For example, with tldNet
            // chosen, "name.com" must fail and "name.net" pass, giving 8 by 8 checks in all.
            EXPECT_EQ(DomainFilterWorker::passesTypeTest(c, domain), chosen.field == row.field)
                << chosen.tld << " chosen, row " << row.tld;
        }
    }
    // A default FilterCriteria has no TLD chosen.
    EXPECT_FALSE(FilterCriteria {}.anyTld());
}

} // namespace
