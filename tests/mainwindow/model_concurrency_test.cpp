#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTableView>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Workers write their own rows by identity while the GUI thread removes rows, appends
// rows and sorts a view that is attached the whole time. The model must stay consistent
// for the view (the tester aborts on any broken notification) and every surviving row
// must end up holding exactly its own writer's values.
TEST(ModelConcurrency, WritersByIdentityWhileRowsComeAndGo)
{
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTableView view;
    view.setModel(&proxy);
    view.setSortingEnabled(true);
    view.resize(600, 400);
    view.show();

    constexpr int Rows = 400;
    constexpr int Writers = 8;
    QList<QVariantList> initial;
    for (int i = 0; i < Rows; ++i)
        initial.append({QStringLiteral("d%1.com").arg(i)});
    model.appendRows(initial);

    std::vector<ResultTable::RowId> ids;
    for (int i = 0; i < Rows; ++i)
        ids.push_back(model.rowIdAt(i));

    std::atomic<int> done {0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            for (int pass = 0; pass < 5; ++pass) {
                for (int i = w; i < Rows; i += Writers) {
                    const auto name = model.cell(ids[size_t(i)], 0);
                    if (!name)
                        continue; // the row is gone: nothing to write
                    for (int c = 1; c <= 12; ++c)
                        model.setCell(ids[size_t(i)], c, name->toString() + u'#' + QString::number(c));
                }
            }
            // A worker may also append; that is handed to the GUI thread.
            model.appendRow({QStringLiteral("added-by-%1.com").arg(w)});
            ++done;
        }));
        threads.back()->start();
    }

    int removed = 0;
    while (done.load() < Writers) {
        if (removed < 100 && model.rowCount() > 1) {
            model.removeRowAt((removed * 7) % model.rowCount());
            ++removed;
        }
        view.sortByColumn(removed % 3 == 0 ? 2 : 0, removed % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
        QCoreApplication::processEvents();
    }
    for (auto &t : threads)
        t->wait();
    model.flushPendingChanges();
    QCoreApplication::processEvents();

    EXPECT_EQ(model.rowCount(), Rows - removed + Writers);
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString name = model.valueAt(r, 0).toString();
        if (name.startsWith(u"added-by-"))
            continue;
        for (int c = 1; c <= 12; ++c)
            ASSERT_EQ(model.valueAt(r, c).toString(), name + u'#' + QString::number(c)) << r << ' ' << c;
    }
    EXPECT_EQ(proxy.rowCount(), model.rowCount());
}

// Stands for cells that scan threads keep changing while the GUI thread sorts, without
// the luck of timing: every read of a cell gives a new value. It notes the first value
// each row gave since the last forget().
class RestlessCells : public QAbstractTableModel
{
public:
    static constexpr int Rows = 300;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != DomainTableModel::RawValueRole)
            return {};
        ++reads;
        const int turn = ++m_turn;
        const QString value
            = QStringLiteral("%1").arg((index.row() * 7919 + turn * 104729) % 100000, 6, 10, QLatin1Char('0'));
        QString &first = firstValues[size_t(index.row())];
        if (first.isNull())
            first = value;
        return value;
    }
    void forget()
    {
        reads = 0;
        firstValues.assign(Rows, QString());
    }

    mutable int reads = 0;
    mutable std::vector<QString> firstValues = std::vector<QString>(Rows);

private:
    mutable int m_turn = 0;
};

// A sort compares each cell with the one value it first read: a comparison that changes
// its answer in the middle of std::stable_sort makes it run outside its rows. The rows
// end up ordered by those values, each row once; the next turn of the event loop reads
// the cells anew.
TEST(ModelConcurrency, ASortComparesEachCellWithOneValue)
{
    RestlessCells cells;
    DomainSortProxy proxy;
    proxy.setSourceModel(&cells);

    for (int round = 0; round < 2; ++round) {
        cells.forget();
        proxy.sort(1);
        EXPECT_EQ(cells.reads, RestlessCells::Rows) << round;
        std::vector<bool> seen(RestlessCells::Rows, false);
        QString previous;
        for (int r = 0; r < proxy.rowCount(); ++r) {
            const int source = proxy.mapToSource(proxy.index(r, 1)).row();
            ASSERT_TRUE(source >= 0 && source < RestlessCells::Rows) << round << ' ' << r;
            EXPECT_FALSE(seen[size_t(source)]) << round << ' ' << source;
            seen[size_t(source)] = true;
            const QString value = cells.firstValues[size_t(source)];
            EXPECT_LE(previous, value) << round << ' ' << r;
            previous = value;
        }
        EXPECT_EQ(proxy.rowCount(), RestlessCells::Rows);
        QCoreApplication::processEvents();
    }
}

