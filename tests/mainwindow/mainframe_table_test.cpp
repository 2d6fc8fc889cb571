/*
 * Exercises the main window's results table through real mouse and keyboard input on a shown
 * MainFrame: header clicks that sort, suspending and resuming sorting, the highlighted row mapped
 * between view and model, the popup gesture, check box editing, remembered column widths and
 * hidden columns. The fixture fills the model with 14-value rows, reads cells back through the
 * view's own model so they come in displayed order, and aims each click at the middle of a header
 * section or row in viewport coordinates.
 */
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "UserPrompts.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A visible main window with the terms already accepted and a few rows.
class ResultsViewTest : public MainFrameTest
{
protected:
    ResultsViewTest()
        : MainFrameTest(true)
    { }

    void SetUp() override
    {
        MainFrameTest::SetUp();
        // A fatal failure in the base SetUp may leave the frame unusable, so its view must not be
        // touched.
        if (HasFatalFailure())
            return;
        m_view = m_frame->view();
        m_header = m_view->horizontalHeader();
    }

    // Appends rows whose domain and length cells are given.
    void addRows(const QList<QPair<QString, QString>> &rows)
    {
        for (const auto &[domain, length] : rows) {
            // Fourteen invalid values, one per column; only the domain (0) and length (8) get a
            // value, the rest stay without value.
            QVariantList values(14);
            values[0] = domain;
            values[8] = length;
            m_frame->model()->appendRow(values);
        }
    }

    // The column's cells in view order.
    QStringList shown(int column) const
    {
        QStringList cells;
        // The view's model is the one it displays, so rows come in sorted order rather than the
        // table model's order.
        for (int row = 0; row < m_view->model()->rowCount(); ++row)
            cells.append(m_view->model()->index(row, column).data().toString());
        return cells;
    }

    void clickHeader(int column)
    {
        // Middle of the section as currently laid out, so it still hits after moves or resizes: a
        // section at 100 of width 80 is clicked at x = 140.
        const int x = m_header->sectionViewportPosition(column) + m_header->sectionSize(column) / 2;
        QTest::mouseClick(m_header->viewport(), Qt::LeftButton, {}, QPoint(x, m_header->height() / 2));
    }

    // Middle of a view row in viewport coordinates, so it follows the displayed (sorted) order.
    int rowY(int viewRow) const { return m_view->rowViewportPosition(viewRow) + m_view->rowHeight(viewRow) / 2; }

    QTableView *m_view = nullptr;
    QHeaderView *m_header = nullptr;
};

// Lengths 9, 10 and 2 differ as text and as numbers: text order is "10", "2", "9", numeric order
// would be 2, 9, 10.
const QList<QPair<QString, QString>> kRows {{QStringLiteral("nine.com"), QStringLiteral("9")},
    {QStringLiteral("ten.com"), QStringLiteral("10")}, {QStringLiteral("two.com"), QStringLiteral("2")}};

TEST_F(ResultsViewTest, HeaderClicksSortByTextAscendingFirstThenReverse)
{
    addRows(kRows);
    // The first click sorts ascending, comparing the cells as text.
    clickHeader(8);
    EXPECT_EQ(shown(8), (QStringList {QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("9")}));
    clickHeader(8);
    EXPECT_EQ(shown(8), (QStringList {QStringLiteral("9"), QStringLiteral("2"), QStringLiteral("10")}));
}

TEST_F(ResultsViewTest, SuspendShowsModelOrderAndResumeStartsUnsorted)
{
    addRows(kRows);
    const QStringList modelOrder {QStringLiteral("nine.com"), QStringLiteral("ten.com"), QStringLiteral("two.com")};
    clickHeader(0);
    // The second click reverses the order: two.com, ten.com, nine.com, which differs from model
    // order.
    clickHeader(0);
    ASSERT_NE(shown(0), modelOrder);

    m_frame->suspendSorting();
    EXPECT_FALSE(m_frame->isSortingOn());
    EXPECT_EQ(shown(0), modelOrder);
    clickHeader(8); // sorting is off: nothing moves
    EXPECT_EQ(shown(0), modelOrder);

    m_frame->resumeSorting();
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_EQ(shown(0), modelOrder);
    // No sort indicator after resuming, so the next click starts ascending again rather than
    // continuing the old order.
    EXPECT_EQ(m_header->sortIndicatorSection(), -1);
    clickHeader(8);
    EXPECT_EQ(shown(8), (QStringList {QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("9")}));
}

