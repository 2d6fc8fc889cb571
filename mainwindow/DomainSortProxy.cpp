#include "DomainSortProxy.h"

#include "DomainTableModel.h"
#include "FreedMemory.h"
#include "Guarded.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

namespace {

constexpr int kCheckBoxColumn = 13;
// Below this many items a piece of work stays on the calling thread alone.
constexpr size_t kItemsPerThread = 50000;
constexpr size_t kMostThreads = 8;
// Items sampled per thread to choose the splitters of a parallel sort.
constexpr size_t kSamplesPerBucket = 64;
// A column whose first rows hold fewer distinct texts than this share is sorted by its
// distinct texts: a key and a place for each, not one per row.
constexpr size_t kSampleRows = 20000;
constexpr double kRepetitiveShare = 0.5;
// From this many rows on, a sort gives the memory it took back to the system.
constexpr int kReturnMemoryRows = 100000;
// A removal whose rows stand in more separate places of a sorted view than this is told
// to the views as a reset: each separate removal costs time in proportion to the table.
constexpr size_t kMostSeparateRemovals = 64;

using ColumnCells = DomainTableModel::ColumnCells;

size_t threadsFor(size_t items)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(items / kItemsPerThread, 1, std::min(kMostThreads, cores));
}

// Runs work(from, to) over [0, items) in about equal shares, one thread each; what a
// share throws comes out here, on the calling thread, after every share has ended.
template<typename Work>
void inShares(size_t items, size_t threads, Work work)
{
    const size_t share = (items + threads - 1) / std::max<size_t>(threads, 1);
    Guarded::inParallel(std::max<size_t>(threads, 1),
        [&](size_t t) { work(std::min(items, t * share), std::min(items, (t + 1) * share)); });
}

// Sorts items on several threads, equal items in any order: a sample of the items
// chooses a splitter between each two threads' buckets, every item goes to its bucket,
// and each bucket is sorted on a thread of its own; the buckets then follow each other,
// so no merging on fewer threads is left at the end.
template<typename Less>
void parallelSort(std::vector<int> &items, Less less)
{
    const size_t threads = threadsFor(items.size());
    if (threads == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<int> sample;
    const size_t samples = threads * kSamplesPerBucket;
    for (size_t i = 0; i < samples; ++i)
        sample.push_back(items[i * items.size() / samples]);
    std::sort(sample.begin(), sample.end(), less);
    std::vector<int> splitters;
    for (size_t t = 1; t < threads; ++t)
        splitters.push_back(sample[t * kSamplesPerBucket]);

    // Items equal to a splitter all go after it, so equal items share a bucket.
    std::vector<std::uint8_t> bucketOf(items.size());
    inShares(items.size(), threads, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            bucketOf[i] = std::uint8_t(
                std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin());
        }
    });
    std::vector<size_t> start(threads + 1, 0);
    for (std::uint8_t bucket : bucketOf)
        ++start[size_t(bucket) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> bucketed(items.size());
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (size_t i = 0; i < items.size(); ++i)
        bucketed[next[bucketOf[i]]++] = items[i];
    bucketOf = {};
    inShares(threads, threads, [&](size_t from, size_t to) {
        for (size_t bucket = from; bucket < to; ++bucket) {
            std::sort(
                bucketed.begin() + qsizetype(start[bucket]), bucketed.begin() + qsizetype(start[bucket + 1]), less);
        }
    });
    items.swap(bucketed);
}

// A longer text gets no collation key: a key costs time and memory in proportion to its
// text (a cell can hold a whole huge line of a data file), while comparing two texts
// stops at their first difference. Counted in UTF-8 bytes, as the cells are kept; the
// table hands such texts over decoded.
constexpr qsizetype kLongestKeyedText = 4096;

// A text to sort: its UTF-8 bytes, or the whole decoded text of a long one.
struct SortText
{
    QByteArrayView utf8;
    const QString *whole = nullptr;
};

// What a sort compares for a text cell, made from the cell's UTF-8 bytes: every key of
// a cell is built here.
QCollatorSortKey cellSortKey(const QCollator &collator, QByteArrayView utf8)
{
    return collator.sortKey(QString::fromUtf8(utf8));
}

