// A data file whose one line is tens of megabytes long, taken through the main window's
// own actions on a shown window: open, repaint, a window resize, a header click on the
// giant cell's column, fitting that column to its contents, save and print. Each step
// prints how long it held the GUI thread and the peak resident memory while it ran, next
// to a plain read and write of the same bytes (the save syncs its file to the disk, so
// the synced write is its baseline) and the file's size.
//
// Shapes of the line (each in a file of its own, between a few ordinary lines):
// - name: one long name without blanks or commas, all in Domain Name;
// - registrar: a short name, then one long Registrar of words with some letters
//   outside ASCII, then the other cells as usual;
// - wall: a 4 MB file of rows whose every cell holds about 5000 characters, so that
//   every visible cell is a long one.
//
//   giant_cell_bench [megabytes]      (default 50)
#include "BenchSupport.h"
#include "DomainTableModel.h"
#include "MainFrame.h"
#include "ProcessSetup.h"
#include "UserPrompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kOrdinaryRows = 20;

QByteArray ordinaryLine(int n)
{
    return QByteArray("plain") + QByteArray::number(n)
        + ".com,Taken,Some Registrar Inc.,2030-01-01,2001-01-01,ns1.example.com ns2.example.com,3,LLLLLN,6,12345,"
          "20,30,40\n";
}

QByteArray giantLine(const QByteArray &shape, qint64 bytes)
{
    QByteArray line;
    line.reserve(bytes + 200);
    if (shape == "wall") {
        // Many long cells at once: every visible cell of a screen of rows.
        const QByteArray cell = QByteArray("Long cell text with words ").repeated(200);
        for (int row = 0; line.size() < bytes; ++row) {
            line.append(QByteArray("wall") + QByteArray::number(row) + ".com");
            for (int c = 1; c < 13; ++c)
                line.append(',').append(cell);
            line.append('\n');
        }
        line.chop(1);
    } else if (shape == "name") {
        const QByteArray piece("abcdefghijklmnopqrstuvwxyz0123456789-");
        while (line.size() < bytes)
            line.append(piece);
        line.append(".com");
    } else {
        line.append("giant.com,Taken,");
        const QByteArray piece("Registrar Gesellschaft f\xC3\xBCr gro\xC3\x9F"
                               "e Namen und M\xC3\xA4rkte ");
        while (line.size() < bytes)
            line.append(piece);
        line.append(",2030-01-01,2001-01-01,ns1.example.com,3,LLLLL,5,1,2,3,4");
    }
    line.append('\n');
    return line;
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &shape, qint64 bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(shape) + QStringLiteral(".txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    for (int n = 0; n < kOrdinaryRows / 2; ++n)
        file.write(ordinaryLine(n));
    file.write(giantLine(shape, bytes));
    for (int n = kOrdinaryRows / 2; n < kOrdinaryRows; ++n)
        file.write(ordinaryLine(n));
    return path;
}

// Peak resident memory since the last reset, in bytes (VmHWM).
double peakBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() * 1024;
    }
    return 0;
}

void resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// One step: its time on the GUI thread (the work and the events it leaves behind, paints
// included) and the peak resident memory while it ran.
template<typename Step>
void measure(const char *shape, const char *name, double fileBytes, Step step)
{
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    step();
    QApplication::processEvents();
    const double ms = msSince(clock);
    const double peak = peakBytes();
    std::printf(
        "giant %-9s %-8s ms=%8.1f peak-MB=%7.1f peak/file=%.2f\n", shape, name, ms, peak / 1e6, peak / fileBytes);
    std::fflush(stdout);
}

double plainReadMs(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    while (file.read(chunk.data(), chunk.size()) > 0) { }
    return msSince(clock);
}

double plainWriteMs(const QString &from, const QString &to, bool synced)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = in.readAll();
    QElapsedTimer clock;
    clock.start();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return 0;
    out.write(bytes);
    out.flush();
    if (synced)
        ::fsync(out.handle()); // as the save does before it puts the file in place
    out.close();
    const double ms = msSince(clock);
    QFile::remove(to);
    return ms;
}

void run(const QTemporaryDir &dir, const QByteArray &shape, qint64 bytes)
{
    const QString path = writeFile(dir, shape, bytes);
    const double fileBytes = double(QFileInfo(path).size());
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    std::printf("giant %-9s file-MB=%.1f plain-read-ms=%.1f plain-write-ms=%.1f synced-write-ms=%.1f\n",
        shape.constData(), fileBytes / 1e6, plainReadMs(path), plainWriteMs(path, saved, false),
        plainWriteMs(path, saved, true));

    UserPrompts::Script prompts;
    auto frame = std::make_unique<MainFrame>();
    frame->resize(1000, 700);
    frame->show();
    QApplication::processEvents();
    QTableView *view = frame->view();
    const int column = shape == "name" ? 0 : 2;
    const char *s = shape.constData();

    measure(s, "open", fileBytes, [&] {
        prompts.answerFileName(path);
        frame->openDataFile();
    });
    measure(s, "repaint", fileBytes, [&] { view->viewport()->repaint(); });
    measure(s, "resize", fileBytes, [&] {
        frame->resize(1300, 900);
        QApplication::processEvents();
        view->viewport()->repaint();
    });
    measure(s, "sort", fileBytes, [&] {
        view->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
        QApplication::processEvents();
        view->viewport()->repaint();
    });
    measure(s, "sort-rev", fileBytes, [&] {
        view->horizontalHeader()->setSortIndicator(column, Qt::DescendingOrder);
        QApplication::processEvents();
        view->viewport()->repaint();
    });
    // A double click on the column's right border: the column fits its widest text.
    measure(s, "fit", fileBytes, [&] {
        view->resizeColumnToContents(column);
        QApplication::processEvents();
        view->viewport()->repaint();
    });
    measure(s, "save", fileBytes, [&] {
        prompts.answerFileName(saved);
        frame->saveDataFile();
    });
    if (QFileInfo(saved).size() < qint64(fileBytes) - 4 * kOrdinaryRows)
        std::fprintf(stderr, "save: the saved file is short\n");
    QFile::remove(saved);
    measure(s, "print", fileBytes, [&] {
        prompts.answerPrinter([&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
            return true;
        });
        frame->printTable();
    });
    frame.reset();
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    setUpProcess(); // the process set up as the program's own entry sets it up
    QTemporaryDir home;
    usePrivateHome(home.path(), "[General]\nlicenseagreementstatus=true\n");
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    QTemporaryDir dir;
    for (const QByteArray &shape : {QByteArray("name"), QByteArray("registrar")})
        run(dir, shape, megabytes * 1000 * 1000);
    run(dir, QByteArrayLiteral("wall"), 4 * 1000 * 1000);
    return 0;
}
