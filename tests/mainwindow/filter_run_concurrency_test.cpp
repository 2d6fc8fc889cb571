#include "DomainFilterWorker.h"
#include "DomainTableModel.h"
#include "FIlterUpDialog.h"
#include "FrameTestSupport.h"
#include "ResultTexts.h"
#include "StatusPane.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// The filter run from the main window: dialog, background walk, completion step.

namespace {

struct Choice
{
    QStringList boxes; // texts of the "By Type" boxes to tick
    QString keywords;
    bool removeMode = false;
};

class FilterRunTest : public MainFrameTest
{
protected:
    FilterRunTest()
        : MainFrameTest(true)
    { }

    DomainTableModel &model() { return *m_frame->model(); }
    QString status() const { return m_frame->statusPane()->toPlainText(); }

    // Rows with a name and a mark: 1 marked, 0 unmarked, -1 no value.
    void addRows(const QList<QPair<QString, int>> &rows)
    {
        for (const auto &[name, mark] : rows) {
            const ResultTable::RowId id = model().appendRow({name});
            if (mark >= 0)
                model().setValueAt(mark == 1, model().indexOf(id), Column::Selected);
        }
    }

    void answerDialog(const Choice &choice)
    {
        m_prompts.answerDialog([choice](QDialog &shown) {
            auto &dialog = static_cast<FIlterUpDialog &>(shown);
            for (const QString &text : choice.boxes)
                dialog.typeBox(text)->click();
            dialog.keywordsArea()->setPlainText(choice.keywords);
            if (choice.removeMode)
                dialog.removeModeButton()->click();
            dialog.okButton()->click();
        });
    }

    // Runs the filter with the choice and waits for the completion step.
    void filter(const Choice &choice)
    {
        answerDialog(choice);
        m_frame->filterList();
        ASSERT_NE(m_frame->filterWorker(), nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_frame->filterWorker()->isRunning(); }, 10000));
    }

    // name:mark per row, the mark as "1", "0" or "" (no value).
    QStringList table()
    {
        QStringList rows;
        for (int i = 0; i < model().rowCount(); ++i) {
            const QVariant mark = model().valueAt(i, Column::Selected);
            rows << model().valueAt(i, Column::DomainName).toString() + u':'
                    + (mark.isValid() ? QString::number(mark.toBool() ? 1 : 0) : QString());
        }
        return rows;
    }
};

TEST_F(FilterRunTest, AnEmptyTableOnlyShowsTheMessage)
{
    answerDialog({{QStringLiteral("COM")}, {}, false});
    m_frame->filterList();
    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Information);
    EXPECT_EQ(asked[0].text, QStringLiteral("Please add some domain first into the table"));
    EXPECT_EQ(asked[0].parent, m_frame.get());
    EXPECT_EQ(m_prompts.pendingAnswers(), 1); // the dialog never opened
    EXPECT_EQ(m_frame->filterWorker(), nullptr);
}

TEST_F(FilterRunTest, CancelledDialogOrNoTldLeavesTheTableAlone)
{
    addRows({{QStringLiteral("a.com"), 1}, {QStringLiteral("b.net"), -1}});
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);

    m_prompts.answerDialog([](QDialog &shown) {
        static_cast<FIlterUpDialog &>(shown).typeBox(QStringLiteral("COM"))->click();
        static_cast<FIlterUpDialog &>(shown).cancelButton()->click();
    });
    m_frame->filterList();
    answerDialog({{QStringLiteral("LLL")}, {}, true}); // no TLD chosen
    m_frame->filterList();

    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Dialog);
    EXPECT_EQ(asked[0].title, QStringLiteral("Filter List"));
    EXPECT_EQ(asked[0].parent, m_frame.get());
    EXPECT_EQ(asked[2].kind, UserPrompts::Kind::Error);
    EXPECT_EQ(asked[2].title, QStringLiteral("Invalid input"));
    EXPECT_EQ(asked[2].text, QStringLiteral("At least 1 TLD must be selected"));
    EXPECT_EQ(m_frame->filterWorker(), nullptr);
    EXPECT_EQ(table(), (QStringList {QStringLiteral("a.com:1"), QStringLiteral("b.net:")}));
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), 0); // still sorted
    // The refused criteria were still taken over.
    EXPECT_TRUE(m_frame->filterCriteria().typeLLL);
    EXPECT_TRUE(m_frame->filterCriteria().removeMode);
}

