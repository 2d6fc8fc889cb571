#include "DataFile.h"
#include "DomainTableModel.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// What a scan thread may write into a cell: the text it shows while checking, a result
// of its own (with commas, as a count with thousands separators has them) or no value.
QVariant scanValue(int writer, int pass, int row, int column)
{
    switch ((pass + row + column) % 3) {
    case 0: return QStringLiteral("Checking...");
    case 1: return QStringLiteral("w%1,%2,%3,%4").arg(writer).arg(pass).arg(row).arg(column);
    default: return QVariant();
    }
}

// Saves while scan threads write cells of every row, over rows enough for several blocks
// of a save. Each line must be one row as it stood at some moment: its own name, twelve
// commas, and in every other cell a whole value that a writer wrote there (its commas
// turned into blanks), never a torn or another row's one.
TEST(DataFileConcurrency, SaveWhileScanThreadsWriteCellsKeepsEveryLineWhole)
{
    constexpr int Rows = 10000;
    constexpr int Writers = 4;
    DomainTableModel model;
    QList<QVariantList> initial;
    for (int row = 0; row < Rows; ++row)
        initial.append({QStringLiteral("d%1.com").arg(row), QStringLiteral("Taken")});
    model.appendRows(initial);

    std::atomic<bool> stop {false};
    std::atomic<int> passes {0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            for (int pass = 0; !stop.load(); ++pass) {
                for (int row = w; row < Rows && !stop.load(); row += Writers)
                    for (int column = 1; column < DataFile::CellCount; ++column)
                        model.setValueAt(scanValue(w, pass, row, column), row, column);
                ++passes;
            }
        }));
        threads.back()->start();
    }

    // Every writer is under way, and the cells hold their values, before the first save.
    while (passes.load() < Writers)
        QThread::yieldCurrentThread();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("during-scan.txt"));
    const QRegularExpression written(QStringLiteral("^w(\\d+) (\\d+) (\\d+) (\\d+)$"));
    int writtenSeen = 0;
    for (int save = 0; save < 3; ++save) {
        QString error;
        ASSERT_TRUE(DataFile::save(path, model, error)) << error.toStdString();
        const QByteArray saved = TestSupport::readFile(path);
        ASSERT_TRUE(saved.endsWith('\n'));
        const QList<QByteArray> lines = saved.chopped(1).split('\n');
        ASSERT_EQ(lines.size(), Rows);
        for (int row = 0; row < Rows; ++row) {
            const QList<QByteArray> fields = lines[row].split(',');
            ASSERT_EQ(fields.size(), DataFile::CellCount) << lines[row].toStdString();
            ASSERT_EQ(fields[0], QByteArray("d") + QByteArray::number(row) + ".com");
            for (int column = 1; column < DataFile::CellCount; ++column) {
                const QString field = QString::fromUtf8(fields[column]);
                if (field.isEmpty() || field == QStringLiteral("Checking...")
                    || (column == 1 && field == QStringLiteral("Taken")))
                    continue;
                const QRegularExpressionMatch match = written.match(field);
                ASSERT_TRUE(match.hasMatch()) << field.toStdString();
                EXPECT_EQ(match.captured(3).toInt(), row);
                EXPECT_EQ(match.captured(4).toInt(), column);
                ++writtenSeen;
            }
        }
    }
    stop = true;
    for (auto &thread : threads)
        thread->wait();
    EXPECT_GT(writtenSeen, 0);
}

} // namespace
