/*
 * Drives the main window's row operations and checks what each one leaves behind. The operations
 * are adding names through the Add Domain Names dialog, removing marked rows, removing the
 * highlighted row, clearing the table, and the three marking commands. The checks cover the model
 * rows, the check boxes in column 13, the status pane, the sorting state, the highlight and the
 * prompts the frame raised. RowsTest builds on MainFrameTest, and its helpers read and write the
 * model directly, in model order, whatever order the sorted view shows. Most tests walk a table of
 * cases and reset the model before each case, because the frame and the prompt script are shared
 * by every case of a test.
 */
#include "AddDomainNamesDialog.h"
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "StatusPane.h"
#include "UserPrompts.h"

#include <QAbstractItemModelTester>
#include <QAbstractProxyModel>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

// A main window with the terms accepted, prompts scripted and a model tester attached.
class RowsTest : public MainFrameTest
{
protected:
    RowsTest()
        : MainFrameTest(false)
    { }

    void SetUp() override
    {
        // The base set-up runs first; the model pointer and the tester are then taken from the
        // frame it leaves.
        MainFrameTest::SetUp();
        // m_model is the frame's own model, so rows written through it show at once in the frame's
        // view and its sorter.
        m_model = m_frame->model();
        // With Fatal reporting, the first broken model rule found during any insert, removal or
        // data change ends the test run at once, instead of only logging a warning.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A known text lets each test tell whether an operation wrote to the status pane: status()
        // still reading "before" means it did not.
        m_frame->setStatusText(QStringLiteral("before"));
    }

    void addNames(const QStringList &names)
    {
        // Each name becomes one row, appended after the rows already there in the given order;
        // only column 0 is given a value.
        for (const QString &name : names)
            m_model->appendRow({name});
    }

    QStringList names() const
    {
        // Reads column 0 row by row in model order, so sorting the view never changes what this
        // returns.
        QStringList list;
        for (int row = 0; row < m_model->rowCount(); ++row)
            list.append(m_model->valueAt(row, 0).toString());
        return list;
    }

    // The check boxes: true, false, or nullopt for a box without value.
    std::vector<std::optional<bool>> marks() const
    {
        std::vector<std::optional<bool>> list;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            // Column 13 holds the check box; an invalid QVariant there is a box without value,
            // kept apart from an explicit false.
            const QVariant v = m_model->valueAt(row, 13);
            list.push_back(v.isValid() ? std::optional<bool>(v.toBool()) : std::nullopt);
        }
        return list;
    }

    void setMarks(const std::vector<std::optional<bool>> &values)
    {
        // Only the first values.size() rows are written, and nullopt clears the cell to an invalid
        // QVariant. For example, {false, true} on four rows sets rows 0 and 1, while rows 2 and 3
        // keep whatever they had.
        for (size_t row = 0; row < values.size(); ++row)
            m_model->setValueAt(values[row] ? QVariant(*values[row]) : QVariant(), int(row), 13);
    }

    // The whole plain text of the status pane, so a second message would show as a mismatch rather
    // than being missed.
    QString status() const { return m_frame->statusPane()->toPlainText(); }

    // Answers the next Add Domain Names dialog: types text and presses Ok.
    void answerAddDialog(const QString &text)
    {
        // The handler is queued on the prompt script and runs on the next dialog the frame opens.
        // The reference dynamic_cast throws std::bad_cast if that dialog is not an Add Domain
        // Names dialog.
        m_prompts.answerDialog([text](QDialog &dialog) {
            auto &add = dynamic_cast<AddDomainNamesDialog &>(dialog);
            add.domainsArea()->setPlainText(text);
            add.okButton()->click();
        });
    }

    // Sorts through the view, so only the frame's sorter reorders; model row order, which names()
    // and marks() read, stays as it was.
    void sortByColumn(int column, Qt::SortOrder order) { m_frame->view()->sortByColumn(column, order); }

    DomainTableModel *m_model = nullptr;
    // Held by unique_ptr so a test can drop the tester before working on a very large table.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// ---- Add domains -------------------------------------------------------------------