TEST_F(ResultsViewTest, SortingSurvivesMovedColumnsAndWidths)
{
    addRows(kRows);
    // Column 8 moves to visual position 1 and gets a custom width, which suspending and resuming
    // must both leave in place.
    m_header->moveSection(m_header->visualIndex(8), 1);
    m_view->setColumnWidth(8, 77);
    m_frame->suspendSorting();
    m_frame->resumeSorting();
    EXPECT_EQ(m_header->visualIndex(8), 1);
    EXPECT_EQ(m_header->sectionSize(8), 77);
}

TEST_F(ResultsViewTest, HighlightedRowIsMappedThroughTheSortOrder)
{
    // -1 while nothing is highlighted, here because the table has no rows yet.
    EXPECT_EQ(m_frame->highlightedModelRow(), -1);
    addRows(kRows);
    EXPECT_EQ(m_frame->highlightedViewRow(), -1);
    clickHeader(0);
    clickHeader(0); // two.com, ten.com, nine.com
    // View row 0 is two.com, which is model row 2 in the reversed order.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(40, rowY(0)));
    EXPECT_EQ(m_frame->highlightedViewRow(), 0);
    EXPECT_EQ(m_frame->highlightedModelRow(), 2);
    // One highlighted row at most.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, rowY(1)));
    EXPECT_EQ(m_view->selectionModel()->selectedRows().size(), 1);
}

TEST_F(ResultsViewTest, PopupGestureKeepsTheHighlightedRow)
{
    addRows(kRows);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(40, rowY(1)));
    ASSERT_EQ(m_frame->highlightedModelRow(), 1);
    // The right press and release alone do not show the menu; the context menu event is sent as
    // well, aimed at row 2, which must not take the highlight from row 1.
    QTest::mousePress(m_view->viewport(), Qt::RightButton, {}, QPoint(40, rowY(2)));
    QTest::mouseRelease(m_view->viewport(), Qt::RightButton, {}, QPoint(40, rowY(2)));
    QContextMenuEvent gesture(
        QContextMenuEvent::Mouse, QPoint(40, rowY(2)), m_view->viewport()->mapToGlobal(QPoint(40, rowY(2))));
    QApplication::sendEvent(m_view->viewport(), &gesture);
    EXPECT_TRUE(m_frame->popupMenu()->isVisible());
    EXPECT_EQ(m_frame->highlightedModelRow(), 1);
    // Hidden so the open menu does not carry over past this test.
    m_frame->popupMenu()->hide();
}

TEST_F(ResultsViewTest, OnlyTheCheckBoxCellIsEditable)
{
    addRows({{QStringLiteral("one.com"), QString()}});
    // Column 13 holds the check box, the only cell the model lets change.
    const QModelIndex boxIndex = m_view->model()->index(0, 13);
    const int boxX = m_view->visualRect(boxIndex).center().x();
    EXPECT_FALSE(m_frame->model()->isMarked(0));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(boxX, rowY(0)));
    EXPECT_TRUE(m_frame->model()->isMarked(0));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(boxX, rowY(0)));
    EXPECT_FALSE(m_frame->model()->isMarked(0));
    const int nameX = m_header->sectionViewportPosition(0) + 10;
    // A double click and a typed letter on the name cell would edit it if it were editable; the
    // value must stay "one.com".
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(nameX, rowY(0)));
    QTest::keyClicks(m_view, QStringLiteral("x"));
    EXPECT_EQ(m_frame->model()->valueAt(0, 0).toString(), QStringLiteral("one.com"));
}

