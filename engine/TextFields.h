#pragma once

#include <QString>
#include <QStringList>

namespace TextFields {

// Cuts text at every occurrence of sep. Empty fields at the end are dropped, empty
// fields elsewhere stay; an empty text gives one empty field. This is how proxy lines,
// proxy specs and data-file lines are read.
QStringList split(const QString &text, QChar sep);

// Reads a whole decimal integer (an optional sign and digits, nothing else, no blanks).
// Returns false when the text is anything else or does not fit.
bool parseDecimal(const QString &text, int &value);

} // namespace TextFields
