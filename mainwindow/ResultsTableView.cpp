#include "ResultsTableView.h"

#include "DomainTableModel.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Draws no more of a cell's text than the cell can show. The style lays out the whole
// text it is given before it elides the rest, on every paint; a screen of cells each
// holding thousands of characters would make every paint and resize slow. A visible
// character is at least a pixel wide, so a line of the cell shows at most as many
// characters as the cell is wide.
class CellTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const int lineHeight = std::max(1, item.fontMetrics.lineSpacing());
        const bool wraps = item.features.testFlag(QStyleOptionViewItem::WrapText);
        const qsizetype lines = wraps ? std::max(1, item.rect.height() / lineHeight) : 1;
        const qsizetype fits = std::max<qsizetype>(1, item.rect.width()) * lines;
        if (item.text.size() > fits + 1) {
            qsizetype keep = fits;
            if (item.text.at(keep - 1).isHighSurrogate())
                --keep;
            item.text.truncate(keep);
            item.text.append(QChar(DomainTableModel::ShownCut));
        }
        const QWidget *widget = item.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    }
};

} // namespace

ResultsTableView::ResultsTableView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new CellTextDelegate(this));
}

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

void ResultsTableView::keyPressEvent(QKeyEvent *event)
{
    // The plain view copies the text shown, which for a long cell is only its beginning.
    // The edit value is the cell's whole text; the check-box column has none, and copies
    // nothing, as before.
    if (event->matches(QKeySequence::Copy)) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && model()) {
            const QVariant value = model()->data(index, Qt::EditRole);
            if (value.metaType().id() == QMetaType::QString) {
                QGuiApplication::clipboard()->setText(value.toString());
                event->accept();
                return;
            }
        }
    }
    QTableView::keyPressEvent(event);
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
