#include "ErrorStream.h"

#include <QByteArray>

#include <cstdio>

namespace ErrorStream {

void print(const QString &where, const QString &what)
{
    // One fwrite per line so lines from different threads do not interleave.
    const QByteArray line = (where + QLatin1String(": ") + what + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace ErrorStream
