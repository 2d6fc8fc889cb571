// corvane-page-painter: the program's own helper that lays the start page out and paints
// it (StartPageLayout). It reads one request on its standard input, writes the picture
// and the areas of its links on its standard output and ends. The program that starts
// it watches its processor time and memory and ends it past its bounds; the helper sets
// the same bounds on itself first, so it also ends when nobody watches.
#include "StartPageLayout.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The helper's own bounds: processor time (a hard end a second after the soft one, for
// a helper that does not end on the first signal) and memory.
constexpr rlim_t CpuSeconds = StartPageLayout::MaxProcessorSeconds;
constexpr rlim_t MemoryBytes = rlim_t(StartPageLayout::MaxMemoryBytes);

// Exit codes the program tells apart from a clean end.
constexpr int BadRequest = 2;
constexpr int NoPicture = 3;
constexpr int WriteFailed = 4;
constexpr int NoParent = 5;

bool limitSelf(pid_t parent)
{
    // Ends with the thread that started it, also when the program ends by a signal or
    // without a word; a parent already gone before the request was made leaves nobody
    // to serve.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return false;
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit cpu {CpuSeconds, CpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#if !defined(CORVANE_SANITIZED)
    // A sanitizer's shadow memory lies outside what a data limit can tell apart; its
    // builds rely on the program's watch alone.
    const rlimit memory {MemoryBytes, MemoryBytes};
    setrlimit(RLIMIT_DATA, &memory);
#endif
    return true;
}

// Reads the whole request, at most the bound of a well-formed one.
bool readRequest(QByteArray &bytes)
{
    constexpr qsizetype Bound = StartPageLayout::MaxPageBytes + StartPageLayout::MaxFontBytes + 64;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (bytes.size() + got > Bound)
            return false;
        bytes.append(chunk, qsizetype(got));
    }
}

bool writeAll(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t done = write(STDOUT_FILENO, data, std::size_t(std::min<qint64>(size, 1 << 20)));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || !limitSelf(pid_t(std::strtol(argv[1], nullptr, 10))))
        return NoParent;
    QByteArray bytes;
    if (!readRequest(bytes))
        return BadRequest;
    const std::optional<StartPageLayout::Request> request = StartPageLayout::decodeRequest(bytes);
    if (!request)
        return BadRequest;
    bytes = QByteArray();

    // The page's own oddities (unknown fonts, odd sizes) are no news to anybody.
    qInstallMessageHandler(quiet);
    int toolkitArgc = 1;
    QGuiApplication app(toolkitArgc, argv);
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(request->base));
    palette.setColor(QPalette::Text, QColor::fromRgb(request->text));
    palette.setColor(QPalette::Link, QColor::fromRgb(request->link));
    QGuiApplication::setPalette(palette);

    const StartPageLayout::Picture picture = StartPageLayout::paint(*request);
    const QImage &image = picture.image;
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return NoPicture;
    const QByteArray header = StartPageLayout::encodeHeader(image.size());
    if (!writeAll(header.constData(), header.size()))
        return WriteFailed;
    const qint64 rowBytes = qint64(image.width()) * 4;
    for (int row = 0; row < image.height(); ++row) {
        if (!writeAll(reinterpret_cast<const char *>(image.constScanLine(row)), rowBytes))
            return WriteFailed;
    }
    const QByteArray links = StartPageLayout::encodeLinks(picture.links);
    if (!writeAll(links.constData(), links.size()))
        return WriteFailed;
    return 0;
}
