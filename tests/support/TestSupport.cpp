/*
 * Holds the shared test helpers: GoogleTest printers for Qt types, an event-loop wait with a
 * deadline, whole-file reads, and memory figures of this process taken from /proc. The sanitizer
 * detection below decides how much extra memory a bound on the peak must allow.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <functional>

void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << "\" (" << bytes.toHex(' ').toStdString() << ')';
}

void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(list.at(i), os);
    }
    *os << ']';
}

void PrintTo(const QVariant &value, std::ostream *os)
{
    if (!value.isValid())
        *os << "<no value>";
    else
        *os << value.typeName() << ' ' << value.toString().toStdString();
}

namespace TestSupport {

bool waitUntilImpl(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // The predicate is checked once more after the deadline, so a condition met during the
        // last slice still counts.
        if (deadline.hasExpired())
            return pred();
        // Handles events for up to 20 ms, then sleeps briefly so the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {

// A memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"), in bytes;
// -1 when it cannot be read.
qint64 statusBytes(const QByteArray &label)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/self/status")).split('\n')) {
        if (!line.startsWith(label))
            continue;
        // "VmRSS:\t  1234 kB" becomes "1234 kB", then "1234" after the chop, giving 1234 * 1024 =
        // 1263616 bytes.
        QByteArray kilobytes = line.mid(label.size()).trimmed();
        kilobytes.chop(3); // " kB"
        bool ok = false;
        const qint64 value = kilobytes.trimmed().toLongLong(&ok);
        return ok ? value * 1024 : -1;
    }
    return -1;
}

} // namespace

qint64 residentBytes()
{
    return statusBytes("VmRSS:");
}

qint64 peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

bool resetPeakResident()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing "5" to clear_refs resets the peak to the present resident size; true only if exactly
    // one byte was written.
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_*; Clang is detected through __has_feature.
#define CORVANE_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define CORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_ADDRESS_SANITIZER 1
#elif __has_feature(thread_sanitizer)
#define CORVANE_THREAD_SANITIZER 1
#endif
#endif

// With programBytes at 100 MiB, AddressSanitizer allows 320 + 100 = 420 MiB and the thread
// sanitizer allows 4 * 100 = 400 MiB.
qint64 sanitizerOverheadBytes(qint64 programBytes)
{
#if defined(CORVANE_ADDRESS_SANITIZER)
    return qint64(320) * 1024 * 1024 + programBytes;
#elif defined(CORVANE_THREAD_SANITIZER)
    return 4 * programBytes;
#else
    Q_UNUSED(programBytes);
    return 0;
#endif
}

bool threadSanitizerBuild()
{
#if defined(CORVANE_THREAD_SANITIZER)
    return true;
#else
    return false;
#endif
}

} // namespace TestSupport
