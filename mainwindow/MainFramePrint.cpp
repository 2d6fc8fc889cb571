/*
 * Prints the results table through a printer dialog, with a progress box that can abort the job.
 * TablePages measures the view once, when it is constructed: the shown columns and their widths,
 * the row and header heights, the scale and the number of rows per page. After that it paints any
 * page on request. printTable builds it after the printer dialog, so the page size and resolution
 * chosen there count, and then drives the painter one page at a time. Problems go to the error
 * stream and are not shown in a message box.
 */
#include "MainFrame.h"

#include "DomainTableModel.h"
#include "ErrorStream.h"
#include "UserPrompts.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QTableView>

#include <algorithm>
#include <cmath>

// Printing the results table as it stands on screen: the columns in view order at their
// current widths (a hidden column takes no room), the rows in view order, the header row
// on every page, scaled down to the page width when the table is wider.

namespace {

// Used as the source label for each message this printing code writes to the error stream.
const QString kWhere = QStringLiteral("MainFrame.printTable");

struct PrintColumn
{
    int column; // index in the view's model
    int width; // screen pixels
};

// Lays the table out in screen pixels and paints it page by page. A screen pixel is
// printed as one point (1/72 inch) unless the table must shrink to fit the page width.
class TablePages
{
public:
    // Columns are collected by visual position and mapped to model columns, so moved columns print
    // where the user placed them. Hidden and zero-width columns are left out.
    TablePages(const QTableView &view, const QPrinter &printer)
        : m_view(view)
        , m_model(*view.model())
    {
        const QHeaderView *header = view.horizontalHeader();
        for (int position = 0; position < header->count(); ++position) {
            const int column = header->logicalIndex(position);
            const int width = header->isSectionHidden(column) ? 0 : header->sectionSize(column);
            if (width > 0) {
                m_columns.push_back({column, width});
                m_tableWidth += width;
            }
        }
        // The font height plus 4 acts as a lower limit, so a small default section size cannot
        // clip the text.
        m_rowHeight = std::max(view.verticalHeader()->defaultSectionSize(), view.fontMetrics().height() + 4);
        m_headerHeight = std::max(header->sizeHint().height(), m_rowHeight);

        const QRectF page = printer.pageRect(QPrinter::DevicePixel);
        // This converts screen pixels to device pixels at one point each. At 1200 dpi the factor
        // is 1200 / 72 ≈ 16.7.
        const double pointScale = printer.resolution() / 72.0;
        m_scale = pointScale;
        if (m_tableWidth * pointScale > page.width() && m_tableWidth > 0)
            m_scale = page.width() / m_tableWidth; // scale down to the page width, never up
        // The page height is converted back into screen-pixel units before the header is taken
        // off. For example, 6600 device pixels at a scale of 8.33 give 792 units. Minus a 24-unit
        // header that leaves 768, and 768 / 20 = 38.4, so 38 rows fit on a page. At least one row
        // is always given.
        const double pageRows = (page.height() / m_scale - m_headerHeight) / m_rowHeight;
        m_rowsPerPage = std::max(1, int(std::floor(pageRows)));
    }

    // This is the ceiling of rows over rows per page, and never less than 1. With 100 rows at 38
    // per page, (100 + 37) / 38 = 3 pages. An empty table still prints one page, which holds only
    // the header row.
    int pageCount() const { return std::max(1, (m_model.rowCount() + m_rowsPerPage - 1) / m_rowsPerPage); }