TEST_F(RowsTest, AddTurnsEachLineIntoAnUnmarkedRowAfterTheExistingOnes)
{
    // Each entry gives the typed text and the rows expected after old.com; a null QString in added
    // stands for an empty line. For example, "a.com\n\nb.com\n" gives a.com, an empty row and
    // b.com: the empty line inside becomes a row, the closing line break adds none.
    const struct
    {
        const char *name;
        QString text; // null: the dialog is cancelled
        QStringList added;
    } cases[] = {
        {"empty line inside and line break at the end", QStringLiteral("a.com\n\nb.com\n"),
            {QStringLiteral("a.com"), QString(), QStringLiteral("b.com")}},
        {"line breaks only", QStringLiteral("\n\n\n"), {}},
        {"starts with a line break", QStringLiteral("\nc.com"), {QString(), QStringLiteral("c.com")}},
        {"taken as typed", QStringLiteral(" Mixed.COM \n"), {QStringLiteral(" Mixed.COM ")}},
        {"duplicate of a row in the table", QStringLiteral("old.com"), {QStringLiteral("old.com")}},
        {"empty area", QStringLiteral(""), {}},
        {"cancelled", QString(), {}},
    };
    for (const auto &c : cases) {
        // Every case starts from the single row old.com, so the duplicate case shows that a name
        // already in the table is still appended.
        m_model->removeAllRows();
        addNames({QStringLiteral("old.com")});
        // No answer is queued for the cancelled case, so the dialog closes without adding
        // anything.
        if (!c.text.isNull())
            answerAddDialog(c.text);
        m_frame->addDomains();

        QStringList expected {QStringLiteral("old.com")};
        for (const QString &name : c.added)
            expected.append(name.isNull() ? QStringLiteral("") : name);
        EXPECT_EQ(names(), expected) << c.name;
        // Rows after old.com must have columns 1 through 13 without value, the check box included,
        // so an added row is unmarked by having no value rather than false.
        for (int row = 1; row < m_model->rowCount(); ++row) {
            for (int column = 1; column < 14; ++column)
                EXPECT_FALSE(m_model->valueAt(row, column).isValid())
                    << c.name << " row " << row << " column " << column;
        }
    }
    // Checked once after all cases: adding never writes a status and leaves sorting on.
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_TRUE(m_frame->isSortingOn());
    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    // Only the first recorded prompt is inspected; it comes from the first case, which answered
    // the dialog.
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.constFirst().kind, UserPrompts::Kind::Dialog);
    EXPECT_EQ(asked.constFirst().title, QStringLiteral("Add Domain Names"));
    EXPECT_EQ(asked.constFirst().parent, m_frame.get());
}

// ---- Remove selected ---------------------------------------------------------------

TEST_F(RowsTest, RemoveSelectedRemovesEveryMarkedRowAndCountsThem)
{
    using M = std::optional<bool>;
    const M yes = true, no = false, none = std::nullopt;
    const struct
    {
        const char *name;
        // Row i is named r<i>, so the expected survivors are written by name. For example, {yes,
        // no, none, yes} keeps r1 and r2 and counts 2: a box without value counts as unmarked.
        std::vector<M> marks; // rows r0, r1, ...
        QStringList left;
        int removed;
    } cases[] = {
        {"adjacent marked rows", {yes, yes, no, yes, yes}, {QStringLiteral("r2")}, 4},
        {"first and last", {yes, no, none, yes}, {QStringLiteral("r1"), QStringLiteral("r2")}, 2},
        {"every row", {yes, yes, yes}, {}, 3},
        {"nothing marked", {no, none, no}, {QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")}, 0},
        {"empty table", {}, {}, 0},
    };
    for (const auto &c : cases) {
        m_model->removeAllRows();
        for (size_t row = 0; row < c.marks.size(); ++row)
            addNames({QStringLiteral("r%1").arg(row)});
        setMarks(c.marks);
        // The view is sorted descending before each removal, so the removal must find the marked
        // rows in the model and not by view position.
        sortByColumn(0, Qt::DescendingOrder);

        m_frame->removeSelected();
        EXPECT_EQ(names(), c.left) << c.name;
        EXPECT_EQ(status(), QStringLiteral("%1 domain(s) removed").arg(c.removed)) << c.name;
        // Sorting is on again, with a fresh sorter: the view shows model order.
        EXPECT_TRUE(m_frame->isSortingOn()) << c.name;
        // A sort indicator of -1 means no column is sorted, so the first row the view shows must
        // be the first model row.
        EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), -1) << c.name;
        if (!c.left.isEmpty()) {
            EXPECT_EQ(m_frame->view()->model()->index(0, 0).data().toString(), c.left.constFirst()) << c.name;
        }
    }
}

