// Taking many rows out of a table opened from a data file, through the main window's own
// actions (dialogs answered in advance), each next to a plain baseline of the same run:
// - remove selected: Remove Selected on 200,000 rows whose marks lie in 1 to 20,000 runs
//   of neighbours, in milliseconds, against taking the same rows out of a plain vector of
//   their lines;
// - filter memory: a Filter List run in Remove Mode that takes out 98 % of 500,000 rows:
//   resident megabytes before the open, after it, after the run, and after a further
//   trim of the C library's free memory (what the run left to give back), the time that
//   trim took, and the longest the GUI thread went without serving its events;
// - trim cost: how long the one trim at the end of such a run keeps the GUI thread, on
//   500,000 and 1,000,000 rows, against nothing (it is the whole step).
#include "BenchSupport.h"
#include "DomainFilterWorker.h"
#include "DomainTableModel.h"
#include "FIlterUpDialog.h"
#include "FreedMemory.h"
#include "MainFrame.h"
#include "PackedCells.h"
#include "ProcessSetup.h"
#include "UserPrompts.h"
#include "WebTransfer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <malloc.h>

namespace {

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Lines like a scanned list's: every name ".com" (kept by the filter below) or ".net",
// the ".net" ones in the given share, spread at random.
QString writeFile(const QTemporaryDir &dir, qint64 lines, int rejectedPercent, std::vector<QByteArray> *kept = nullptr)
{
    const QString path = dir.filePath(QStringLiteral("removal-%1-%2.txt").arg(lines).arg(rejectedPercent));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    std::mt19937 random(20261213);
    QByteArray chunk;
    for (qint64 i = 0; i < lines; ++i) {
        QByteArray name;
        for (quint32 n = 4 + random() % 9; n > 0; --n)
            name += char('a' + random() % 26);
        const bool reject = int(random() % 100) < rejectedPercent;
        const QByteArray line = name + (reject ? ".net" : ".com") + ",Taken,Registrar "
            + QByteArray::number(random() % 200) + ",2027-01-01,2001-01-01,ns1.host" + QByteArray::number(random() % 50)
            + ".com ns2.host.com,-,LLLL," + QByteArray::number(name.size()) + ",-,-,-,-\n";
        if (kept)
            kept->push_back(line);
        chunk += line;
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

std::unique_ptr<MainFrame> openedInAWindow(UserPrompts::Script &prompts, const QString &path)
{
    auto frame = std::make_unique<MainFrame>();
    QApplication::processEvents();
    prompts.answerFileName(path);
    frame->openDataFile();
    QApplication::processEvents();
    return frame;
}

// ---- Remove Selected ----------------------------------------------------------------

// Marks half the rows, in runs of neighbours spread evenly over the table.
std::vector<bool> markedInRuns(int rows, int runs)
{
    std::vector<bool> marked(size_t(rows), false);
    const int length = rows / 2 / runs;
    const int stride = rows / runs;
    for (int run = 0; run < runs; ++run)
        std::fill_n(marked.begin() + run * stride, length, true);
    return marked;
}

void removeSelectedFigures(const QTemporaryDir &dir)
{
    constexpr int kRows = 200000;
    std::vector<QByteArray> lines;
    const QString path = writeFile(dir, kRows, 0, &lines);
    UserPrompts::Script prompts;
    for (int runs : {1, 50, 150, 1000, 20000}) {
        const std::vector<bool> marked = markedInRuns(kRows, runs);
        std::vector<QByteArray> plain = lines;
        QElapsedTimer clock;
        clock.start();
        size_t at = 0;
        std::erase_if(plain, [&](const QByteArray &) { return marked[at++]; });
        const double baselineMs = msSince(clock);

        auto frame = openedInAWindow(prompts, path);
        DomainTableModel &model = *frame->model();
        for (int row = 0; row < kRows; ++row) {
            if (marked[size_t(row)])
                model.setValueAt(true, row, 13);
        }
        QApplication::processEvents();
        clock.restart();
        frame->removeSelected();
        QApplication::processEvents();
        const double ms = msSince(clock);
        if (model.rowCount() != int(plain.size()))
            std::fprintf(stderr, "remove selected: %d rows left, %zu expected\n", model.rowCount(), plain.size());
        std::printf("removal remove-selected rows=%d runs=%d ms=%.1f baseline-ms=%.1f\n", kRows, runs, ms, baselineMs);
        std::fflush(stdout);
        frame.reset();
        malloc_trim(0);
    }
    QFile::remove(path);
}

// ---- the filter's memory ------------------------------------------------------------

void filterMemoryFigures(const QTemporaryDir &dir)
{
    constexpr qint64 kRows = 500000;
    const QString path = writeFile(dir, kRows, 98);
    UserPrompts::Script prompts;
    malloc_trim(0);
    const double beforeOpen = residentBytes();
    auto frame = openedInAWindow(prompts, path);
    const double afterOpen = residentBytes();

    prompts.answerDialog([](QDialog &shown) {
        auto &dialog = static_cast<FIlterUpDialog &>(shown);
        dialog.typeBox(QStringLiteral("COM"))->click();
        dialog.removeModeButton()->click();
        dialog.okButton()->click();
    });
    double longestStepMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStepMs = std::max(longestStepMs, msSince(sinceTick));
        sinceTick.restart();
    });
    ticker.start();
    QElapsedTimer clock;
    clock.start();
    frame->filterList();
    const DomainFilterWorker *worker = frame->filterWorker();
    while (worker && worker->isRunning())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double runMs = msSince(clock);
    // A trim handed to another thread has had its time.
    QApplication::processEvents();
    ticker.stop();
    const double afterRun = residentBytes();
    clock.restart();
    malloc_trim(0);
    const double trimMs = msSince(clock);
    const double afterTrim = residentBytes();
    std::printf("removal filter-memory rows=%lld left=%d run-ms=%.0f longest-gui-step-ms=%.1f before-open-mb=%.1f "
                "after-open-mb=%.1f after-run-mb=%.1f after-further-trim-mb=%.1f further-trim-ms=%.1f\n",
        kRows, frame->model()->rowCount(), runMs, longestStepMs, beforeOpen / 1e6, afterOpen / 1e6, afterRun / 1e6,
        afterTrim / 1e6, trimMs);
    std::fflush(stdout);
    frame.reset();
    QFile::remove(path);
}

// What the trim at the end of such a run costs the GUI thread: the same rows taken out
// by the model alone, which gives nothing back by itself, and then one trim, timed.
void trimCostFigures(const QTemporaryDir &dir, qint64 rows)
{
    const QString path = writeFile(dir, rows, 98);
    UserPrompts::Script prompts;
    malloc_trim(0);
    auto frame = openedInAWindow(prompts, path);
    DomainTableModel &model = *frame->model();
    std::vector<ResultTable::RowId> rejected;
    model.visitRowsFrom(1, int(rows), [&](ResultTable::RowId id, const PackedCells &cells) {
        if (cells.text(0).endsWith(QStringLiteral(".net")))
            rejected.push_back(id);
    });
    model.removeRowsById(rejected);
    QApplication::processEvents();
    const double held = residentBytes();
    QElapsedTimer clock;
    clock.start();
    returnFreedMemory();
    const double trimMs = msSince(clock);
    std::printf("removal trim-cost rows=%lld removed=%zu trim-ms=%.1f given-back-mb=%.1f\n", rows, rejected.size(),
        trimMs, (held - residentBytes()) / 1e6);
    std::fflush(stdout);
    frame.reset();
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    setUpProcess(); // the process set up as the program's own entry sets it up
    QTemporaryDir home;
    usePrivateHome(home.path(), "[General]\nlicenseagreementstatus=true\n");
    WebTransfer::initGlobal(); // before any thread

    QApplication app(argc, argv);
    filterMemoryFigures(home);
    for (qint64 rows : {500000, 1000000})
        trimCostFigures(home, rows);
    removeSelectedFigures(home);
    return 0;
}
