#pragma once

#include <QString>

#include <optional>

// Registry dates: read with a date pattern, written as "yyyy-MM-dd".
namespace DateConversion {

// Reads text with pattern the way registry dates are read: from the start of the text,
// trailing text ignored, blanks before a field skipped, lenient (out-of-range values roll
// over into the next unit: a 32nd of December is the 1st of January), month and day names
// of the default locale in any letter case and never a number in their place, a zone
// abbreviation honoured and otherwise the default time zone. Writes the point in time as
// "yyyy-MM-dd" in the default time zone. Returns nothing, with the reason in failure,
// when nothing can be read or the pattern itself is not valid.
std::optional<QString> toIsoDay(const QString &text, const QString &pattern, QString *failure = nullptr);

} // namespace DateConversion
