#include "DomainSortProxy.h"

#include "ColumnOrder.h"
#include "DomainTableModel.h"
#include "FreedMemory.h"
#include "Guarded.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

constexpr int kCheckBoxColumn = 13;
// From this many rows on, a sort gives the memory it took back to the system.
constexpr int kReturnMemoryRows = 100000;
// A removal whose rows stand in more separate places of a sorted view than this is told
// to the views as a reset: each separate removal costs time in proportion to the table.
constexpr size_t kMostSeparateRemovals = 64;

} // namespace

DomainSortProxy::DomainSortProxy(QObject *parent)
    : QAbstractProxyModel(parent)
{ }

DomainSortProxy::~DomainSortProxy() = default;

void DomainSortProxy::setSourceModel(QAbstractItemModel *model)
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceWatch))
        disconnect(connection);
    m_sourceWatch.clear();
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        // Moved rows and columns never come from the results table; from another model
        // they are taken as a reset. A changed layout is rows taken out in one step.
        m_sourceWatch = {
            connect(model, &QAbstractItemModel::dataChanged, this, &DomainSortProxy::sourceDataChanged),
            connect(model, &QAbstractItemModel::headerDataChanged, this, &DomainSortProxy::sourceHeaderDataChanged),
            connect(
                model, &QAbstractItemModel::rowsAboutToBeInserted, this, &DomainSortProxy::sourceRowsAboutToBeInserted),
            connect(model, &QAbstractItemModel::rowsInserted, this, &DomainSortProxy::sourceRowsInserted),
            connect(
                model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &DomainSortProxy::sourceRowsAboutToBeRemoved),
            connect(model, &QAbstractItemModel::rowsRemoved, this, &DomainSortProxy::sourceRowsRemoved),
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &DomainSortProxy::sourceAboutToBeReset),
            connect(model, &QAbstractItemModel::modelReset, this, &DomainSortProxy::sourceReset),
            connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                &DomainSortProxy::sourceLayoutAboutToBeChanged),
            connect(model, &QAbstractItemModel::layoutChanged, this, &DomainSortProxy::sourceLayoutChanged),
            connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &DomainSortProxy::sourceAboutToBeReset),
            connect(model, &QAbstractItemModel::rowsMoved, this, &DomainSortProxy::sourceReset),
            connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, &DomainSortProxy::sourceAboutToBeReset),
            connect(model, &QAbstractItemModel::columnsInserted, this, &DomainSortProxy::sourceReset),
            connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, &DomainSortProxy::sourceAboutToBeReset),
            connect(model, &QAbstractItemModel::columnsRemoved, this, &DomainSortProxy::sourceReset),
            connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, &DomainSortProxy::sourceAboutToBeReset),
            connect(model, &QAbstractItemModel::columnsMoved, this, &DomainSortProxy::sourceReset),
            // Like the base class, without telling the views: a model goes when its
            // owner is being destroyed, and so may the views' owners.
            connect(model, &QObject::destroyed, this,
                [this] {
                    m_rows = 0;
                    setOrder({});
                }),
        };
    }
    m_rows = model ? model->rowCount() : 0;
    m_sortColumn = -1;
    setOrder({});
    endResetModel();
}

// ---- the view's order --------------------------------------------------------------

