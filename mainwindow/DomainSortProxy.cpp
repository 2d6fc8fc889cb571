#include "DomainSortProxy.h"

#include "DomainTableModel.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <thread>

namespace {

// Below this many items a piece of work stays on the calling thread alone.
constexpr size_t kItemsPerThread = 50000;
constexpr size_t kMostThreads = 8;
// A column whose first rows hold fewer distinct texts than this share is sorted by its
// distinct texts: a key and a place for each, not one per row.
constexpr size_t kSampleRows = 20000;
constexpr double kRepetitiveShare = 0.5;
// A longer text gets no collation key: a key costs time and memory in proportion to its
// text (a cell can hold a whole huge line of a data file), while comparing two texts
// stops at their first difference.
constexpr qsizetype kLongestKeyedText = 4096;

bool isKeyed(const QString &text)
{
    return text.size() <= kLongestKeyedText;
}

size_t threadsFor(size_t items)
{
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(items / kItemsPerThread, 1, std::min(kMostThreads, cores));
}

// Runs work(from, to) over [0, items) in about equal shares, one thread each.
template<typename Work>
void inShares(size_t items, size_t threads, Work work)
{
    const size_t share = (items + threads - 1) / std::max<size_t>(threads, 1);
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work, std::min(items, t * share), std::min(items, (t + 1) * share));
    work(0, std::min(items, share));
    for (std::thread &helper : helpers)
        helper.join();
}

// std::stable_sort on several threads: shares sorted apart, then merged pairwise, the
// left share first, so equal items keep their order.
template<typename Less>
void parallelStableSort(std::vector<int> &items, Less less)
{
    const size_t threads = threadsFor(items.size());
    const size_t share = (items.size() + threads - 1) / threads;
    inShares(items.size(), threads, [&](size_t from, size_t to) {
        std::stable_sort(items.begin() + qsizetype(from), items.begin() + qsizetype(to), less);
    });
    std::vector<int> merged(items.size());
    for (size_t run = share; run < items.size(); run *= 2) {
        const size_t pairs = (items.size() + 2 * run - 1) / (2 * run);
        inShares(pairs, std::min(pairs, threads), [&](size_t fromPair, size_t toPair) {
            for (size_t pair = fromPair; pair < toPair; ++pair) {
                const size_t left = pair * 2 * run;
                const size_t middle = std::min(items.size(), left + run);
                const size_t right = std::min(items.size(), left + 2 * run);
                std::merge(items.begin() + qsizetype(left), items.begin() + qsizetype(middle),
                    items.begin() + qsizetype(middle), items.begin() + qsizetype(right),
                    merged.begin() + qsizetype(left), less);
            }
        });
        items.swap(merged);
    }
}

// Collation keys of texts, on several threads; each thread has a collator of its own,
// set up like the given one.
std::vector<QCollatorSortKey> sortKeys(const std::vector<QString> &texts, const QCollator &like)
{
    std::vector<QCollatorSortKey> keys(texts.size(), like.sortKey(QString()));
    inShares(texts.size(), threadsFor(texts.size()), [&](size_t from, size_t to) {
        QCollator collator(like.locale());
        collator.setCaseSensitivity(like.caseSensitivity());
        collator.setNumericMode(like.numericMode());
        collator.setIgnorePunctuation(like.ignorePunctuation());
        for (size_t i = from; i < to; ++i) {
            if (isKeyed(texts[i]))
                keys[i] = collator.sortKey(texts[i]);
        }
    });
    return keys;
}

// For each text its place in collation order, equal texts (and texts with equal keys)
// equal places, from 0 up.
std::vector<int> collationRanks(const std::vector<QString> &texts, const QCollator &collator)
{
    const std::vector<QCollatorSortKey> keys = sortKeys(texts, collator);
    auto keyLess = [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; };
    // A key compares as the collator does, so keys and direct comparisons make one order.
    auto less = [&](int a, int b) {
        const QString &x = texts[size_t(a)];
        const QString &y = texts[size_t(b)];
        return isKeyed(x) && isKeyed(y) ? keyLess(a, b) : collator.compare(x, y) < 0;
    };
    std::vector<int> order;
    std::vector<int> unkeyed; // rare: sorted apart on this thread, then merged in
    order.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        (isKeyed(texts[i]) ? order : unkeyed).push_back(int(i));
    parallelStableSort(order, keyLess);
    if (!unkeyed.empty()) {
        std::stable_sort(unkeyed.begin(), unkeyed.end(), less);
        std::vector<int> merged;
        merged.reserve(texts.size());
        std::merge(order.begin(), order.end(), unkeyed.begin(), unkeyed.end(), std::back_inserter(merged), less);
        order.swap(merged);
    }
    std::vector<int> ranks(texts.size());
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    return ranks;
}