// Marks scattered over hundreds of runs take another road through the model; the rows
// that stay and the count must be the same as for a few runs.
TEST_F(RowsTest, RemoveSelectedWithMarksScatteredOverManyRuns)
{
    QList<QVariantList> rows;
    QStringList kept;
    for (int i = 0; i < 3000; ++i) {
        const bool marked = i % 3 != 1; // runs of two marked rows around each kept one
        // Fourteen values per row, with the mark as the last one in column 13. Rows with i % 3 ==
        // 1 stay: r1, r4, …, r2998, which is 1000 rows. The other 2000 form a lone r0 and then
        // pairs such as r2–r3, about a thousand runs in all.
        rows.append({QStringLiteral("r%1").arg(i), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), marked});
        if (!marked)
            kept.append(QStringLiteral("r%1").arg(i));
    }
    m_model->appendRows(rows);
    m_frame->removeSelected();
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(status(), QStringLiteral("2000 domain(s) removed"));
    // The view's row count and last row must match the model, so the sorter has caught up with the
    // removal.
    EXPECT_EQ(m_frame->view()->model()->rowCount(), 1000);
    EXPECT_EQ(m_frame->view()->model()->index(999, 0).data().toString(), QStringLiteral("r2998"));
}

// On a big table the highlighted row and the current cell stay where they were when
// their row stays, whether the marks lie in a few runs or in many, and in a sorted view
// too (the view is unsorted afterwards, the highlight still on its row).
TEST_F(RowsTest, RemoveSelectedKeepsTheHighlightAndTheCurrentCellOnTheirRow)
{
    // With 50 runs the stride is 200000 / 50 = 4000, and rows with i % 4000 < 2000 are marked:
    // 100000 removed, 100000 kept.
    constexpr int kRows = 200000;
    constexpr int kCurrentColumn = 5;
    const struct
    {
        const char *name;
        int runs;
        bool sorted; // descending by name
    } cases[] = {{"50 runs", 50, false}, {"150 runs", 150, false}, {"150 runs, sorted view", 150, true}};
    // The tester walks every cell at each change: minutes on this table.
    m_tester.reset();
    QTableView *view = m_frame->view();
    for (const auto &c : cases) {
        m_model->removeAllRows();
        // Resumes sorting at the start of each case, so every case starts from the same sorting
        // state whatever the previous case left.
        m_frame->resumeSorting();
        // Runs of marked rows spread evenly, half of each stretch marked.
        const int stride = kRows / c.runs;
        QList<QVariantList> rows;
        rows.reserve(kRows);
        int kept = 0;
        for (int i = 0; i < kRows; ++i) {
            const bool marked = i % stride < stride / 2;
            kept += marked ? 0 : 1;
            // Fourteen invalid values; only the name and the mark are filled in.
            QVariantList values(14);
            // Names are zero-padded to six digits, so sorting by name follows row order, and
            // descending by name is exactly the reverse of model order.
            values[0] = QStringLiteral("r%1").arg(i, 6, 10, QLatin1Char('0'));
            values[13] = marked;
            rows.append(values);
        }
        m_model->appendRows(rows);
        // Frees the 200000 value lists before the removal is timed.
        rows.clear();
        // A kept row in the middle of the table, after many removed runs.
        const int highlighted = stride * (c.runs / 2) + stride / 2 + 3;
        const QString name = QStringLiteral("r%1").arg(highlighted, 6, 10, QLatin1Char('0'));
        ASSERT_FALSE(m_model->isMarked(highlighted)) << c.name;
        if (c.sorted)
            sortByColumn(0, Qt::DescendingOrder);
        // The view shows the model through a proxy, and mapFromSource turns the model cell into
        // the view cell, which differs from it once the view is sorted.
        const auto *proxy = static_cast<const QAbstractProxyModel *>(view->model());
        view->setCurrentIndex(proxy->mapFromSource(m_model->index(highlighted, kCurrentColumn)));
        ASSERT_EQ(m_frame->highlightedModelRow(), highlighted) << c.name;

        QElapsedTimer clock;
        clock.start();
        m_frame->removeSelected();
        const qint64 ms = clock.elapsed();
        // Stores the time in the test report under keys such as ms_150_sorted, so runs can be
        // compared.
        RecordProperty(std::string("ms_") + std::to_string(c.runs) + (c.sorted ? "_sorted" : ""), std::to_string(ms));
        // A generous bound: one removal per row or per run takes minutes here.
        EXPECT_LT(ms, 60000) << c.name;

        ASSERT_EQ(m_model->rowCount(), kept) << c.name;
        EXPECT_EQ(status(), QStringLiteral("%1 domain(s) removed").arg(kRows - kept)) << c.name;
        const int row = m_frame->highlightedModelRow();
        ASSERT_GE(row, 0) << c.name << ": no row highlighted";
        EXPECT_EQ(m_model->valueAt(row, 0).toString(), name) << c.name;
        // Exactly one selected row: the highlight moved with its row and was not spread over
        // others.
        EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1) << c.name;
        const QModelIndex current = view->currentIndex();
        ASSERT_TRUE(current.isValid()) << c.name << ": no current cell";
        EXPECT_EQ(current.column(), kCurrentColumn) << c.name;
        EXPECT_EQ(current.siblingAtColumn(0).data().toString(), name) << c.name;
        EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), -1) << c.name;
    }
}