    void paintPage(QPainter &painter, int page) const
    {
        painter.save();
        painter.scale(m_scale, m_scale);
        QFont font = m_view.font();
        // The screen font is set to its pixel size, so its text is sized in the same screen-pixel
        // units as the cells and follows the painter's scale. The max guards against a size of 0.
        font.setPixelSize(std::max(1, QFontInfo(m_view.font()).pixelSize()));
        painter.setFont(font);
        paintHeader(painter);
        // The last page may be short. The min stops the loop at the last row of the model.
        const int first = page * m_rowsPerPage;
        const int last = std::min(m_model.rowCount(), first + m_rowsPerPage);
        for (int row = first; row < last; ++row)
            paintRow(painter, row, m_headerHeight + (row - first) * m_rowHeight);
        painter.restore();
    }

private:
    void paintHeader(QPainter &painter) const
    {
        int x = 0;
        QFont bold = painter.font();
        bold.setBold(true);
        painter.save();
        painter.setFont(bold);
        for (const PrintColumn &c : m_columns) {
            const QRect cell(x, 0, c.width, m_headerHeight);
            painter.fillRect(cell, QColor(0xE8, 0xE8, 0xE8));
            painter.drawRect(cell);
            const QString text = m_model.headerData(c.column, Qt::Horizontal).toString();
            painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            x += c.width;
        }
        painter.restore();
    }

    void paintRow(QPainter &painter, int row, int y) const
    {
        int x = 0;
        for (const PrintColumn &c : m_columns) {
            const QRect cell(x, y, c.width, m_rowHeight);
            painter.drawRect(cell);
            const QModelIndex index = m_model.index(row, c.column);
            const QVariant check = index.data(Qt::CheckStateRole);
            // A cell that has a check-state value is drawn as a box and its display text is
            // skipped.
            if (check.isValid())
                paintCheckBox(painter, cell, check.value<Qt::CheckState>() == Qt::Checked);
            else
                painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data(Qt::DisplayRole).toString());
            x += c.width;
        }
    }

    static void paintCheckBox(QPainter &painter, const QRect &cell, bool checked)
    {
        // The box is at most 12 units on a side and leaves 2 units of margin at each edge. A cell
        // 15 wide and 20 high gives a side of 11. A cell 4 units or narrower gets no box at all.
        const int side = std::min(12, std::min(cell.width(), cell.height()) - 4);
        if (side <= 0)
            return;
        const QRect box(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
        painter.drawRect(box);
        if (checked) {
            painter.drawLine(box.left() + 2, box.center().y(), box.center().x(), box.bottom() - 2);
            painter.drawLine(box.center().x(), box.bottom() - 2, box.right() - 2, box.top() + 2);
        }
    }

    const QTableView &m_view;
    const QAbstractItemModel &m_model;
    std::vector<PrintColumn> m_columns;
    int m_tableWidth = 0;
    int m_rowHeight = 20;
    int m_headerHeight = 20;
    int m_rowsPerPage = 1;
    double m_scale = 1.0;
};

} // namespace

void MainFrame::printTable()
{
    // If the user cancels the printer dialog, nothing is measured or printed.
    QPrinter printer(QPrinter::HighResolution);
    if (!UserPrompts::askPrinter(this, printer))
        return;

    const TablePages pages(*m_resultsTable, printer);
    QPainter painter;
    if (!painter.begin(&printer)) {
        ErrorStream::print(kWhere, QStringLiteral("the printer could not be started"));
        return;
    }
    QProgressDialog progress(QStringLiteral("Printing..."), QStringLiteral("Abort"), 0, pages.pageCount(), this);
    // The progress box blocks only this window. Each setValue call lets events be handled, so a
    // press of Abort is seen before the next page is painted.
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    for (int page = 0; page < pages.pageCount(); ++page) {
        progress.setValue(page);
        if (progress.wasCanceled()) {
            // Abort drops the job, including the pages already painted, and the loop stops.
            printer.abort();
            break;
        }
        if (page > 0 && !printer.newPage()) {
            ErrorStream::print(kWhere, QStringLiteral("the printer could not start page ") + QString::number(page + 1));
            break;
        }
        pages.paintPage(painter, page);
    }
    // The painter is ended on every path after a successful begin, including after an abort or a
    // failed page.
    if (!painter.end())
        ErrorStream::print(kWhere, QStringLiteral("the print job did not finish"));
    // Setting the maximum closes the progress box, since it closes itself on reaching the maximum
    // by default.
    progress.setValue(pages.pageCount());
}
