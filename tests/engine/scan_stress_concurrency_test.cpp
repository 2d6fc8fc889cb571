// A big scan under a wide thread limit while the user removes rows and sorts the table:
// every row that stays ends with its own results, never another row's, the limit holds,
// and every thread ends.
#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "LoopbackRegistry.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ScanTestSupport.h"
#include "ScanThread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QTableView>
#include <QTest>

namespace {

constexpr int kRows = 2000;
constexpr int kMaxThreads = 40;
constexpr int kRemovals = 150;

TEST(ScanStress, TwoThousandRowsFortyThreadsWhileRowsAreRemovedAndSorted)
{
    LoopbackRegistry registry(&ScanTestSupport::registryAnswer);
    ASSERT_TRUE(registry.start()) << registry.errorString().toStdString();
    InstalledEndpoints endpoints(registry.endpointsFor(ServiceEndpoints::current()));

    ProgramState state; // web figures off
    state.maxThreads = kMaxThreads;
    state.taskPause = 20; // keeps the run short; the slot is still held through it

    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.setSortingEnabled(true);
    view.setModel(&proxy);
    view.resize(900, 500);
    view.show();

    const QStringList tlds {QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("cc"), QStringLiteral("info"),
        QStringLiteral("org"), QStringLiteral("mobi"), QStringLiteral("us"), QStringLiteral("biz")};
    QList<QVariantList> rows;
    QString rowList;
    for (int i = 0; i < kRows; ++i) {
        const QString name
            = (i % 3 == 0 ? QStringLiteral("free%1.") : QStringLiteral("name%1.")).arg(i) + tlds[i % tlds.size()];
        rows.append({name});
        rowList += QString::number(i) + u',';
    }
    model.appendRows(rows);

    auto controls = std::make_shared<RecordingScanControls>();
    ScanThread::start(std::make_unique<ScanThread>(model, state, controls, rowList));

    // The user at work while the scan runs: removes rows here and there and sorts.
    QRandomGenerator random(20240611);
    QElapsedTimer clock;
    clock.start();
    int removed = 0;
    int step = 0;
    while ((ScanThread::liveThreads() > 0 || DomainCheckTask::liveThreads() > 0) && clock.elapsed() < 240000) {
        for (int i = 0; i < 2 && removed < kRemovals && model.size() > 1; ++i) {
            if (model.removeRowAt(int(random.bounded(model.size()))))
                ++removed;
        }
        if (step % 4 == 0)
            view.sortByColumn(int(random.bounded(14)), step % 8 ? Qt::AscendingOrder : Qt::DescendingOrder);
        QTest::qWait(step % 3 == 0 ? 5 : 0);
        ++step;
    }
    ASSERT_TRUE(ScanTestSupport::waitForAllScans(10000)) << "the scan did not end";
    QApplication::processEvents();
    model.flushPendingChanges();

    EXPECT_GE(removed, 20) << "the scan ended before the rows could be removed under it";
    ASSERT_EQ(model.size(), kRows - removed);
    ASSERT_EQ(view.model()->rowCount(), model.size());
    EXPECT_EQ(state.activeTasks.load(), 0) << "every slot taken was given back";
    EXPECT_LE(registry.maxConcurrent(), kMaxThreads + 1) << "more checks at once than the limit allows";
    EXPECT_GT(registry.maxConcurrent(), 1) << "the checks did not overlap at all";

    // Each remaining row holds the answers about its own name.
    int wrong = 0;
    for (int row = 0; row < model.size() && wrong < 10; ++row) {
        const QString name = model.valueAt(row, Column::DomainName).toString();
        const QStringList expected = ScanTestSupport::expectedRegistryCells(name);
        const bool ok = model.valueAt(row, Column::Registrar).toString() == expected[0]
            && model.valueAt(row, Column::Availability).toString() == expected[1]
            && model.valueAt(row, Column::NameServers).toString() == expected[4]
            && model.valueAt(row, Column::Type).toString() == WhoisChecker::getNamePattern(name)
            && model.valueAt(row, Column::GoogleBl).toString() == QStringLiteral("?")
            && model.valueAt(row, Column::Selected) == QVariant(false);
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << "row " << row << " (" << name.toStdString() << ") holds "
                          << model.valueAt(row, Column::Availability).toString().toStdString() << " / "
                          << model.valueAt(row, Column::Registrar).toString().toStdString();
        }
    }

    // Rows removed before their turn were skipped, and a row removed just after it was
    // dispatched may end its check before it asks; every row that stayed was asked once.
    const QStringList statuses = controls->statusTexts();
    ASSERT_EQ(statuses.size(), 1);
    const int dispatched = statuses.constFirst().section(u' ', 0, 0).toInt();
    EXPECT_GE(dispatched, kRows - removed);
    EXPECT_LE(dispatched, kRows);
    EXPECT_LE(registry.queryCount(), dispatched);
    EXPECT_GE(registry.queryCount(), kRows - removed);
    EXPECT_TRUE(controls->isStartEnabled());
}

} // namespace
