#include "MainFrame.h"

#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "ErrorStream.h"
#include "ResultsTableView.h"

#include <QHeaderView>
#include <QTableView>

// The results table's view: sorting, highlighted row, column widths.
//
// Sorting keeps one sort proxy between model and view for the whole run. "Sorting on
// with a fresh sorter" is that proxy put back to model order (sort column -1) with the
// view's header sorting switched on; giving the view a new proxy instead would reset the
// header and lose the user's moved columns and widths.

namespace {
constexpr int kMinimumColumnWidth = 15;
constexpr int kShownWidth = 120;
constexpr int kShownMaximum = 550;
} // namespace

void MainFrame::buildResultsTable()
{
    m_model = new DomainTableModel(this);
    m_sortProxy = new DomainSortProxy(this);
    m_sortProxy->setSourceModel(m_model);

    m_resultsTable = new ResultsTableView;
    m_resultsTable->setFrameShape(QFrame::NoFrame);
    m_resultsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultsTable->verticalHeader()->hide();
    m_resultsTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView *header = m_resultsTable->horizontalHeader();
    header->setMinimumSectionSize(kMinimumColumnWidth);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsMovable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_resultsTable->setSortingEnabled(true);
    m_resultsTable->setModel(m_sortProxy);
    m_resultsTable->setColumnWidth(13, SelectionColumnWidth);
    m_resultsTable->viewport()->installEventFilter(this);

    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int newSize) {
        keepColumnInLimits(column, newSize);
        rememberColumnWidths();
    });
    connect(m_sortProxy, &QAbstractItemModel::rowsInserted, this, &MainFrame::rememberColumnWidths);
    connect(m_sortProxy, &QAbstractItemModel::rowsRemoved, this, &MainFrame::rememberColumnWidths);
    connect(m_sortProxy, &QAbstractItemModel::modelReset, this, &MainFrame::rememberColumnWidths);
}

int MainFrame::highlightedViewRow() const
{
    const QModelIndexList rows = m_resultsTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

int MainFrame::highlightedModelRow() const
{
    const QModelIndexList rows = m_resultsTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    return m_sortProxy->mapToSource(rows.constFirst()).row();
}

void MainFrame::suspendSorting()
{
    m_resultsTable->setSortingEnabled(false);
    m_resultsTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_sortProxy->sort(-1);
}

void MainFrame::resumeSorting()
{
    m_resultsTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_sortProxy->sort(-1);
    m_resultsTable->setSortingEnabled(true);
}

bool MainFrame::isSortingOn() const
{
    return m_resultsTable->isSortingEnabled();
}

void MainFrame::rememberColumnWidths()
{
    if (m_applyingWidths)
        return;
    // By view position, skipping the first one (the check-box column while the user has
    // not moved it): after columns were moved the entries follow the positions.
    const QHeaderView *header = m_resultsTable->horizontalHeader();
    for (int k = 1; k <= ProgramValues::ColumnWidthCount && k < header->count(); ++k)
        m_values.columnWidths[size_t(k - 1)] = header->sectionSize(header->logicalIndex(k));
}

void MainFrame::setColumnShown(const QString &headerText, bool shown)
{
    int column = -1;
    for (int c = 0; c < m_model->columnCount() && column < 0; ++c) {
        if (m_model->headerData(c, Qt::Horizontal).toString() == headerText)
            column = c;
    }
    if (column < 0) {
        ErrorStream::print(QStringLiteral("MainFrame"),
            QStringLiteral("no column named \"") + headerText + QStringLiteral("\" to show or hide"));
        return;
    }
    if (!shown) {
        setColumnLimits(column, 0, 0);
        m_resultsTable->setColumnWidth(column, 0);
    } else if (m_resultsTable->columnWidth(column) == 0) {
        setColumnLimits(column, kShownWidth, kShownMaximum);
        m_resultsTable->setColumnWidth(column, kShownWidth);
    }
}

void MainFrame::setColumnLimits(int column, int minimum, int maximum)
{
    m_columnLimits[size_t(column)] = {minimum, maximum};
}

void MainFrame::keepColumnInLimits(int column, int newSize)
{
    if (column < 0 || column >= int(m_columnLimits.size()))
        return;
    const ColumnLimits &limits = m_columnLimits[size_t(column)];
    int wanted = std::max(newSize, limits.minimum);
    if (limits.maximum >= 0)
        wanted = std::min(wanted, limits.maximum);
    if (wanted != newSize)
        m_resultsTable->setColumnWidth(column, wanted);
}
