#include "DataFile.h"
#include "DomainTableModel.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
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

// A text of about the given bytes: one blank, then one character over and over, so that
// a cut at any byte that is not a character's end leaves half a character. The blank
// puts the bytes 2 MiB and 4 MiB into the huge rows below (whose first cells take 14
// bytes) inside a character of each text of characters longer than a byte.
QByteArray repeatedCharacter(const char *utf8, qsizetype bytes)
{
    const QByteArray unit(utf8);
    return ' ' + unit.repeated(bytes / unit.size());
}

// A row bigger than a save writes at once goes into the file in parts. A scan that keeps
// rewriting the row's huge cell, between texts of different lengths and of characters of
// one to four bytes, must not make the saved cell a splice of two of its values: every
// part of the row comes from one version of it. So every saved cell is one of the texts
// the cell held, whole, and the file is valid UTF-8.
TEST(DataFileConcurrency, AHugeRowRewrittenDuringASaveIsSavedAsOneOfItsValues)
{
    constexpr int HugeRows = 3;
    constexpr int Saves = 8;
    const std::vector<QByteArray> values = {
        repeatedCharacter("\xE2\x82\xAC", qsizetype(3) << 20), // euro signs, 3 bytes each
        repeatedCharacter("\xC3\xA9", qsizetype(5) << 20), // 2 bytes each
        repeatedCharacter("\xF0\x9F\x98\x80", (qsizetype(5) << 19) + 7), // 4 bytes each
        repeatedCharacter("x", (qsizetype(9) << 19) + 1),
    };
    std::vector<QVariant> asValues;
    for (const QByteArray &value : values)
        asValues.emplace_back(QString::fromUtf8(value));

    DomainTableModel model;
    QList<QVariantList> rows;
    rows.append({QStringLiteral("before.com"), QStringLiteral("Taken")});
    for (int row = 0; row < HugeRows; ++row)
        rows.append({QStringLiteral("huge%1.com").arg(row), QStringLiteral("Taken"), asValues[size_t(row)],
            QStringLiteral("2030-01-01")});
    rows.append({QStringLiteral("after.com"), QStringLiteral("Available")});
    model.appendRows(rows);

    std::atomic<bool> stop {false};
    std::atomic<int> rewrites {0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int row = 1; row <= HugeRows; ++row) {
        threads.emplace_back(QThread::create([&, row] {
            for (size_t next = size_t(row); !stop.load(); ++next) {
                model.setValueAt(asValues[next % asValues.size()], row, 2);
                ++rewrites;
            }
        }));
        threads.back()->start();
    }
    // Every writer is under way before the first save (however slowly a busy machine lets
    // them start, the saves go ahead after a minute).
    const QDeadlineTimer started(60000);
    while (rewrites.load() < 2 * HugeRows && !started.hasExpired())
        QThread::yieldCurrentThread();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge-during-scan.txt"));
    int spliced = 0;
    bool validUtf8 = true;
    for (int save = 0; save < Saves; ++save) {
        QString error;
        ASSERT_TRUE(DataFile::save(path, model, error)) << error.toStdString();
        const QByteArray saved = TestSupport::readFile(path);
        validUtf8 = validUtf8 && QByteArrayView(saved).isValidUtf8();
        ASSERT_TRUE(saved.endsWith('\n'));
        const QList<QByteArray> lines = saved.chopped(1).split('\n');
        ASSERT_EQ(lines.size(), HugeRows + 2);
        EXPECT_EQ(lines.front(), "before.com,Taken,,,,,,,,,,,");
        EXPECT_EQ(lines.back(), "after.com,Available,,,,,,,,,,,");
        for (int row = 1; row <= HugeRows; ++row) {
            const QList<QByteArray> fields = lines[row].split(',');
            ASSERT_EQ(fields.size(), DataFile::CellCount) << "save " << save << ", row " << row;
            EXPECT_EQ(fields[0], QByteArray("huge") + QByteArray::number(row - 1) + ".com");
            EXPECT_EQ(fields[3], "2030-01-01");
            if (std::find(values.begin(), values.end(), fields[2]) == values.end())
                ++spliced;
        }
    }
    stop = true;
    for (auto &thread : threads)
        thread->wait();
    EXPECT_EQ(spliced, 0) << "of " << Saves * HugeRows << " huge cells saved";
    EXPECT_TRUE(validUtf8);
}

} // namespace