// A click on a row's check box is a click on the row: it ticks or clears the box and
// highlights the row, also in a sorted view.
TEST_F(ResultsViewTest, ClickingACheckBoxAlsoHighlightsItsRow)
{
    addRows(kRows);
    clickHeader(0);
    clickHeader(0); // two.com, ten.com, nine.com
    const int nameX = m_header->sectionViewportPosition(0) + 10;
    // The box column's x is the same for every row, so view row 0 is only used to find it.
    const int boxX = m_view->visualRect(m_view->model()->index(0, 13)).center().x();
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(nameX, rowY(0)));
    ASSERT_EQ(m_frame->highlightedModelRow(), 2);

    // View row 2 is nine.com, model row 0: the box is ticked and the highlight moves to it.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(boxX, rowY(2)));
    EXPECT_TRUE(m_frame->model()->isMarked(0));
    EXPECT_EQ(m_frame->highlightedViewRow(), 2);
    EXPECT_EQ(m_frame->highlightedModelRow(), 0);

    // View row 1 is ten.com, model row 1.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(boxX, rowY(1)));
    EXPECT_TRUE(m_frame->model()->isMarked(1));
    EXPECT_EQ(m_frame->highlightedModelRow(), 1);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(boxX, rowY(1)));
    EXPECT_FALSE(m_frame->model()->isMarked(1)); // cleared again, the row stays highlighted
    EXPECT_EQ(m_frame->highlightedModelRow(), 1);
    EXPECT_EQ(m_view->selectionModel()->selectedRows().size(), 1);
}

TEST_F(ResultsViewTest, WidthsAreRememberedByViewPosition)
{
    m_view->setColumnWidth(0, 150); // a resize is remembered at once
    m_view->setColumnWidth(12, 99);
    // columnWidths is indexed by view position, not by model column.
    EXPECT_EQ(m_frame->values().columnWidths[0], 150);
    EXPECT_EQ(m_frame->values().columnWidths[12], 99);

    // After "Registrar" moved to the front, the entries follow the positions.
    m_header->moveSection(m_header->visualIndex(2), 0);
    // Logical column 5 still sits at position 6 after the move.
    m_view->setColumnWidth(5, 130);
    const auto &widths = m_frame->values().columnWidths;
    EXPECT_EQ(widths[0], 20); // position 1: the check-box column
    EXPECT_EQ(widths[1], 150); // position 2: "Domain Name"
    EXPECT_EQ(widths[2], 120); // position 3: "Availability"
    EXPECT_EQ(widths[5], 130); // position 6: "Name Servers"

    // A change in the number of rows is remembered as well.
    m_frame->values().columnWidths.fill(-1);
    addRows({{QStringLiteral("x.com"), QString()}});
    EXPECT_EQ(widths[1], 150);
}

TEST_F(ResultsViewTest, HiddenColumnsTakeNoRoomAndComeBackAt120WithinLimits)
{
    m_frame->setColumnShown(QStringLiteral("Registrar"), false);
    EXPECT_EQ(m_header->sectionSize(2), 0);
    // A hidden column keeps width 0 and records 0, whatever width is set.
    m_view->setColumnWidth(2, 90); // cannot be dragged wider while hidden
    EXPECT_EQ(m_header->sectionSize(2), 0);
    EXPECT_EQ(m_frame->values().columnWidths[2], 0);

    m_frame->setColumnShown(QStringLiteral("Registrar"), true);
    // Shown again at 120, then held within 120 to 550: 700 becomes 550 and 30 becomes 120.
    EXPECT_EQ(m_header->sectionSize(2), 120);
    m_view->setColumnWidth(2, 700);
    EXPECT_EQ(m_header->sectionSize(2), 550);
    m_view->setColumnWidth(2, 30);
    EXPECT_EQ(m_header->sectionSize(2), 120);

    // Showing a visible column changes nothing, limits included.
    m_view->setColumnWidth(0, 40);
    m_frame->setColumnShown(QStringLiteral("Domain Name"), true);
    EXPECT_EQ(m_header->sectionSize(0), 40);
    // The 120 to 550 limits apply only to a column just shown again; 800 is accepted here.
    m_view->setColumnWidth(0, 800);
    EXPECT_EQ(m_header->sectionSize(0), 800);

    // Collects the error reported for an unknown column name; the call must not hide any real
    // column.
    CapturedErrors errors;
    m_frame->setColumnShown(QStringLiteral("No Such Column"), false);
    EXPECT_TRUE(errors.text().contains(QStringLiteral("No Such Column")));
    for (int column = 0; column < 14; ++column)
        EXPECT_NE(m_header->sectionSize(column), 0) << column << " only Registrar was hidden, and shown again";
}

} // namespace
