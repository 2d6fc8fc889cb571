// The main window's scan requests: Update selected with its message and question, Update
// highlighted through a sorted view, and Stop, with the tool-bar buttons and the status
// pane they drive. Scans run for real against a loopback registry.
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "LoopbackRegistry.h"
#include "MainFrame.h"
#include "ResultTexts.h"
#include "ScanFrameTest.h"
#include "ScanTestSupport.h"
#include "StatusPane.h"
#include "UserPrompts.h"

#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class ScanRequestsTest : public ScanFrameTest
{
protected:
    void addRows(const QStringList &names)
    {
        for (const QString &name : names)
            model()->appendRow({name});
    }

    DomainTableModel *model() const { return m_frame->model(); }
    QString cellAt(int row, int column) const { return model()->valueAt(row, column).toString(); }
    QString status() const { return m_frame->statusPane()->toPlainText(); }
    bool buttonsIdle() const { return m_frame->startButton()->isEnabled() && !m_frame->stopButton()->isEnabled(); }

    // Waits for every scan and check to end and for the window to show their last changes.
    void finishScans()
    {
        ASSERT_TRUE(ScanTestSupport::waitForAllScans());
        QApplication::processEvents();
    }

    void expectChecked(int row)
    {
        const QString name = cellAt(row, Column::DomainName);
        const QStringList registry = ScanTestSupport::expectedRegistryCells(name);
        EXPECT_EQ(cellAt(row, Column::Registrar), registry[0]) << name.toStdString();
        EXPECT_EQ(cellAt(row, Column::Availability), registry[1]) << name.toStdString();
        EXPECT_EQ(cellAt(row, Column::AlexaRank), QStringLiteral("?")) << name.toStdString();
        EXPECT_EQ(model()->valueAt(row, Column::Selected), QVariant(false)) << name.toStdString();
    }

    void expectUntouched(int row)
    {
        for (int column = 1; column <= 12; ++column)
            EXPECT_FALSE(model()->valueAt(row, column).isValid()) << "row " << row << " column " << column;
    }
};

TEST_F(ScanRequestsTest, UpdateSelectedScansTheTickedRowsOnly)
{
    addRows({QStringLiteral("zero.com"), QStringLiteral("one.net"), QStringLiteral("two.org"),
        QStringLiteral("three.us"), QStringLiteral("four.biz"), QStringLiteral("five.info")});
    model()->setValueAt(true, 1, Column::Selected);
    model()->setValueAt(true, 4, Column::Selected);

    m_frame->updateSelected();
    finishScans();

    expectChecked(1);
    expectChecked(4);
    for (int row : {0, 2, 3, 5})
        expectUntouched(row);
    QList<QByteArray> queries = m_registry.queries();
    std::sort(queries.begin(), queries.end()); // the two checks run at the same time
    EXPECT_EQ(queries, (QList<QByteArray> {"domain one.net\r\n", "four.biz\r\n"}));
    EXPECT_EQ(status(), QStringLiteral("2 domain(s) scanned"));
    EXPECT_TRUE(buttonsIdle());
    EXPECT_TRUE(m_prompts.asked().isEmpty());
}

struct ScanAllCase
{
    const char *name;
    bool answer;
};

void PrintTo(const ScanAllCase &c, std::ostream *os)
{
    *os << c.name;
}

class ScanAllQuestion : public ScanRequestsTest, public ::testing::WithParamInterface<ScanAllCase>
{ };

// No row ticked: the question decides. Yes ticks every row and scans them all; No (or a
// closed box) changes nothing and starts nothing.
TEST_P(ScanAllQuestion, AskedWhenNothingIsTicked)
{
    addRows({QStringLiteral("a.com"), QStringLiteral("b.org"), QStringLiteral("free-c.us")});
    const QString before = status();
    m_prompts.answerQuestion(GetParam().answer);

    m_frame->updateSelected();
    finishScans();

    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Question);
    EXPECT_EQ(asked[0].title, QStringLiteral("Scan all domains?"));
    EXPECT_EQ(asked[0].text, QStringLiteral("No domain names selected, \nDo you want to scan all?"));
    if (GetParam().answer) {
        for (int row = 0; row < 3; ++row)
            expectChecked(row);
        EXPECT_EQ(status(), QStringLiteral("3 domain(s) scanned"));
    } else {
        for (int row = 0; row < 3; ++row) {
            expectUntouched(row);
            EXPECT_FALSE(model()->valueAt(row, Column::Selected).isValid()) << row;
        }
        EXPECT_EQ(status(), before);
        EXPECT_EQ(m_registry.queryCount(), 0);
    }
    EXPECT_TRUE(buttonsIdle());
}