struct RunCase
{
    std::string name;
    Choice choice;
    QList<QPair<QString, int>> rows;
    QStringList after;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRunCases : public FilterRunTest, public ::testing::WithParamInterface<RunCase>
{ };

TEST_P(FilterRunCases, LeavesTheTableAsExpected)
{
    const RunCase &c = GetParam();
    addRows(c.rows);
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);
    ASSERT_NO_FATAL_FAILURE(filter(c.choice));
    EXPECT_EQ(table(), c.after);
    EXPECT_EQ(status(), QStringLiteral("Finished filtering"));
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), -1); // model order
    EXPECT_FALSE(m_frame->filterWorker()->wasCancelled());
    EXPECT_FALSE(m_frame->filterWorker()->progress()->isVisible());
}

const QString kCom = QStringLiteral("COM");

INSTANTIATE_TEST_SUITE_P(Modes, FilterRunCases,
    ::testing::Values(RunCase {"SelectModeMarksAndUnmarks", {{kCom}, {}, false},
                          {{QStringLiteral("a.com"), -1}, {QStringLiteral("b.net"), 1}, {QStringLiteral("c.com"), 0}},
                          {QStringLiteral("a.com:1"), QStringLiteral("b.net:0"), QStringLiteral("c.com:1")}},
        RunCase {"RemoveModeKeepsMarksOfKeptRows", {{QStringLiteral("NET")}, {}, true},
            {{QStringLiteral("a.com"), 1}, {QStringLiteral("b.net"), 1}, {QStringLiteral("c.net"), -1}},
            {QStringLiteral("b.net:1"), QStringLiteral("c.net:")}},
        RunCase {"RemoveModeRemovesAdjacentRejectedRows", {{kCom, QStringLiteral("LLL")}, {}, true},
            {{QStringLiteral("abc.com"), 0}, {QStringLiteral("abcd.com"), 1}, {QStringLiteral("ab1.com"), 1},
                {QStringLiteral("x.b.com"), 1}, {QStringLiteral("xyz.com"), 1}, {QStringLiteral("noDot"), 1},
                {QStringLiteral("x"), 1}},
            {QStringLiteral("abc.com:0"), QStringLiteral("xyz.com:1")}},
        RunCase {"KeywordsInSelectMode", {{kCom}, QStringLiteral("ab"), false},
            {{QStringLiteral("xaby.com"), -1}, {QStringLiteral("xa-by.com"), 1}, {QStringLiteral("AB.com"), 1},
                {QStringLiteral("ab.net"), 1}},
            {QStringLiteral("xaby.com:1"), QStringLiteral("xa-by.com:0"), QStringLiteral("AB.com:0"),
                QStringLiteral("ab.net:0")}},
        RunCase {"KeywordsInRemoveModeUnmarkKeptRows", {{kCom}, QStringLiteral("ab\n"), true},
            {{QStringLiteral("ab.com"), 1}, {QStringLiteral("cd.com"), 1}, {QStringLiteral("abab.com"), -1}},
            {QStringLiteral("ab.com:0"), QStringLiteral("abab.com:0")}},
        RunCase {"OnlyLineBreaksRemoveEveryRow", {{kCom}, QStringLiteral("\n\n"), true},
            {{QStringLiteral("ab.com"), 1}, {QStringLiteral("cd.com"), 0}}, {}},
        RunCase {"EmptyKeywordBetweenFindsEveryName", {{kCom}, QStringLiteral("zz\n\nyy"), false},
            {{QStringLiteral("ab.com"), 0}, {QStringLiteral("cd.org"), 1}},
            {QStringLiteral("ab.com:1"), QStringLiteral("cd.org:0")}}),
    [](const auto &info) { return info.param.name; });

