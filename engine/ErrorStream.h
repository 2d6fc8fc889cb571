#pragma once

#include <QString>

// Failures that the program does not show the user are printed to the error stream,
// one line each.
namespace ErrorStream {
// The program's own error lines, printed exactly as given, alone on their line (a user
// or a script may match them to the letter).
void line(const QString &text);
// Further diagnostics: the place they happened, then what happened.
void print(const QString &where, const QString &what);
} // namespace ErrorStream