bool isRepetitive(const std::vector<QString> &texts)
{
    const size_t sample = std::min(texts.size(), kSampleRows);
    QSet<QStringView> seen;
    for (size_t i = 0; i < sample; ++i)
        seen.insert(texts[i]);
    return double(seen.size()) < kRepetitiveShare * double(sample);
}

} // namespace

DomainSortProxy::DomainSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(false);
    setSortRole(DomainTableModel::RawValueRole);
}

void DomainSortProxy::setSourceModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceWatch))
        disconnect(connection);
    m_sourceWatch.clear();
    forgetSortValues();
    if (model) {
        // The "about to" signals come before the change, so no sort of the new rows can
        // use values kept from the old ones; the others come after it.
        const auto forget = [this] { forgetSortValues(); };
        m_sourceWatch = {
            connect(model, &QAbstractItemModel::dataChanged, this, forget),
            connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forget),
            connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget),
            connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget),
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget),
            connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget),
            connect(model, &QAbstractItemModel::rowsInserted, this, forget),
            connect(model, &QAbstractItemModel::rowsRemoved, this, forget),
            connect(model, &QAbstractItemModel::rowsMoved, this, forget),
            connect(model, &QAbstractItemModel::modelReset, this, forget),
            connect(model, &QAbstractItemModel::layoutChanged, this, forget),
        };
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void DomainSortProxy::forgetSortValues() const
{
    m_sortValues = {};
    m_sortValuesColumn = -1;
}

QVariant DomainSortProxy::sortValue(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (index.column() != m_sortValuesColumn) {
        forgetSortValues();
        m_sortValuesColumn = index.column();
    }
    if (!m_forgetQueued) {
        // A sort never returns to the event loop in its middle: the next turn of the
        // loop comes after it.
        m_forgetQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_forgetQueued = false;
            forgetSortValues();
        });
    }
    const size_t row = size_t(index.row());
    if (row >= m_sortValues.size())
        m_sortValues.resize(row + 1);
    std::optional<QVariant> &kept = m_sortValues[row];
    if (!kept)
        kept = index.data(DomainTableModel::RawValueRole);
    return *kept;
}

void DomainSortProxy::sort(int column, Qt::SortOrder order)
{
    if (column >= 0 && qobject_cast<const DomainTableModel *>(sourceModel()))
        m_ranks = ranks(column);
    QSortFilterProxyModel::sort(column, order);
    m_ranks = {};
}

std::vector<int> DomainSortProxy::ranks(int column) const
{
    const auto *model = static_cast<const DomainTableModel *>(sourceModel());
    std::vector<int> ranks;
    if (column == 13) {
        const int rows = model->rowCount();
        ranks.resize(size_t(rows));
        for (int row = 0; row < rows; ++row) {
            const QVariant value = model->valueAt(row, column);
            ranks[size_t(row)] = !value.isValid() ? 0 : value.toBool() ? 2 : 1;
        }
        return ranks;
    }
    // Cells without value first (rank 0), then the texts by collation.
    const std::vector<QString> texts = model->columnTexts(column);
    ranks.resize(texts.size());
    if (!isRepetitive(texts)) {
        const std::vector<int> placed = collationRanks(texts, m_collator);
        for (size_t row = 0; row < texts.size(); ++row)
            ranks[row] = texts[row].isNull() ? 0 : placed[row] + 1;
        return ranks;
    }
    QHash<QStringView, int> groupOf;
    std::vector<QString> distinct;
    std::vector<int> group(texts.size(), -1);
    for (size_t row = 0; row < texts.size(); ++row) {
        if (texts[row].isNull())
            continue;
        const auto found = groupOf.constFind(texts[row]);
        if (found != groupOf.cend()) {
            group[row] = found.value();
            continue;
        }
        group[row] = int(distinct.size());
        groupOf.insert(texts[row], int(distinct.size()));
        distinct.push_back(texts[row]);
    }
    const std::vector<int> placed = collationRanks(distinct, m_collator);
    for (size_t row = 0; row < texts.size(); ++row)
        ranks[row] = group[row] < 0 ? 0 : placed[size_t(group[row])] + 1;
    return ranks;
}

bool DomainSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const size_t l = size_t(left.row());
    const size_t r = size_t(right.row());
    if (l < m_ranks.size() && r < m_ranks.size())
        return m_ranks[l] < m_ranks[r];
    // A sort that Qt starts by itself (after a reset or a layout change) compares live
    // cells, each read once per sort.
    const QVariant a = sortValue(left);
    const QVariant b = sortValue(right);
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    if (left.column() == 13)
        return !a.toBool() && b.toBool();
    return m_collator.compare(a.toString(), b.toString()) < 0;
}
