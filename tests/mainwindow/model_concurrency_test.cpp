#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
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

} // namespace
