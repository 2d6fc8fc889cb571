#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <ostream>

// Readable failure output for Qt types in GoogleTest.
void PrintTo(const QString &text, std::ostream *os);
void PrintTo(const QByteArray &bytes, std::ostream *os);
void PrintTo(const QStringList &list, std::ostream *os);
void PrintTo(const QVariant &value, std::ostream *os);

namespace TestSupport {

// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
template<typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000);

bool waitUntilImpl(const std::function<bool()> &pred, int timeoutMs);

template<typename Pred>
bool waitUntil(Pred pred, int timeoutMs)
{
    return waitUntilImpl(std::function<bool()>(std::move(pred)), timeoutMs);
}

// A directory that lives for the whole test program; HOME and XDG_CONFIG_HOME point
// into it, so no test ever reads or writes the real user's files.
QString testHome();

// Reads a whole file, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// The process's resident memory now, in bytes; -1 when it cannot be read.
qint64 residentBytes();
// The process's peak resident memory since the start or the last reset, in bytes
// (Linux: VmHWM); -1 when it cannot be read.
qint64 peakResidentBytes();
// Starts the peak over from the present resident size; false when the system refuses.
bool resetPeakResident();
// Memory that a sanitizer build holds on to besides the program's own (freed blocks in
// AddressSanitizer's quarantine, 256 MiB by default; the thread sanitizer's shadow of
// what was touched), to be added to a bound on the peak; 0 in a plain build.
qint64 sanitizerOverheadBytes(qint64 programBytes);
// Whether this is the thread-sanitizer build, where moving many megabytes costs minutes.
bool threadSanitizerBuild();

} // namespace TestSupport