INSTANTIATE_TEST_SUITE_P(Answers, ScanAllQuestion,
    ::testing::Values(ScanAllCase {"Yes", true}, ScanAllCase {"No", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScanRequestsTest, UpdateSelectedOnAnEmptyTableOnlyShowsTheMessage)
{
    const QString before = status();
    m_frame->updateSelected();
    finishScans();

    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Information);
    EXPECT_EQ(asked[0].title, QString());
    EXPECT_EQ(asked[0].text, QStringLiteral("Please add some domain first into the table"));
    EXPECT_EQ(status(), before);
    EXPECT_TRUE(buttonsIdle());
}

// Stop ends the dispatching; the rows not yet dispatched keep their ticks, and the next
// Update selected takes exactly those. No row is checked twice.
TEST_F(ScanRequestsTest, StopThenUpdateSelectedTakesTheRowsStillTicked)
{
    // Enough rows that the walk meets a held slot long before its last row, however
    // quickly it starts threads.
    constexpr int kRows = 60;
    QStringList names;
    for (int i = 0; i < kRows; ++i)
        names.append(QStringLiteral("row%1.com").arg(i));
    addRows(names);
    m_prompts.answerQuestion(true);
    m_frame->state().maxThreads = 1;
    m_frame->state().taskPause = 10;
    m_registry.holdAnswers(); // the first checks hold their slots

    m_frame->updateSelected();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_frame->startButton()->isEnabled(); }));
    EXPECT_TRUE(m_frame->stopButton()->isEnabled());
    ASSERT_GT(ScanThread::liveThreads(), 0) << "the walk should be waiting for a slot";

    m_frame->stopUpdate();
    EXPECT_TRUE(buttonsIdle());
    m_registry.releaseAnswers();
    finishScans();

    int stillTicked = 0;
    for (int row = 0; row < kRows; ++row) {
        if (model()->isMarked(row)) {
            ++stillTicked;
            expectUntouched(row);
        } else {
            expectChecked(row);
        }
    }
    ASSERT_GT(stillTicked, 0);
    EXPECT_EQ(status(), QStringLiteral("%1 domain(s) scanned").arg(kRows - stillTicked));

    m_frame->state().maxThreads = 20;
    m_frame->updateSelected();
    finishScans();
    for (int row = 0; row < kRows; ++row)
        expectChecked(row);
    EXPECT_EQ(status(), QStringLiteral("%1 domain(s) scanned").arg(stillTicked));
    EXPECT_EQ(m_registry.queryCount(), kRows) << "a row was checked twice";
    EXPECT_TRUE(buttonsIdle());
    EXPECT_EQ(m_prompts.asked().size(), 1) << "the second request found ticked rows and asked nothing";
}

// The highlighted row is the one the user sees, also when the view is sorted.
TEST_F(ScanRequestsTest, UpdateHighlightedScansTheRowShownAtTheHighlight)
{
    addRows({QStringLiteral("c.com"), QStringLiteral("a.com"), QStringLiteral("b.com")});
    m_frame->view()->sortByColumn(0, Qt::AscendingOrder);
    m_frame->view()->selectRow(0); // shows a.com, model row 1

    m_frame->updateHighlighted();
    finishScans();

    expectChecked(1);
    expectUntouched(0);
    expectUntouched(2);
    EXPECT_EQ(status(), QStringLiteral("1 domain(s) scanned"));
    EXPECT_TRUE(buttonsIdle());
}

TEST_F(ScanRequestsTest, UpdateHighlightedWithNothingHighlightedScansNothing)
{
    addRows({QStringLiteral("c.com"), QStringLiteral("a.com")});
    m_frame->view()->clearSelection();

    m_frame->updateHighlighted();
    finishScans();

    expectUntouched(0);
    expectUntouched(1);
    EXPECT_EQ(status(), QStringLiteral("0 domain(s) scanned"));
    EXPECT_EQ(m_registry.queryCount(), 0);
    EXPECT_TRUE(m_prompts.asked().isEmpty());
    EXPECT_TRUE(buttonsIdle());
}

} // namespace
