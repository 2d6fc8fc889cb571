#include "MainFrame.h"

#include "AddDomainNamesDialog.h"
#include "DomainTableModel.h"
#include "ResultTexts.h"
#include "TextFields.h"
#include "UserPrompts.h"

#include <QTableView>

#include <vector>

// The row operations of the Edit menu, the tool bar and the pop-up menu. Rows are
// addressed by model index; marked rows are those whose check box holds true.

namespace {

constexpr size_t kMostSeparateRemovals = 100;

struct MarkedRun
{
    int first;
    int count;
};

// The runs of neighbouring marked rows, the last run first.
std::vector<MarkedRun> markedRuns(const DomainTableModel &model)
{
    std::vector<MarkedRun> runs;
    for (int end = model.rowCount(); end > 0;) {
        if (!model.isMarked(end - 1)) {
            --end;
            continue;
        }
        int first = end - 1;
        while (first > 0 && model.isMarked(first - 1))
            --first;
        runs.push_back({first, end - first});
        end = first;
    }
    return runs;
}

} // namespace

void MainFrame::addDomains()
{
    AddDomainNamesDialog dialog(this, true);
    UserPrompts::execDialog(dialog);
    if (dialog.enteredText.isEmpty())
        return;
    // One row per line, taken as typed: not trimmed, not validated, no duplicate check.
    // Empty lines before the last name stay as rows with an empty name.
    const QStringList names = TextFields::split(dialog.enteredText, u'\n');
    QList<QVariantList> rows;
    rows.reserve(names.size());
    for (const QString &name : names)
        rows.append(QVariantList {name});
    m_model->appendRows(rows);
}

void MainFrame::removeSelected()
{
    suspendSorting();
    // Marked rows go in runs of neighbours, from the end, one removal per run: the same
    // rows as one at a time, without shifting the rest of a big table once per row.
    // Marks scattered over many runs go in one pass instead, since every separate
    // removal costs the views time in proportion to the table.
    const std::vector<MarkedRun> runs = markedRuns(*m_model);
    int removed = 0;
    if (runs.size() > kMostSeparateRemovals) {
        removed = m_model->removeMarkedRows();
    } else {
        for (const MarkedRun &run : runs) {
            m_model->removeRowsAt(run.first, run.count);
            removed += run.count;
        }
    }
    setStatusText(QString::number(removed) + QStringLiteral(" domain(s) removed"));
    resumeSorting();
}

void MainFrame::removeHighlighted()
{
    // While the user has sorted the view, the highlight's view position is first mapped
    // to its model row, so the row removed is the one the user sees highlighted.
    const int row = highlightedModelRow();
    if (row >= 0)
        m_model->removeRowAt(row);
}

void MainFrame::clearTable()
{
    const bool yes = UserPrompts::question(
        this, QStringLiteral("Clear Table Confirmation"), QStringLiteral("Are you sure you want to clear the list?"));
    // Whatever the answer, sorting stays off until an operation switches it on again.
    suspendSorting();
    if (!yes)
        return;
    m_model->removeAllRows();
    m_resultsTable->viewport()->update();
}

void MainFrame::selectAll()
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setValueAt(true, row, Column::Selected);
}

void MainFrame::selectNone()
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setValueAt(false, row, Column::Selected);
}

void MainFrame::invertSelection()
{
    // A check box without value counts as unmarked, so it becomes marked.
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setValueAt(!m_model->isMarked(row), row, Column::Selected);
}