// For each text its place in collation order, equal texts equal places, from 1 up. The
// keys are built and freed on several threads; each has a collator of its own, set up
// like the given one. The rare long texts are compared whole by the collator, sorted
// apart and merged in: a key compares as the collator does, so both make one order.
std::vector<int> collationPlaces(const std::vector<SortText> &texts, const QCollator &like)
{
    const size_t threads = threadsFor(texts.size());
    std::vector<std::optional<QCollatorSortKey>> keys(texts.size());
    inShares(texts.size(), threads, [&](size_t from, size_t to) {
        QCollator collator(like.locale());
        collator.setCaseSensitivity(like.caseSensitivity());
        collator.setNumericMode(like.numericMode());
        collator.setIgnorePunctuation(like.ignorePunctuation());
        for (size_t i = from; i < to; ++i) {
            if (!texts[i].whole)
                keys[i].emplace(cellSortKey(collator, texts[i].utf8));
        }
    });
    auto keyLess = [&](int a, int b) { return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0; };
    std::vector<int> order;
    std::vector<int> unkeyed;
    order.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        (keys[i] ? order : unkeyed).push_back(int(i));
    parallelSort(order, keyLess);

    const auto less = [&](int a, int b) {
        if (keys[size_t(a)] && keys[size_t(b)])
            return keyLess(a, b);
        const auto whole = [&](int i) {
            const SortText &text = texts[size_t(i)];
            return text.whole ? *text.whole : QString::fromUtf8(text.utf8);
        };
        return like.compare(whole(a), whole(b)) < 0;
    };
    if (!unkeyed.empty()) {
        std::stable_sort(unkeyed.begin(), unkeyed.end(), less);
        std::vector<int> merged;
        merged.reserve(texts.size());
        std::merge(order.begin(), order.end(), unkeyed.begin(), unkeyed.end(), std::back_inserter(merged), less);
        order.swap(merged);
    }

    // Where the order rises to a greater text, found on several threads (the collator
    // that compares long texts serves one thread only).
    std::vector<char> rises(order.size(), 0);
    inShares(order.size(), unkeyed.empty() ? threads : 1, [&](size_t from, size_t to) {
        for (size_t i = std::max<size_t>(from, 1); i < to; ++i)
            rises[i] = less(order[i - 1], order[i]);
    });
    std::vector<int> places(texts.size());
    int place = 1;
    for (size_t i = 0; i < order.size(); ++i) {
        place += rises[i];
        places[size_t(order[i])] = place;
    }
    inShares(texts.size(), threads, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            keys[i].reset();
    });
    return places;
}

bool isRepetitive(const ColumnCells &cells)
{
    const size_t sample = std::min(cells.size(), kSampleRows);
    QSet<QByteArrayView> seen;
    for (size_t row = 0; row < sample; ++row)
        seen.insert(cells.at(row));
    return double(seen.size()) < kRepetitiveShare * double(sample);
}

// Places of the cells: 0 without value, then the texts by collation from 1 up. Returns
// the highest place. A key is built for each distinct text of a repetitive column, else
// for each row, but once for all empty texts.
int textPlaces(const ColumnCells &cells, const QCollator &collator, std::vector<int> &place)
{
    const size_t rows = cells.size();
    std::vector<int> textOf(rows, -1); // index into texts; -1: no value
    std::vector<SortText> texts;
    const bool repetitive = isRepetitive(cells);
    if (!repetitive)
        texts.reserve(rows);
    QHash<QByteArrayView, int> known; // a repetitive column's texts; else only the empty one
    for (size_t row = 0; row < rows; ++row) {
        if (!cells.present[row])
            continue;
        if (const QString *whole = cells.whole(row)) {
            textOf[row] = int(texts.size());
            texts.push_back({{}, whole});
            continue;
        }
        const QByteArrayView text = cells.at(row);
        if (repetitive || text.isEmpty()) {
            const auto found = known.constFind(text);
            if (found != known.cend()) {
                textOf[row] = found.value();
                continue;
            }
            known.insert(text, int(texts.size()));
        }
        textOf[row] = int(texts.size());
        texts.push_back({text});
    }
    const std::vector<int> placed = collationPlaces(texts, collator);
    place.assign(rows, 0);
    for (size_t row = 0; row < rows; ++row) {
        if (textOf[row] >= 0)
            place[row] = placed[size_t(textOf[row])];
    }
    return placed.empty() ? 0 : *std::max_element(placed.begin(), placed.end());
}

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
    ColumnCells cells;
    if (table) {
        cells = table->columnCells(column, kLongestKeyedText);
    } else {
        for (int row = 0; row < m_rows; ++row) {
            const QVariant value = model->index(row, column).data(DomainTableModel::RawValueRole);
            QString text = value.toString();
            const QByteArray utf8 = text.toUtf8();
            if (utf8.size() > kLongestKeyedText)
                cells.appendWhole(std::move(text));
            else
                cells.append(utf8, value.isValid());
        }
    }
    const int highest = textPlaces(cells, m_collator, place);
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
