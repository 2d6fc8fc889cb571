#include "MainFrame.h"

#include "AddDomainNamesDialog.h"
#include "DomainTableModel.h"
#include "FreedMemory.h"
#include "ResultTexts.h"
#include "TextFields.h"
#include "UserPrompts.h"

#include <QTableView>

// The row operations of the Edit menu, the tool bar and the pop-up menu. Rows are
// addressed by model index; marked rows are those whose check box holds true.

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
    // Every marked row goes in one step of the model, however the marks lie: the rest of
    // a big table is moved once, and the highlight and the current cell stay on their
    // rows when those stay.
    const int removed = m_model->removeRowsById(m_model->markedRowIds());
    setStatusText(QString::number(removed) + QStringLiteral(" domain(s) removed"));
    resumeSorting();
    returnMemoryOfRemovedRows(removed);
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
