// Opening and saving data files of 100,000 and 1,000,000 lines through the main
// window's own actions (file dialog answered in advance), reporting lines per second
// and the resident memory each opened row takes.
#include "BenchSupport.h"
#include "DomainTableModel.h"
#include "MainFrame.h"
#include "UserPrompts.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

namespace {

QTemporaryDir *g_dir = nullptr;

// A data file of lines rows shaped like a scanned table.
QString dataFile(qint64 lines)
{
    const QString path = g_dir->filePath(QStringLiteral("data-%1.txt").arg(lines));
    if (QFile::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk;
    for (qint64 i = 0; i < lines; ++i) {
        chunk += "domain" + QByteArray::number(i)
            + ".com,Taken,Example Registrar Inc.,2030-05-01,2001-05-01,"
              "ns1.example.net ns2.example.net,3,LLLLLL,"
            + QByteArray::number(6 + i % 7) + "," + QByteArray::number(i * 7 % 100000) + ",45,1 234,-\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

std::unique_ptr<MainFrame> openedFrame(UserPrompts::Script &prompts, const QString &path)
{
    auto frame = std::make_unique<MainFrame>();
    prompts.answerFileName(path);
    frame->openDataFile();
    return frame;
}

void BM_OpenDataFile(benchmark::State &state)
{
    const qint64 lines = state.range(0);
    const QString path = dataFile(lines);
    UserPrompts::Script prompts;
    double bytesPerRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto frame = std::make_unique<MainFrame>();
        prompts.answerFileName(path);
        const double before = residentBytes();
        state.ResumeTiming();

        frame->openDataFile();

        state.PauseTiming();
        if (frame->model()->rowCount() != lines)
            state.SkipWithError("not every line became a row");
        bytesPerRow = std::max(bytesPerRow, (residentBytes() - before) / double(lines));
        frame.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_bytes_per_row"] = bytesPerRow;
}

void BM_SaveDataFile(benchmark::State &state)
{
    const qint64 lines = state.range(0);
    UserPrompts::Script prompts;
    auto frame = openedFrame(prompts, dataFile(lines));
    const QString target = g_dir->filePath(QStringLiteral("saved-%1.txt").arg(lines));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(target);
        prompts.answerFileName(target);
        state.ResumeTiming();

        frame->saveDataFile();
    }
    if (QFileInfo(target).size() < QFileInfo(dataFile(lines)).size())
        state.SkipWithError("the saved file is short");
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_OpenDataFile)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveDataFile)->Arg(100000)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // A private home with the terms accepted, the start page on a closed loopback port.
    QTemporaryDir home;
    g_dir = &home;
    usePrivateHome(home.path(), "[General]\nlicenseagreementstatus=true\n");

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