void DomainSortProxy::sort(int column, Qt::SortOrder order)
{
    if (column >= columnCount())
        column = -1;
    std::vector<int> sorted;
    // Qt's header calls this: a sort that cannot be made (memory running out, say) is
    // printed and leaves the view as it was, rather than passing through Qt's frames.
    const bool made = column < 0 || Guarded::run("DomainSortProxy::sort", [&] {
        std::vector<int> place;
        const int highest = places(column, place);
        sorted = byPlace(orderOnScreen(), place, highest, order);
    });
    if (!made)
        return;
    const bool unchanged = column < 0 && m_toSource.empty();
    m_sortColumn = column;
    m_sortOrder = order;
    if (unchanged)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> sourceRows;
    sourceRows.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        sourceRows.push_back(sourceRow(index.row()));
    setOrder(std::move(sorted));
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(viewRow(sourceRows[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (m_rows >= kReturnMemoryRows)
        returnFreedMemory();
}

int DomainSortProxy::places(int column, std::vector<int> &place) const
{
    const QAbstractItemModel *model = sourceModel();
    const auto *table = qobject_cast<const DomainTableModel *>(model);
    place.assign(size_t(m_rows), 0);
    // Each cell is read once: the snapshot the whole sort works from.
    if (column == kCheckBoxColumn) {
        for (int row = 0; row < m_rows; ++row) {
            const QVariant value
                = table ? table->valueAt(row, column) : model->index(row, column).data(DomainTableModel::RawValueRole);
            place[size_t(row)] = !value.isValid() ? 0 : value.toBool() ? 2 : 1;
        }
        return 2;
    }
    ColumnOrder::Cells cells;
    if (table) {
        cells = table->columnCells(column);
    } else {
        for (int row = 0; row < m_rows; ++row) {
            const QVariant value = model->index(row, column).data(DomainTableModel::RawValueRole);
            cells.append(value.toString().toUtf8(), value.isValid());
        }
    }
    const int highest = ColumnOrder(m_locale).places(cells, place);
    place.resize(size_t(m_rows), 0); // rows the model did not give stay first
    return highest;
}

// A counting sort: one pass to count the rows of each place, one to put them there.
std::vector<int> DomainSortProxy::byPlace(
    const std::vector<int> &order, const std::vector<int> &place, int highest, Qt::SortOrder direction)
{
    const auto bucket = [&](int row) {
        const int p = place[size_t(row)];
        return size_t(direction == Qt::AscendingOrder ? p : highest - p);
    };
    std::vector<size_t> start(size_t(highest) + 2, 0);
    for (int row : order)
        ++start[bucket(row) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> sorted(order.size());
    for (int row : order)
        sorted[start[bucket(row)]++] = row;
    return sorted;
}

std::vector<int> DomainSortProxy::orderOnScreen() const
{
    if (!m_toSource.empty())
        return m_toSource;
    std::vector<int> order(static_cast<size_t>(m_rows));
    std::iota(order.begin(), order.end(), 0);
    return order;
}

void DomainSortProxy::setOrder(std::vector<int> order)
{
    m_toSource = std::move(order);
    if (m_toSource.empty()) {
        m_fromSource = {};
        return;
    }
    m_fromSource.assign(m_toSource.size(), 0);
    for (size_t row = 0; row < m_toSource.size(); ++row)
        m_fromSource[size_t(m_toSource[row])] = int(row);
}

// ---- the model's changes -----------------------------------------------------------

void DomainSortProxy::sourceDataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid())
        return;
    const int first = topLeft.row();
    const int last = std::min(bottomRight.row(), m_rows - 1);
    if (first > last)
        return;
    int low = first;
    int high = last;
    if (!m_toSource.empty()) {
        low = m_rows;
        high = -1;
        for (int row = first; row <= last; ++row) {
            low = std::min(low, viewRow(row));
            high = std::max(high, viewRow(row));
        }
    }
    emit dataChanged(index(low, topLeft.column()), index(high, bottomRight.column()), roles);
}

void DomainSortProxy::sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last)
{
    if (orientation == Qt::Horizontal)
        emit headerDataChanged(orientation, first, last);
    else if (m_rows > 0)
        emit headerDataChanged(orientation, 0, m_rows - 1);
}

void DomainSortProxy::sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    if (m_toSource.empty())
        beginInsertRows({}, first, last);
    else
        beginInsertRows({}, m_rows, m_rows + last - first); // at the end of a sorted view
}

void DomainSortProxy::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    if (!m_toSource.empty()) {
        const bool appended = first >= m_rows;
        if (!appended) {
            for (int &row : m_toSource) {
                if (row >= first)
                    row += count;
            }
        }
        for (int row = first; row <= last; ++row)
            m_toSource.push_back(row);
        m_fromSource.resize(m_toSource.size());
        for (size_t row = appended ? size_t(m_rows) : 0; row < m_toSource.size(); ++row)
            m_fromSource[size_t(m_toSource[row])] = int(row);
    }
    m_rows += count;
    endInsertRows();
}

