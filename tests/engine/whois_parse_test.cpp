// Reading a registry answer: the not-registered markers, the value after a label, and
// registry dates in the TLD's pattern, under a chosen default time zone and locale.
#include "TestSupport.h"
#include "WhoisChecker.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace {

// Sets ICU's default zone and locale for one test and puts the earlier ones back.
class IcuDefaults
{
public:
    // Both earlier defaults are saved in the member initialisers before anything changes.
    // createDefault hands back a copy that this object owns, and getDefault is copied into
    // m_locale. The destructor can therefore restore them even if the zone name given here is
    // unknown.
    IcuDefaults(const char *zone, const icu::Locale &locale)
        : m_zone(icu::TimeZone::createDefault())
        , m_locale(icu::Locale::getDefault())
    {
        setLocale(locale);
        // adoptDefault takes ownership of the zone created from the UTF-8 name. The date tests
        // read their zone-free texts in this zone, so "Etc/GMT+5" makes a registry day fall five
        // hours west of UTC.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    }
    ~IcuDefaults()
    {
        // release() passes the saved zone's ownership back to ICU. If it stayed in the unique_ptr
        // as well, the zone would be deleted twice: once by ICU and once when m_zone is destroyed.
        icu::TimeZone::adoptDefault(m_zone.release());
        setLocale(m_locale);
    }

private:
    static void setLocale(const icu::Locale &locale)
    {
        // ICU functions return at once when handed a status that already reports failure, so the
        // code must start from U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }

    std::unique_ptr<icu::TimeZone> m_zone;
    icu::Locale m_locale;
};

// One availability case: the registry answer for a domain, and the verdict isAvailable is expected
// to reach. name becomes the test's name, so each name must be unique and hold only letters,
// digits or underscores.
struct MarkerCase
{
    const char *name;
    QString domain;
    QString answer;
    bool available;
};

// gtest finds this overload by argument lookup and prints only the case name in failure messages,
// instead of the raw bytes of the struct.
void PrintTo(const MarkerCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisMarkers : public testing::TestWithParam<MarkerCase>
{ };

TEST_P(WhoisMarkers, DecideAvailability)
{
    // The answer goes first and the domain second; the domain's TLD picks which marker counts.
    EXPECT_EQ(WhoisChecker::isAvailable(GetParam().answer, GetParam().domain), GetParam().available);
}

// The cases show that markers belong to each TLD. The .org wording "Domain not found." is not
// available for .us, and .us also rejects "NOT FOUND". The domain's case does not matter
// ("EXAMPLE.NET" still matches). A TLD outside the handled set, or no TLD at all, never counts as
// available. The final lambda turns each case's name field into its test name.
INSTANTIATE_TEST_SUITE_P(Markers, WhoisMarkers,
    testing::Values(MarkerCase {"ComNoMatch", QStringLiteral("example.com"),
                        QStringLiteral("\nNo match for \"EXAMPLE.COM\".\n"), true},
        MarkerCase {"CcNoMatch", QStringLiteral("example.cc"), QStringLiteral("No match for \"EXAMPLE.CC\".\n"), true},
        MarkerCase {"ComMarkerNeedsItsBlank", QStringLiteral("example.com"), QStringLiteral("No match for\n"), false},
        MarkerCase {
            "ComMarkerCaseSensitive", QStringLiteral("example.com"), QStringLiteral("no match for \"x\"\n"), false},
        MarkerCase {"InfoNotFound", QStringLiteral("example.info"), QStringLiteral("NOT FOUND\n"), true},
        MarkerCase {"MobiNotFoundInsideText", QStringLiteral("example.mobi"), QStringLiteral("xNOT FOUNDx\n"), true},
        // Today's wordings of "not registered", next to the old markers.
        MarkerCase {"OrgModernWording", QStringLiteral("example.org"), QStringLiteral("Domain not found.\n"), true},
        MarkerCase {"UsModernWording", QStringLiteral("example.us"), QStringLiteral("No Data Found\n"), true},
        MarkerCase {
            "UsIgnoresOrgModernWording", QStringLiteral("example.us"), QStringLiteral("Domain not found.\n"), false},
        MarkerCase {"BizNotFound", QStringLiteral("example.biz"), QStringLiteral("Not found: example.biz\n"), true},
        MarkerCase {"UsNeedsItsOwnMarker", QStringLiteral("example.us"), QStringLiteral("NOT FOUND\n"), false},
        MarkerCase {
            "CapitalisedNameStillKnown", QStringLiteral("EXAMPLE.NET"), QStringLiteral("No match for \"x\"\n"), true},
        MarkerCase {
            "UnhandledTldNeverAvailable", QStringLiteral("example.xyz"), QStringLiteral("No match for \"x\"\n"), false},
        MarkerCase {"NoTldNeverAvailable", QStringLiteral("example"), QStringLiteral("NOT FOUND\n"), false}),
    [](const testing::TestParamInfo<MarkerCase> &info) { return std::string(info.param.name); });

// all chooses between two results. When true, every non-empty value is joined, each followed by
// one blank. When false, the last non-empty value is kept. expected is the exact text returned,
// padding included.
struct FieldCase
{
    const char *name;
    QString answer;
    QString label;
    bool all;
    QString expected;
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisFields : public testing::TestWithParam<FieldCase>
{ };

TEST_P(WhoisFields, TakeTheTextAfterTheLabel)
{
    EXPECT_EQ(WhoisChecker::extractField(GetParam().answer, GetParam().label, GetParam().all), GetParam().expected);
}

// This is the text extractField gives back when no line carries the label. The date cases also
// pass it through convertDate, which leaves it unchanged.
const QString NoInfo = QStringLiteral("Unable to find Info");

// The label is matched with its trailing blanks, character for character. With 23 blanks in the
// answer, a label padded to 24 finds nothing. With exactly 24 blanks, the value begins right after
// them.
INSTANTIATE_TEST_SUITE_P(Fields, WhoisFields,
    testing::Values(FieldCase {"LastValueWins", QStringLiteral("   Registrar: FIRST\n   Registrar: SECOND\n"),
                        QStringLiteral("Registrar: "), false, QStringLiteral("SECOND")},
        FieldCase {"AllValuesInOrderEachWithBlank",
            QStringLiteral("   Name Server: NS1.EXAMPLE.COM\n   Name Server: NS2.EXAMPLE.COM\n"),
            QStringLiteral("Name Server: "), true, QStringLiteral("NS1.EXAMPLE.COM NS2.EXAMPLE.COM ")},
        FieldCase {"ValueEndsAtTheLabelsNextOccurrence", QStringLiteral("X:aX:b\n"), QStringLiteral("X:"), false,
            QStringLiteral("a")},
        FieldCase {"ValueNotTrimmed", QStringLiteral("Created On: 15-apr-1997 \n"), QStringLiteral("Created On:"),
            false, QStringLiteral(" 15-apr-1997 ")},
        FieldCase {"EmptyLabelLinesAddNothing", QStringLiteral("Name Server:NS1.X\nName Server:\nName Server:\n"),
            QStringLiteral("Name Server:"), true, QStringLiteral("NS1.X ")},
        FieldCase {"EmptyLaterLineKeepsEarlierValue", QStringLiteral("Registrar: A\nRegistrar: \n"),
            QStringLiteral("Registrar: "), false, QStringLiteral("A")},
        FieldCase {
            "LabelAbsent", QStringLiteral("Domain Name: EXAMPLE.COM\n"), QStringLiteral("Registrar: "), false, NoInfo},
        FieldCase {"LabelNeedsItsBlank", QStringLiteral("Registrar:X\n"), QStringLiteral("Registrar: "), false, NoInfo},
        FieldCase {"PaddedLabelShortByOneBlank",
            QStringLiteral("Sponsoring Registrar:") + QString(23, u' ') + QStringLiteral("X\n"),
            QStringLiteral("Sponsoring Registrar:") + QString(24, u' '), false, NoInfo},
        FieldCase {"PaddedLabelExact",
            QStringLiteral("Sponsoring Registrar:") + QString(24, u' ') + QStringLiteral("MARKMONITOR, INC.\n"),
            QStringLiteral("Sponsoring Registrar:") + QString(24, u' '), false, QStringLiteral("MARKMONITOR, INC.")},
        // Labels are plain text: a dot in one matches only a dot.
        FieldCase {"LabelMatchedLiterally", QStringLiteral("Registrar? X\nRegistrar. Y\n"),
            QStringLiteral("Registrar. "), false, QStringLiteral("Y")},
        FieldCase {"EmptyAnswer", QString(), QStringLiteral("Registrar: "), true, NoInfo}),
    [](const testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

// zone is the ICU default zone for the case, and tld selects which stored pattern convertDate
// applies. expected is an ISO day, or the text itself when it does not parse.
struct DateCase
{
    const char *name;
    const char *zone;
    QString tld;
    QString text;
    QString expected;
};

void PrintTo(const DateCase &c, std::ostream *os)
{
    *os << c.name;
}

class WhoisDates : public testing::TestWithParam<DateCase>
{ };

TEST_P(WhoisDates, ComeOutAsIsoDays)
{
    const DateCase &c = GetParam();
    // The US locale lets English month and day names such as "apr" or "Tue" parse, whatever locale
    // the machine runs in.
    IcuDefaults defaults(c.zone, icu::Locale::getUS());
    // Each CaptureStderr must be ended by GetCapturedStderr before the next one starts; the next
    // line does that.
    testing::internal::CaptureStderr();
    EXPECT_EQ(WhoisChecker::convertDate(c.text, c.tld), c.expected);
    // The check below requires a trace naming the text exactly when the date comes back unchanged.
    // That includes NoInfo and ISO texts, but not an empty text.
    const QString trace = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    // A date that does not parse comes back unchanged with a trace; a parsed one is quiet.
    EXPECT_EQ(trace.contains(c.text), c.expected == c.text && !c.text.isEmpty()) << trace.toStdString();
}

// Worked rollovers: June has 30 days, so "31-jun-2010" becomes 2010-07-01. "23:61:00" on 31 July
// is 00:01 on 1 August. In UtcTwoHoursEast, Etc/GMT-2 is UTC+2, so 23:30 UTC is 01:30 the next
// day, giving 2012-08-01. In ZoneAbbreviationHonoured, 22:00 EST is 03:00 UTC on 1 July.
INSTANTIATE_TEST_SUITE_P(Dates, WhoisDates,
    testing::Values(DateCase {"MonthNameInLowerCase", "UTC", QStringLiteral("com"), QStringLiteral("15-apr-1997"),
                        QStringLiteral("1997-04-15")},
        DateCase {"NoZoneInTextReadInDefaultZone", "Etc/GMT+5", QStringLiteral("net"), QStringLiteral("15-APR-1997"),
            QStringLiteral("1997-04-15")},
        DateCase {"TrailingTextIgnored", "UTC", QStringLiteral("com"), QStringLiteral("15-apr-1997 (some note)"),
            QStringLiteral("1997-04-15")},
        DateCase {"LeadingBlankSkipped", "UTC", QStringLiteral("cc"), QStringLiteral(" 15-apr-1997"),
            QStringLiteral("1997-04-15")},
        DateCase {"OutOfRangeDayRollsOver", "UTC", QStringLiteral("com"), QStringLiteral("31-jun-2010"),
            QStringLiteral("2010-07-01")},
        DateCase {"DayPastYearEndRollsIntoNextYear", "UTC", QStringLiteral("com"), QStringLiteral("32-Dec-2011"),
            QStringLiteral("2012-01-01")},
        DateCase {"DayZeroRollsBackIntoLastYear", "UTC", QStringLiteral("com"), QStringLiteral("00-jan-2013"),
            QStringLiteral("2012-12-31")},
        DateCase {"MinutePastHourRollsIntoNextHour", "UTC", QStringLiteral("info"),
            QStringLiteral("31-Jul-2012 23:61:00 UTC"), QStringLiteral("2012-08-01")},
        DateCase {"SecondPastMinuteRollsIntoNextDay", "UTC", QStringLiteral("org"),
            QStringLiteral("31-Dec-2012 23:59:60 UTC"), QStringLiteral("2013-01-01")},
        DateCase {"DayPastMonthEndAfterDayName", "GMT", QStringLiteral("us"),
            QStringLiteral("Tue Mar 32 00:01:00 GMT 2007"), QStringLiteral("2007-04-01")},
        // The date library refuses an hour past 24 even when lenient: shown as written.
        DateCase {"HourPast24StaysAsWritten", "UTC", QStringLiteral("info"), QStringLiteral("31-Jul-2012 25:00:00 UTC"),
            QStringLiteral("31-Jul-2012 25:00:00 UTC")},
        DateCase {"UtcInUtc", "UTC", QStringLiteral("info"), QStringLiteral("31-Jul-2012 23:30:00 UTC"),
            QStringLiteral("2012-07-31")},
        DateCase {"UtcTwoHoursEast", "Etc/GMT-2", QStringLiteral("info"), QStringLiteral("31-Jul-2012 23:30:00 UTC"),
            QStringLiteral("2012-08-01")},
        DateCase {"GmtInGmt", "GMT", QStringLiteral("us"), QStringLiteral("Tue Mar 27 00:01:00 GMT 2007"),
            QStringLiteral("2007-03-27")},
        DateCase {"GmtFiveHoursWest", "Etc/GMT+5", QStringLiteral("biz"),
            QStringLiteral("Tue Mar 27 00:01:00 GMT 2007"), QStringLiteral("2007-03-26")},
        DateCase {"ZoneAbbreviationHonoured", "UTC", QStringLiteral("org"), QStringLiteral("30-Jun-2005 22:00:00 EST"),
            QStringLiteral("2005-07-01")},
        DateCase {"NotADate", "UTC", QStringLiteral("com"), QStringLiteral("n/a"), QStringLiteral("n/a")},
        DateCase {"NoInfoPassedOn", "UTC", QStringLiteral("com"), NoInfo, NoInfo},
        // Newer registry answers write ISO dates; read with the old pattern they must stay
        // as they are, not turn into some day in the year 36.
        DateCase {"IsoDateUnchanged", "UTC", QStringLiteral("com"), QStringLiteral("1997-09-15T04:00:00Z"),
            QStringLiteral("1997-09-15T04:00:00Z")},
        DateCase {"IsoDayUnchanged", "UTC", QStringLiteral("com"), QStringLiteral("2001-07-31"),
            QStringLiteral("2001-07-31")},
        // A number never stands for a month or day name, in range or not.
        DateCase {"MonthNumberForMonthName", "UTC", QStringLiteral("com"), QStringLiteral("15-04-1997"),
            QStringLiteral("15-04-1997")},
        DateCase {"MonthNumberPastRangeForMonthName", "UTC", QStringLiteral("net"), QStringLiteral("15-13-1997"),
            QStringLiteral("15-13-1997")},
        DateCase {"NumberForDayName", "GMT", QStringLiteral("biz"), QStringLiteral("3 Mar 27 00:01:00 GMT 2007"),
            QStringLiteral("3 Mar 27 00:01:00 GMT 2007")},
        DateCase {"MissingTimeForInfoPattern", "UTC", QStringLiteral("info"), QStringLiteral("31-Jul-2012"),
            QStringLiteral("31-Jul-2012")},
        DateCase {"UnhandledTldParsesNothing", "UTC", QStringLiteral("xyz"), QStringLiteral("15-apr-1997"),
            QStringLiteral("15-apr-1997")}),
    [](const testing::TestParamInfo<DateCase> &info) { return std::string(info.param.name); });

// The date patterns are program-wide; each test puts back the one it changed.
class WhoisDatePattern : public testing::Test
{
protected:
    // Only the com pattern is saved and put back, so a test here may change only that one.
    // Otherwise a changed pattern would reach the WhoisDates cases that run later in the same
    // process.
    void TearDown() override { WhoisChecker::setComDateFormat(m_saved); }
    // This default member initialiser runs when the fixture is built, before the test body changes
    // anything.
    const QString m_saved = WhoisChecker::dateFormat(QStringLiteral("com"));
};

TEST_F(WhoisDatePattern, InvalidStoredPatternLeavesTheDateAsItIs)
{
    IcuDefaults defaults("UTC", icu::Locale::getUS());
    // The date library rejects this stored pattern, and the expectation is that the date is
    // returned as given with an "invalid date pattern" trace.
    WhoisChecker::setComDateFormat(QStringLiteral("dd-MMM-yyyy jjj"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(WhoisChecker::convertDate(QStringLiteral("15-apr-1997 x"), QStringLiteral("com")),
        QStringLiteral("15-apr-1997 x"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid date pattern"), std::string::npos);
}

// A pattern edited in the store reads its numbers leniently too, abutting fields and quoted
// text included, and still takes no number for a name.
TEST_F(WhoisDatePattern, OtherPatternsRollOverToo)
{
    IcuDefaults defaults("UTC", icu::Locale::getUS());
    // Worked cases: month 13 of 2011 rolls to January 2012, so "31.13.2011" gives 2012-01-31. Hour
    // 24 on 31 December is accepted and gives 2012-01-01, unlike the hour 25 refused above. "01 12
    // 2011" stays as written because MMMM takes no number for the month name.
    const struct
    {
        QString pattern;
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("yyyyMMdd"), QStringLiteral("20111232"), QStringLiteral("2012-01-01")},
        {QStringLiteral("dd.MM.yyyy"), QStringLiteral("31.13.2011"), QStringLiteral("2012-01-31")},
        {QStringLiteral("'day' dd 'of' MMMM yyyy"), QStringLiteral("day 32 of December 2011"),
            QStringLiteral("2012-01-01")},
        {QStringLiteral("dd MMM yyyy HH:mm"), QStringLiteral("31 Dec 2011 24:00"), QStringLiteral("2012-01-01")},
        {QStringLiteral("dd MMMM yyyy"), QStringLiteral("01 12 2011"), QStringLiteral("01 12 2011")},
    };
    for (const auto &c : cases) {
        WhoisChecker::setComDateFormat(c.pattern);
        testing::internal::CaptureStderr();
        EXPECT_EQ(WhoisChecker::convertDate(c.text, QStringLiteral("com")), c.expected) << c.pattern.toStdString();
        // The output is discarded; ending the capture each pass keeps any traces quiet and lets
        // the next pass capture again.
        testing::internal::GetCapturedStderr();
    }
}

// Registry dates are Gregorian with ASCII digits whatever the user's own calendar and
// digits are.
TEST_F(WhoisDatePattern, GregorianWithAsciiDigitsInAnyLocale)
{
    // The pattern is set once, before the loop. The fixture's TearDown puts the saved pattern back
    // after the loop ends.
    WhoisChecker::setComDateFormat(QStringLiteral("yyyy.MM.dd"));
    for (const char *locale : {"th_TH", "ja_JP@calendar=japanese", "ar_EG", "fa_IR"}) {
        // A new IcuDefaults is built on each pass, so the locale changes per pass and the earlier
        // defaults return at the end of each pass. The "@calendar=japanese" keyword asks ICU for
        // the era calendar.
        IcuDefaults defaults("UTC", icu::Locale(locale));
        EXPECT_EQ(WhoisChecker::convertDate(QStringLiteral("1997.04.15"), QStringLiteral("com")),
            QStringLiteral("1997-04-15"))
            << locale;
    }
}

} // namespace