// ---- Remove highlighted ------------------------------------------------------------

TEST_F(RowsTest, RemoveHighlightedRemovesTheRowTheUserSeesHighlighted)
{
    addNames({QStringLiteral("b.com"), QStringLiteral("c.com"), QStringLiteral("a.com")});
    QTableView *view = m_frame->view();

    // With no row selected, the call must leave all three rows in place.
    m_frame->removeHighlighted(); // nothing highlighted: nothing happens
    EXPECT_EQ(names().size(), 3);

    // Sorted descending the view shows c, b, a; the highlight on the top row is c.com,
    // although the top view position is model row 0 (b.com).
    sortByColumn(0, Qt::DescendingOrder);
    view->selectRow(0);
    ASSERT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("c.com"));
    m_frame->removeHighlighted();
    EXPECT_EQ(names(), (QStringList {QStringLiteral("b.com"), QStringLiteral("a.com")}));
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_EQ(status(), QStringLiteral("before"));

    // Unsorted, the view position is the model row.
    m_frame->resumeSorting();
    view->selectRow(1);
    m_frame->removeHighlighted();
    EXPECT_EQ(names(), QStringList {QStringLiteral("b.com")});
}

// A removal never leaves a row highlighted that the user did not click: with the
// highlighted row gone nothing is highlighted, so a second Delete removes nothing.
TEST_F(RowsTest, RemovalsLeaveNoRowHighlightedThatTheUserDidNotClick)
{
    const QStringList start {
        QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com"), QStringLiteral("d.com")};
    // Both operations take the prompt script only to share the signature of the clear-table
    // entries, which need it.
    const auto removeHighlighted = [](MainFrame &frame, UserPrompts::Script &) { frame.removeHighlighted(); };
    const auto removeSelected = [](MainFrame &frame, UserPrompts::Script &) { frame.removeSelected(); };
    const struct
    {
        const char *name;
        // Applied with setMarks, so rows past the list keep no value. For example, {false, true}
        // marks only b.com; sorted as d, c, b, a, clicked view row 2 is b.com, and removing it
        // leaves nothing highlighted.
        std::vector<std::optional<bool>> marks;
        bool sorted; // descending by name: d, c, b, a
        int clickedViewRow;
        std::function<void(MainFrame &, UserPrompts::Script &)> operation;
        QStringList after;
        QString highlighted; // empty: no row highlighted
    } cases[] = {
        {"remove highlighted, a middle row", {}, false, 1, removeHighlighted,
            {QStringLiteral("a.com"), QStringLiteral("c.com"), QStringLiteral("d.com")}, {}},
        {"remove highlighted, the last row", {}, false, 3, removeHighlighted,
            {QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")}, {}},
        {"remove highlighted, sorted view", {}, true, 1, removeHighlighted,
            {QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("d.com")}, {}},
        {"remove selected, the highlighted row marked", {false, true, true}, false, 1, removeSelected,
            {QStringLiteral("a.com"), QStringLiteral("d.com")}, {}},
        {"remove selected, sorted, the highlighted row marked", {false, true}, true, 2, removeSelected,
            {QStringLiteral("a.com"), QStringLiteral("c.com"), QStringLiteral("d.com")}, {}},
        {"remove selected, the highlighted row unmarked", {false, true}, false, 3, removeSelected,
            {QStringLiteral("a.com"), QStringLiteral("c.com"), QStringLiteral("d.com")}, QStringLiteral("d.com")},
        {"clear table, Yes", {}, false, 1,
            [](MainFrame &frame, UserPrompts::Script &prompts) {
                // The Yes is queued before the call, so it answers the question clearTable raises.
                prompts.answerQuestion(true);
                frame.clearTable();
            },
            {}, {}},
        {"clear table, No", {}, false, 1, [](MainFrame &frame, UserPrompts::Script &) { frame.clearTable(); }, start,
            QStringLiteral("b.com")},
    };
    QTableView *view = m_frame->view();
    auto highlightedName = [&] {
        const int row = m_frame->highlightedModelRow();
        // An empty string stands for no highlighted row, matching the empty highlighted entries in
        // the case table.
        return row < 0 ? QString() : m_model->valueAt(row, 0).toString();
    };
    for (const auto &c : cases) {
        m_model->removeAllRows();
        // Each case starts with sorting resumed, since earlier cases clear the table or remove
        // rows.
        m_frame->resumeSorting();
        addNames(start);
        setMarks(c.marks);
        if (c.sorted)
            sortByColumn(0, Qt::DescendingOrder);
        view->selectRow(c.clickedViewRow);

        c.operation(*m_frame, m_prompts);
        EXPECT_EQ(names(), c.after) << c.name;
        EXPECT_EQ(highlightedName(), c.highlighted) << c.name;
        // An operation may leave one selected row or none, never several.
        EXPECT_LE(view->selectionModel()->selectedRows().size(), 1) << c.name;
        if (c.highlighted.isEmpty()) {
            // Only when nothing should be highlighted: a second Delete must then remove nothing.
            m_frame->removeHighlighted(); // a second Delete
            EXPECT_EQ(names(), c.after) << c.name;
        }
    }
}

// ---- Clear table -------------------------------------------------------------------

TEST_F(RowsTest, ClearAsksAndRemovesAllRowsOnlyOnYesButSortingStaysOffEitherWay)
{
    const struct
    {
        const char *name;
        std::optional<bool> answer; // nullopt: the box is closed
        int rowsLeft;
    } cases[] = {{"Yes", true, 0}, {"No", false, 3}, {"close box", std::nullopt, 3}};
    for (const auto &c : cases) {
        m_model->removeAllRows();
        m_frame->resumeSorting();
        addNames({QStringLiteral("a.com"), QStringLiteral("b.com"), QStringLiteral("c.com")});
        if (c.answer)
            m_prompts.answerQuestion(*c.answer);

        // The script keeps every prompt from earlier cases, so only those recorded after this
        // count belong to the current case.
        const qsizetype before = m_prompts.asked().size();
        m_frame->clearTable();
        EXPECT_EQ(m_model->rowCount(), c.rowsLeft) << c.name;
        // Sorting is off after a clear whatever the answer, unlike after an add or a removal.
        EXPECT_FALSE(m_frame->isSortingOn()) << c.name;
        EXPECT_EQ(status(), QStringLiteral("before")) << c.name;
        const QList<UserPrompts::Asked> asked = m_prompts.asked().mid(before);
        ASSERT_EQ(asked.size(), 1) << c.name;
        EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Question);
        EXPECT_EQ(asked[0].title, QStringLiteral("Clear Table Confirmation"));
        EXPECT_EQ(asked[0].text, QStringLiteral("Are you sure you want to clear the list?"));
        EXPECT_EQ(asked[0].parent, m_frame.get());
    }
}

TEST_F(RowsTest, AfterClearHeaderClicksSortNothingUntilRemoveSelectedTurnsSortingOn)
{
    // Header clicks need a shown, laid-out header; the wait makes the mouse click land on a real
    // section.
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    addNames({QStringLiteral("b.com"), QStringLiteral("a.com")});
    // With no answer queued the question gets No, so both rows stay while sorting is turned off.
    m_frame->clearTable(); // answered No: the rows stay
    QHeaderView *header = m_frame->view()->horizontalHeader();
    auto clickNameHeader = [&] {
        // The middle of the name section in viewport coordinates, where the click below is sent.
        const int x = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    auto firstShown = [&] { return m_frame->view()->model()->index(0, 0).data().toString(); };

    clickNameHeader();
    // Sorting is off, so the click leaves model order and b.com stays first.
    EXPECT_EQ(firstShown(), QStringLiteral("b.com"));
    // Nothing is marked, so no row goes; the call still turns sorting on, and the next click sorts
    // a.com to the top.
    m_frame->removeSelected();
    clickNameHeader();
    EXPECT_EQ(firstShown(), QStringLiteral("a.com"));
}

// ---- Marking -----------------------------------------------------------------------

TEST_F(RowsTest, SelectAllNoneAndInvertCoverCheckBoxesWithoutValue)
{
    using M = std::optional<bool>;
    // Two boxes without value test how each command treats them. Invert turns them into true, the
    // same as an explicit false.
    const std::vector<M> start {true, false, std::nullopt, std::nullopt};
    const struct
    {
        const char *name;
        void (MainFrame::*operation)();
        std::vector<M> after;
    } cases[] = {
        {"Select All", &MainFrame::selectAll, {true, true, true, true}},
        {"Select None", &MainFrame::selectNone, {false, false, false, false}},
        {"Invert Selection", &MainFrame::invertSelection, {false, true, true, true}},
    };
    for (const auto &c : cases) {
        m_model->removeAllRows();
        addNames({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        setMarks(start);
        sortByColumn(0, Qt::DescendingOrder);
        (m_frame.get()->*c.operation)();
        EXPECT_EQ(marks(), c.after) << c.name;
        EXPECT_EQ(status(), QStringLiteral("before")) << c.name;
        // Section 0 is still the sort indicator, so marking leaves the view's sorting as it was.
        EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), 0) << c.name; // sorting untouched
    }
    // Every operation but Add is a no-op on an empty table.
    m_model->removeAllRows();
    m_frame->selectAll();
    m_frame->invertSelection();
    EXPECT_EQ(m_model->rowCount(), 0);
}

// ---- Wiring: every item runs its operation -----------------------------------------

QAction *findItem(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *action : actions) {
        QString plain = action->text();
        // Compares the text with every & removed, so a mnemonic marker such as &Select All still
        // matches. The first match is returned, nullptr if none matches.
        if (plain.remove(u'&') == text)
            return action;
    }
    return nullptr;
}

TEST_F(RowsTest, MenuPopupAndToolBarItemsRunTheirOperations)
{
    QMenu *edit = nullptr;
    QMenu *file = nullptr;
    // Top-level menus are matched on their text with the & marker still in it.
    for (QAction *a : m_frame->menuBar()->actions()) {
        if (a->text() == QStringLiteral("&Edit"))
            edit = a->menu();
        if (a->text() == QStringLiteral("&File"))
            file = a->menu();
    }
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(file, nullptr);
    auto toolButton = [&](const QString &tip) -> QToolButton * {
        // Tool bar buttons carry no text to match, so they are found by tool tip among the tool
        // bar's QToolButton children.
        for (QToolButton *b : m_frame->toolBar()->findChildren<QToolButton *>()) {
            if (b->toolTip() == tip)
                return b;
        }
        return nullptr;
    };

    // What each operation leaves behind with rows a (marked), b (unmarked) and b highlighted.
    enum class Effect { AllMarked, NoneMarked, Inverted, MarkedRemoved, HighlightedRemoved, Asked };
    struct Item
    {
        QString where;
        std::function<void()> fire;
        Effect effect;
        // Question by default, which the Clear Table items rely on; the dialog and file items set
        // their kind.
        UserPrompts::Kind kind = UserPrompts::Kind::Question;
    };
    auto menuItem = [&](QMenu *menu, const char *text) {
        QAction *action = findItem(menu->actions(), QString::fromLatin1(text));
        // A missing item is recorded as a failure, but the returned function then does nothing, so
        // the loop still checks every other item.
        EXPECT_NE(action, nullptr) << text;
        return std::function<void()>([action] {
            if (action)
                action->trigger();
        });
    };
    auto button = [&](const char *tip) {
        QToolButton *b = toolButton(QString::fromLatin1(tip));
        // As with menu items, a missing button fails the test but leaves a function that does
        // nothing.
        EXPECT_NE(b, nullptr) << tip;
        return std::function<void()>([b] {
            if (b)
                b->click();
        });
    };
    // The table's pop-up menu; its items are fired through their actions, without showing the
    // menu.
    QMenu *popup = m_frame->popupMenu();
    const Item items[] = {
        {QStringLiteral("Edit/Select All"), menuItem(edit, "Select All"), Effect::AllMarked},
        {QStringLiteral("Pop-up/Select All"), menuItem(popup, "Select All"), Effect::AllMarked},
        {QStringLiteral("Edit/Select None"), menuItem(edit, "Select None"), Effect::NoneMarked},
        {QStringLiteral("Pop-up/Select None"), menuItem(popup, "Select None"), Effect::NoneMarked},
        {QStringLiteral("Edit/Invert Selection"), menuItem(edit, "Invert Selection"), Effect::Inverted},
        {QStringLiteral("Pop-up/Invert Selection"), menuItem(popup, "Invert Selection"), Effect::Inverted},
        {QStringLiteral("Edit/Remove Selected Items"), menuItem(edit, "Remove Selected Items"), Effect::MarkedRemoved},
        {QStringLiteral("Pop-up/Remove selected"), menuItem(popup, "Remove selected"), Effect::MarkedRemoved},
        {QStringLiteral("Edit/Delete Highlighted"), menuItem(edit, "Delete Highlighted"), Effect::HighlightedRemoved},
        {QStringLiteral("Pop-up/Remove highlighted"), menuItem(popup, "Remove highlighted"),
            Effect::HighlightedRemoved},
        {QStringLiteral("Edit/Clear Table"), menuItem(edit, "Clear Table"), Effect::Asked},
        {QStringLiteral("Pop-up/Clear Table"), menuItem(popup, "Clear Table"), Effect::Asked},
        {QStringLiteral("Edit/Add Domain"), menuItem(edit, "Add Domain"), Effect::Asked, UserPrompts::Kind::Dialog},
        {QStringLiteral("Pop-up/Add domains"), menuItem(popup, "Add domains"), Effect::Asked,
            UserPrompts::Kind::Dialog},
        {QStringLiteral("Tool bar/Add domains"), button("Add domains"), Effect::Asked, UserPrompts::Kind::Dialog},
        {QStringLiteral("File/Open Domain List (Analyze)"), menuItem(file, "Open Domain List (Analyze)"), Effect::Asked,
            UserPrompts::Kind::OpenFile},
        {QStringLiteral("Tool bar/Open data file"), button("Open data file"), Effect::Asked,
            UserPrompts::Kind::OpenFile},
        {QStringLiteral("File/Save Domain List(Analyze)"), menuItem(file, "Save Domain List(Analyze)"), Effect::Asked,
            UserPrompts::Kind::SaveFile},
        {QStringLiteral("Tool bar/Save Data File"), button("Save Data File"), Effect::Asked,
            UserPrompts::Kind::SaveFile},
    };
    for (const Item &item : items) {
        // Nothing is answered: every question gets No, every dialog is cancelled.
        const qsizetype before = m_prompts.asked().size();
        m_model->removeAllRows();
        m_frame->resumeSorting();
        // Each item starts from a marked and b unmarked. With b highlighted, Invert gives {false,
        // true}, removing marked rows leaves b, and removing the highlighted row leaves a.
        addNames({QStringLiteral("a"), QStringLiteral("b")});
        setMarks({true, false});
        // Selecting view row 1, which is b with sorting just resumed, makes b the highlighted row.
        m_frame->view()->selectRow(1);

        item.fire();
        const char *where = qPrintable(item.where);
        switch (item.effect) {
        case Effect::AllMarked: EXPECT_EQ(marks(), (std::vector<std::optional<bool>> {true, true})) << where; break;
        case Effect::NoneMarked: EXPECT_EQ(marks(), (std::vector<std::optional<bool>> {false, false})) << where; break;
        case Effect::Inverted: EXPECT_EQ(marks(), (std::vector<std::optional<bool>> {false, true})) << where; break;
        case Effect::MarkedRemoved: EXPECT_EQ(names(), QStringList {QStringLiteral("b")}) << where; break;
        case Effect::HighlightedRemoved: EXPECT_EQ(names(), QStringList {QStringLiteral("a")}) << where; break;
        // Prompting items must leave both rows and add exactly one prompt of the listed kind, as
        // nothing is answered.
        case Effect::Asked:
            EXPECT_EQ(names().size(), 2) << where;
            ASSERT_EQ(m_prompts.asked().size(), before + 1) << where;
            EXPECT_EQ(m_prompts.asked().constLast().kind, item.kind) << where;
            break;
        }
    }
}

} // namespace
