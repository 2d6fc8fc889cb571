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

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Numeric fields whose values ICU checks against the field's range when numbers may not
// stand for names: day, hours, minutes, seconds and the like, and months, weekdays and
// quarters written as numbers (one or two letters).
bool isRangeCheckedNumber(QChar letter, qsizetype count)
{
    static const QString always = QStringLiteral("dDFHkKhmsSwWAg");
    static const QString asNumber = QStringLiteral("MLecQq");
    return always.contains(letter) || (count <= 2 && asNumber.contains(letter));
}

// The pattern with each of those numeric fields turned into a year field of the same
// width, which ICU reads without a range check. The fields stay where they were, numeric
// and of their width, so the text is cut into fields exactly as with the pattern itself;
// only the values are no longer judged. Neighbouring fields keep distinct letters, so no
// two fields merge into one.
QString withoutRangeChecks(const QString &pattern)
{
    static const QString years = QStringLiteral("yur");
    QString shape;
    shape.reserve(pattern.size());
    bool inQuotes = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'' || inQuotes || !isAsciiLetter(c)) {
            if (c == u'\'')
                inQuotes = !inQuotes;
            shape += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < pattern.size() && pattern.at(end) == c)
            ++end;
        const qsizetype count = end - i;
        QChar letter = c;
        if (isRangeCheckedNumber(c, count)) {
            const QChar before = shape.isEmpty() ? QChar() : shape.back();
            const QChar after = end < pattern.size() ? pattern.at(end) : QChar();
            for (const QChar year : years) {
                if (year != before && year != after) {
                    letter = year;
                    break;
                }
            }
        }
        shape += QString(count, letter);
        i = end;
    }
    return shape;
}

// A parser that first reads the shape of a date (see withoutRangeChecks): names must be
// names, numbers are taken whatever their values. Lenient otherwise.
std::unique_ptr<icu::SimpleDateFormat> makeShapeParser(const QString &pattern, QString *failure)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    // The shape pattern holds the same letters as the pattern, some numeric ones turned
    // into year letters, so it is valid exactly when the pattern is.
    auto parser = std::make_unique<icu::SimpleDateFormat>(toIcu(withoutRangeChecks(pattern)), locale, status);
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
    // Lenient parsing would also take a number for a month or day name ("2001-07-31" read
    // with "dd-MMM-yyyy" as a day in the year 36); a registry date in another layout must
    // come back unchanged instead. ICU's switch that forbids it also judges each value
    // against its field's range, which the shape pattern leaves nothing to judge.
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
    const std::unique_ptr<icu::SimpleDateFormat> parser = makeShapeParser(pattern, failure);
    if (!parser)
        return std::nullopt;
    const icu::UnicodeString source = toIcu(text);
    const auto unparseable = [&](const icu::ParsePosition &position) {
        if (failure)
            *failure = QStringLiteral("Unparseable date: ") + quoted(text) + QStringLiteral(" with pattern ")
                + quoted(pattern) + QStringLiteral(" (error at offset ")
                + QString::number(qMax(0, position.getErrorIndex())) + u')';
        return std::nullopt;
    };

    // First the shape: every name a name, in its place.
    icu::ParsePosition shape(0);
    parser->parse(source, shape);
    if (shape.getIndex() == 0)
        return unparseable(shape);

    // Then the values with the pattern itself, fully lenient now that every name is known
    // to be a name: values out of range roll over into the next unit. (ICU still refuses an
    // hour past 24; such a date does not parse.)
    UErrorCode status = U_ZERO_ERROR;
    parser->applyPattern(toIcu(pattern));
    parser->setBooleanAttribute(UDAT_PARSE_ALLOW_NUMERIC, true, status);
    icu::ParsePosition position(0);
    const UDate when = parser->parse(source, position);
    if (position.getIndex() == 0)
        return unparseable(position);
    return formatIsoDay(when);
}

} // namespace DateConversion
