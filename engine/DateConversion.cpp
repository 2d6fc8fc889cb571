#include "DateConversion.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Registry dates are Gregorian whatever calendar the user's locale prefers (a Buddhist or
// Japanese default calendar would read "1997" as a year of its own era), so both formats
// get a Gregorian calendar in the default time zone.
bool useGregorian(icu::SimpleDateFormat &format, const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), locale, status);
    if (U_FAILURE(status))
        return false;
    format.adoptCalendar(calendar.release());
    return true;
}

std::unique_ptr<icu::SimpleDateFormat> makeParser(const QString &pattern, QString *failure)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    auto parser = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), locale, status);
    if (U_SUCCESS(status)) {
        // The constructor takes any text; a letter that is no pattern letter only shows
        // when the pattern is used, so it is tried once on a date.
        icu::UnicodeString probe;
        parser->format(UDate(0), probe, nullptr, status);
    }
    if (U_FAILURE(status) || !useGregorian(*parser, locale)) {
        // A pattern edited in the preferences store outside the program: the date is
        // passed on unchanged, as one that does not parse, so the row stays usable.
        if (failure)
            *failure = QStringLiteral("invalid date pattern ") + quoted(pattern) + QStringLiteral(": ")
                + QString::fromLatin1(u_errorName(status));
        return nullptr;
    }
    parser->setLenient(true);
    // Lenient parsing would also take a number for a month name ("2001-07-31" read with
    // "dd-MMM-yyyy" as a day in the year 36); a registry date in another layout must come
    // back unchanged instead, so month and day names must be names.
    parser->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, false, status);
    return parser;
}

QString formatIsoDay(UDate when)
{
    // The root locale writes ASCII digits whatever the user's locale, so the column sorts
    // and saves the same everywhere.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale root = icu::Locale::getRoot();
    icu::SimpleDateFormat writer(icu::UnicodeString(u"yyyy-MM-dd"), root, status);
    useGregorian(writer, root);
    icu::UnicodeString out;
    writer.format(when, out);
    return fromIcu(out);
}

} // namespace

namespace DateConversion {

std::optional<QString> toIsoDay(const QString &text, const QString &pattern, QString *failure)
{
    const std::unique_ptr<icu::SimpleDateFormat> parser = makeParser(pattern, failure);
    if (!parser)
        return std::nullopt;

    icu::ParsePosition position(0);
    const UDate when = parser->parse(toIcu(text), position);
    if (position.getIndex() == 0) {
        if (failure)
            *failure = QStringLiteral("Unparseable date: ") + quoted(text) + QStringLiteral(" with pattern ")
                + quoted(pattern) + QStringLiteral(" (error at offset ")
                + QString::number(qMax(0, position.getErrorIndex())) + u')';
        return std::nullopt;
    }
    return formatIsoDay(when);
}

} // namespace DateConversion
