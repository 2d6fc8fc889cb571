#pragma once

#include <QString>

// Failures that the program does not show the user are printed to the error stream,
// one line each, with the place they happened.
namespace ErrorStream {
void print(const QString &where, const QString &what);
}