void DomainSortProxy::sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    m_removal = Removal::None;
    if (parent.isValid())
        return;
    if (m_toSource.empty()) {
        m_removal = Removal::InOrder;
        beginRemoveRows({}, first, last);
        return;
    }
    // The rows go from the sorted view before the model removes them: until then the
    // view's rows still name the model's rows by their old numbers.
    std::vector<int> gone;
    gone.reserve(size_t(last - first + 1));
    for (int row = first; row <= last; ++row)
        gone.push_back(viewRow(row));
    std::sort(gone.begin(), gone.end());
    std::vector<std::pair<int, int>> runs; // first and last view row of neighbours
    for (int row : gone) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    if (runs.size() > kMostSeparateRemovals) {
        m_removal = Removal::AsReset;
        beginResetModel();
        return;
    }
    m_removal = Removal::Separate;
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_toSource.erase(m_toSource.begin() + run->first, m_toSource.begin() + run->second + 1);
        m_rows -= run->second - run->first + 1;
        for (size_t row = size_t(run->first); row < m_toSource.size(); ++row)
            m_fromSource[size_t(m_toSource[row])] = int(row);
        endRemoveRows();
    }
}

void DomainSortProxy::sourceRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    const Removal removal = std::exchange(m_removal, Removal::None);
    if (removal == Removal::InOrder) {
        m_rows -= count;
        endRemoveRows();
        return;
    }
    std::vector<int> order = std::move(m_toSource);
    if (removal == Removal::AsReset) {
        order.erase(std::remove_if(order.begin(), order.end(), [&](int row) { return row >= first && row <= last; }),
            order.end());
    }
    // The model's rows after the removed ones have moved up.
    for (int &row : order) {
        if (row > last)
            row -= count;
    }
    m_rows = int(order.size());
    setOrder(std::move(order));
    if (removal == Removal::AsReset)
        endResetModel();
}

void DomainSortProxy::sourceAboutToBeReset()
{
    beginResetModel();
}

// A model reset keeps the sort column: the new rows are sorted by it from the model's
// order.
void DomainSortProxy::sourceReset()
{
    m_rows = sourceModel() ? sourceModel()->rowCount() : 0;
    setOrder({});
    if (m_sortColumn >= 0 && m_sortColumn < columnCount() && m_rows > 0) {
        // Called from the model's signal: a sort that cannot be made (memory running out,
        // say) is printed and the new rows stand in the model's order.
        const bool sorted = Guarded::run("DomainSortProxy::sort", [&] {
            std::vector<int> place;
            const int highest = places(m_sortColumn, place);
            setOrder(byPlace(orderOnScreen(), place, highest, m_sortOrder));
        });
        if (!sorted) {
            m_sortColumn = -1;
            setOrder({});
        }
    }
    endResetModel();
}

// ---- mapping -----------------------------------------------------------------------

QModelIndex DomainSortProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.model() != this || !sourceModel() || proxyIndex.row() >= m_rows)
        return {};
    return sourceModel()->index(sourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex DomainSortProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel() || sourceIndex.parent().isValid())
        return {};
    const int row = sourceIndex.row();
    if (m_toSource.empty() ? row >= m_rows : size_t(row) >= m_fromSource.size())
        return {};
    return index(viewRow(row), sourceIndex.column());
}

QModelIndex DomainSortProxy::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex DomainSortProxy::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex DomainSortProxy::sibling(int row, int column, const QModelIndex &) const
{
    return index(row, column);
}

int DomainSortProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DomainSortProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool DomainSortProxy::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && m_rows > 0 && columnCount() > 0;
}

// In the model's order the views keep their highlight and current row on the rows that
// stay; a sorted view is sorted again from the model's order, as after a reset.
void DomainSortProxy::sourceLayoutAboutToBeChanged()
{
    m_layoutAsReset = !m_toSource.empty();
    if (m_layoutAsReset) {
        sourceAboutToBeReset();
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_layoutHeld = persistentIndexList();
    m_layoutHeldSource.clear();
    m_layoutHeldSource.reserve(m_layoutHeld.size());
    for (const QModelIndex &held : std::as_const(m_layoutHeld))
        m_layoutHeldSource.append(QPersistentModelIndex(mapToSource(held)));
}

void DomainSortProxy::sourceLayoutChanged()
{
    if (m_layoutAsReset) {
        m_layoutAsReset = false;
        sourceReset();
        return;
    }
    m_rows = sourceModel() ? sourceModel()->rowCount() : 0;
    QModelIndexList moved;
    moved.reserve(m_layoutHeld.size());
    for (qsizetype i = 0; i < m_layoutHeld.size(); ++i) {
        const QPersistentModelIndex &source = m_layoutHeldSource[i];
        moved.append(source.isValid() ? index(source.row(), m_layoutHeld[i].column()) : QModelIndex());
    }
    changePersistentIndexList(m_layoutHeld, moved);
    m_layoutHeld.clear();
    m_layoutHeldSource.clear();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
