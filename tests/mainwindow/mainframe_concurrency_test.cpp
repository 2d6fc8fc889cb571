/*
 * Drives the main frame from several threads at once and checks that nothing is lost. The fixture
 * fills the model with rows. Writer threads then change table cells and the status text while the
 * GUI thread keeps sorting, resizing sections and switching sorting off and on. When the writers
 * are done, the test reads the final cell values, which are fixed because each writer owns its own
 * rows. A death test also starts endless workers and then ends the process through
 * UserPrompts::endProcess, which must exit with code 0.
 */
#include "DomainTableModel.h"
#include "ErrorStream.h"
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "SettingsStore.h"
#include "StatusPane.h"
#include "UserPrompts.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Fixture with one domain per row in column 0, so the writers only touch columns 1 to 12.
class FrameThreadsTest : public MainFrameTest
{
protected:
    FrameThreadsTest()
        : MainFrameTest(true)
    { }

    void SetUp() override
    {
        MainFrameTest::SetUp();
        // A fatal failure in the base set-up leaves no frame to fill, so the rows are skipped.
        if (HasFatalFailure())
            return;
        for (int i = 0; i < kRows; ++i)
            m_frame->model()->appendRow({QStringLiteral("row%1.com").arg(i)});
    }

    static constexpr int kRows = 40;
    // The writers split the rows among themselves, so with 40 rows and 4 writers each one owns 10
    // rows.
    static constexpr int kWriters = 4;
};

// Scan-like writers on their own threads while the user sorts, resizes and switches
// sorting on the GUI thread: every write lands and the view stays consistent.
TEST_F(FrameThreadsTest, WritersFromSeveralThreadsWhileTheViewSortsAndResizes)
{
    std::atomic<int> finished {0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w, &finished] {
            for (int pass = 0; pass < 20; ++pass) {
                // Writer w takes every kWriters-th row from w on, for example writer 1 takes rows
                // 1, 5, …, 37, so no two writers ever write the same cell.
                for (int row = w; row < kRows; row += kWriters) {
                    for (int column = 1; column <= 12; ++column)
                        m_frame->model()->setValueAt(QStringLiteral("w%1p%2").arg(w).arg(pass), row, column);
                }
                // The writers race on the status text, so the final check below looks only at the
                // common ending.
                m_frame->setStatusText(QStringLiteral("%1 domain(s) scanned").arg(w));
            }
            // Counted once a writer has done all 20 passes; the GUI loop polls this count.
            ++finished;
        });
    }
    QHeaderView *header = m_frame->view()->horizontalHeader();
    int step = 0;
    while (finished.load() < kWriters) {
        // step % 13 walks over columns 0 to 12, and odd steps sort ascending, even steps
        // descending.
        m_frame->view()->sortByColumn(step % 13, step % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
        // The section widths vary between 60 and 109 pixels.
        header->resizeSection(step % 13, 60 + step % 50);
        if (step % 7 == 0) {
            m_frame->suspendSorting();
            m_frame->resumeSorting();
        }
        // Lets updates queued by the writers reach the view while the sort keeps changing.
        QApplication::processEvents();
        ++step;
    }
    for (std::thread &t : writers)
        t.join();
    QApplication::processEvents();
    // The checks below read the model directly, after the last queued events are handled.
    m_frame->model()->flushPendingChanges();

    // Counted through the view's model, so sorting and suspending must neither drop nor duplicate
    // a row.
    ASSERT_EQ(m_frame->view()->model()->rowCount(), kRows);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 1; column <= 12; ++column)
            EXPECT_EQ(m_frame->model()->valueAt(row, column).toString(), QStringLiteral("w%1p19").arg(row % kWriters));
    }
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] { return m_frame->statusPane()->toPlainText().endsWith(QStringLiteral(" domain(s) scanned")); }));
}

// The confirmed quit ends the process at once, also while other threads still work on
// the table, the status pane and the shared program values.
TEST(FrameExitTest, EndingTheProcessWhileWorkersRunExitsWithZero)
{
    // The "threadsafe" style runs the statement in a freshly started copy of the test binary. This
    // is needed because the statement starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs only in the child process. Exit code 0 is required, and the empty pattern
    // accepts any error output. The abort at the end makes any return from endProcess fail the
    // check.
    EXPECT_EXIT(
        {
            FreshHome home;
            LoopbackStartPage startPage;
            home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}});
            auto *frame = new MainFrame;
            for (int i = 0; i < 10; ++i)
                frame->model()->appendRow({QStringLiteral("busy%1.com").arg(i)});
            for (int w = 0; w < 4; ++w) {
                // The workers are detached and loop forever, so the process has to end while they
                // are still running.
                std::thread([frame, w] {
                    for (int n = 0;; ++n) {
                        // Each worker writes its own column 1 + w, cycling over the ten rows.
                        frame->model()->setValueAt(QString::number(n), n % 10, 1 + w);
                        frame->setStatusText(QString::number(n));
                        // Raises and lowers the shared task counter on every round, so the shared
                        // program values are in use when the process ends.
                        frame->state().activeTasks.fetch_add(1);
                        frame->state().activeTasks.fetch_sub(1);
                        (void)frame->pickRandomProxy(2);
                    }
                }).detach();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            frame->settings()->save();
            UserPrompts::endProcess(0);
            std::abort(); // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