// A flood of cell writes from a worker reaches the views as a few wide notifications,
// not one per write.
TEST(ModelConcurrency, WorkerWritesAreBatched)
{
    DomainTableModel model;
    QList<QVariantList> rows;
    for (int i = 0; i < 500; ++i)
        rows.append({QStringLiteral("n%1.com").arg(i)});
    model.appendRows(rows);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < 500; ++i)
            for (int c = 1; c <= 12; ++c)
                model.setValueAt(QStringLiteral("Checking..."), i, c);
    }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !changed.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    model.flushPendingChanges();

    EXPECT_LE(changed.count(), 5);
    int lowest = model.rowCount(), highest = -1;
    for (const auto &args : changed) {
        lowest = std::min(lowest, args.at(0).toModelIndex().row());
        highest = std::max(highest, args.at(1).toModelIndex().row());
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 499);
}

// A table big enough for the sort's helper threads, while scan threads keep writing its
// cells: every click leaves each row in the view once, and the view still names the
// model's rows both ways.
TEST(ModelConcurrency, BigSortsWhileCellsAreWritten)
{
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    constexpr int Rows = 120000;
    QList<QVariantList> rows;
    for (int i = 0; i < Rows; ++i)
        rows.append({QStringLiteral("d%1.com").arg(i * 7919 % Rows), QStringLiteral("Taken"),
            QStringLiteral("Registrar %1").arg(i % 50)});
    model.appendRows(rows);

    std::atomic<bool> stop {false};
    std::vector<std::unique_ptr<QThread>> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back(QThread::create([&, w] {
            for (int turn = 0; !stop.load(); ++turn) {
                const int row = int((qint64(turn) * 104729 + w * 7) % Rows);
                model.setValueAt(turn % 2 ? QVariant(QStringLiteral("Checking...")) : QVariant(), row, 1 + turn % 3);
            }
        }));
        writers.back()->start();
    }
    for (const auto &[column, order] : {std::pair {0, Qt::AscendingOrder}, std::pair {2, Qt::AscendingOrder},
             std::pair {1, Qt::DescendingOrder}, std::pair {0, Qt::DescendingOrder}}) {
        proxy.sort(column, order);
        std::vector<bool> seen(Rows, false);
        for (int r = 0; r < proxy.rowCount(); ++r) {
            const int source = proxy.mapToSource(proxy.index(r, 0)).row();
            ASSERT_TRUE(source >= 0 && source < Rows && !seen[size_t(source)]) << column << ' ' << r;
            seen[size_t(source)] = true;
            ASSERT_EQ(proxy.mapFromSource(model.index(source, 0)).row(), r);
        }
        QCoreApplication::processEvents();
    }
    stop = true;
    for (auto &writer : writers)
        writer->wait();
    model.flushPendingChanges();
    EXPECT_EQ(proxy.rowCount(), Rows);
}

// A sort's snapshot holds long texts where the table keeps them. Snapshots taken and let
// go on other threads while writers rewrite those cells and the GUI thread removes and
// appends rows must each see whole texts of their own moment, and every text must be
// freed once, by whichever side lets go last.
TEST(ModelConcurrency, HeldLongTextsWhileTheirRowsChange)
{
    DomainTableModel model;
    constexpr int Rows = 200;
    const auto longText
        = [](int row, int turn) { return QString(5000, QChar(u'a' + (row + turn) % 26)) + QString::number(turn); };
    QList<QVariantList> rows;
    for (int i = 0; i < Rows; ++i)
        rows.append({QStringLiteral("d%1.com").arg(i), {}, {}, longText(i, 0)});
    model.appendRows(rows);

    std::atomic<bool> stop {false};
    std::atomic<int> snapshots {0};
    std::atomic<int> broken {0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            for (int turn = 1; !stop.load(); ++turn)
                model.setValueAt(longText(turn % Rows, turn), (turn * 31 + w) % Rows, 3);
        }));
        threads.emplace_back(QThread::create([&] {
            while (!stop.load()) {
                const DomainTableModel::ColumnCells cells = model.columnCells(3);
                for (size_t r = 0; r < cells.size(); ++r) {
                    const QByteArrayView text = cells.at(r);
                    // Whole: 5,000 equal letters, then the turn that wrote them.
                    if (text.size() < 5001 || text.at(0) != text.at(4999) || text.at(5000) < '0' || text.at(5000) > '9')
                        ++broken;
                }
                ++snapshots;
            }
        }));
    }
    for (auto &thread : threads)
        thread->start();
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; (round < 500 || snapshots.load() < 20) && clock.elapsed() < 60000; ++round) {
        model.removeRowAt(round % model.rowCount());
        model.appendRow({QStringLiteral("n%1.com").arg(round), {}, {}, longText(round, 0)});
        QCoreApplication::processEvents();
    }
    stop = true;
    for (auto &thread : threads)
        thread->wait();
    EXPECT_GE(snapshots.load(), 20);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(model.rowCount(), Rows);
}

} // namespace
