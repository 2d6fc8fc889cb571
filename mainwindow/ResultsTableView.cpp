#include "ResultsTableView.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

ResultsTableView::ResultsTableView(QWidget *parent)
    : QTableView(parent)
{ }

void ResultsTableView::mousePressEvent(QMouseEvent *event)
{
    QTableView::mousePressEvent(event);
    // A press on a check box goes to the box alone and leaves the highlight where it
    // was; the row is highlighted here as a press elsewhere on it would.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && (index.flags() & Qt::ItemIsUserCheckable)
        && selectionModel() && !selectionModel()->isRowSelected(index.row(), index.parent()))
        setCurrentIndex(index);
}

void ResultsTableView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // With its current row about to go, the plain view makes a neighbour current and
    // highlights it. Dropping the current row first leaves nothing highlighted; the
    // selection of the removed row goes with the row.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end
        && selectionModel())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
