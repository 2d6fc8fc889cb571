#include "ErrorStream.h"

#include <QByteArray>

#include <cstdio>

namespace ErrorStream {

void line(const QString &text)
{
    // One fwrite per line so lines from different threads do not interleave.
    const QByteArray bytes = (text + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void print(const QString &where, const QString &what)
{
    line(where + QLatin1String(": ") + what);
}

} // namespace ErrorStream