// Rows removed by the run never pass the highlight on to a row the user did not click;
// a highlighted row the run keeps stays highlighted.
TEST_F(FilterRunTest, RemoveModeLeavesNoRowHighlightedThatTheUserDidNotClick)
{
    const struct
    {
        const char *name;
        int clickedRow;
        QString highlighted; // empty: no row highlighted
    } cases[] = {{"highlighted row removed", 0, {}}, {"highlighted row kept", 1, QStringLiteral("b.net")}};
    for (const auto &c : cases) {
        model().removeAllRows();
        addRows({{QStringLiteral("a.com"), 0}, {QStringLiteral("b.net"), 0}, {QStringLiteral("c.com"), 0}});
        m_frame->view()->selectRow(c.clickedRow);
        ASSERT_NO_FATAL_FAILURE(filter({{QStringLiteral("NET")}, {}, true}));
        EXPECT_EQ(table(), QStringList {QStringLiteral("b.net:0")}) << c.name;
        const int row = m_frame->highlightedModelRow();
        EXPECT_EQ(row < 0 ? QString() : model().valueAt(row, Column::DomainName).toString(), c.highlighted) << c.name;
    }
}

// A long run: the progress box opens, stays usable while the window is disabled, and
// its Cancel stops the walk before the next row.
TEST_F(FilterRunTest, CancelInTheProgressBoxStopsTheWalk)
{
    constexpr int kRows = 2000;
    QList<QVariantList> rows;
    for (int i = 0; i < kRows; ++i)
        rows.append(QVariantList {QStringLiteral("name%1.com").arg(i)});
    model().appendRows(rows);
    m_frame->selectAll();

    // Every row is rejected; each removal waits for the GUI thread, which does not
    // listen for a while, so the start is slow and the estimate is long.
    answerDialog({{QStringLiteral("NET")}, {}, true});
    m_frame->filterList();
    EXPECT_FALSE(m_frame->isEnabled());
    // The pane shows its text as HTML, which folds the two blanks into one.
    EXPECT_EQ(status(), QStringLiteral("Processing ...  Please wait ...").simplified());
    EXPECT_FALSE(m_frame->isSortingOn());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    DomainFilterWorker *worker = m_frame->filterWorker();
    QProgressDialog *progress = worker->progress();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return progress->isVisible(); }, 5000));
    EXPECT_EQ(progress->labelText(), QStringLiteral("I'm working now, please wait..."));
    EXPECT_EQ(progress->maximum(), kRows);
    EXPECT_EQ(progress->parentWidget(), m_frame.get());
    EXPECT_TRUE(progress->isEnabled());
    EXPECT_FALSE(m_frame->isEnabled());
    EXPECT_TRUE(worker->isRunning());

    QPushButton *cancel = progress->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !worker->isRunning(); }, 10000));

    EXPECT_TRUE(worker->wasCancelled());
    EXPECT_EQ(status(), QStringLiteral("Operation was interrupted"));
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_FALSE(progress->isVisible());
    // The rows not reached are untouched: the last ones, in order, still marked.
    const int left = model().rowCount();
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kRows);
    for (int i = 0; i < left; ++i) {
        EXPECT_EQ(
            model().valueAt(i, Column::DomainName).toString(), QStringLiteral("name%1.com").arg(kRows - left + i));
        EXPECT_TRUE(model().isMarked(i));
    }
}

// Closing the window while a run still goes stops it cleanly.
TEST_F(FilterRunTest, DestroyingTheWindowDuringARunStopsIt)
{
    QList<QVariantList> rows;
    for (int i = 0; i < 300; ++i)
        rows.append(QVariantList {QStringLiteral("name%1.com").arg(i)});
    model().appendRows(rows);
    answerDialog({{QStringLiteral("NET")}, {}, true});
    m_frame->filterList();
    ASSERT_TRUE(m_frame->filterWorker()->isRunning());
    m_frame.reset();
    SUCCEED();
}

} // namespace
