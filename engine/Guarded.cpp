/*
 * Prints the exception being handled with its place, falling back to plain stdio when even the
 * text cannot be built.
 */
#include "Guarded.h"

#include "ErrorStream.h"

#include <QString>

#include <cstdio>
#include <exception>
#include <new>

namespace Guarded {

void reportCurrentException(const char *where) noexcept
{
    const char *what = "an exception that is no standard exception";
    try {
        // Rethrowing the current exception lets the catches below read its text; anything not
        // derived from std::exception keeps the default wording.
        throw;
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) { }
    try {
        ErrorStream::print(QString::fromUtf8(where),
            QStringLiteral("stopped by an exception (") + QString::fromLocal8Bit(what)
                + QStringLiteral("); it ends as a failure"));
    } catch (...) {
        // Not even the text could be made (memory exhausted): the plain bytes then.
        std::fprintf(stderr, "%s: stopped by an exception (%s); it ends as a failure\n", where, what);
        std::fflush(stderr);
    }
}

} // namespace Guarded
