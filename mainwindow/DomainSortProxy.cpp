#include "DomainSortProxy.h"

#include "DomainTableModel.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace {

// Below this many rows the keys are computed on the calling thread alone.
constexpr size_t kRowsPerThread = 50000;
constexpr unsigned kMostThreads = 8;

// Collation keys of texts, on a few threads; each thread has a collator of its own, set
// up like the given one. A text without value gets no key.
std::vector<QCollatorSortKey> sortKeys(const std::vector<QString> &texts, const QCollator &like)
{
    std::vector<QCollatorSortKey> keys(texts.size(), like.sortKey(QString()));
    auto fill = [&](size_t from, size_t to) {
        QCollator collator(like.locale());
        collator.setCaseSensitivity(like.caseSensitivity());
        collator.setNumericMode(like.numericMode());
        collator.setIgnorePunctuation(like.ignorePunctuation());
        for (size_t i = from; i < to; ++i) {
            if (!texts[i].isNull())
                keys[i] = collator.sortKey(texts[i]);
        }
    };
    const unsigned threads = unsigned(std::clamp<size_t>(texts.size() / kRowsPerThread, 1,
        std::min<size_t>(kMostThreads, std::max(1u, std::thread::hardware_concurrency()))));
    const size_t share = (texts.size() + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(fill, std::min(texts.size(), t * share), std::min(texts.size(), (t + 1) * share));
    fill(0, std::min(texts.size(), share));
    for (std::thread &helper : helpers)
        helper.join();
    return keys;
}

} // namespace

DomainSortProxy::DomainSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(false);
    setSortRole(DomainTableModel::RawValueRole);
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
    const std::vector<QString> texts = model->columnTexts(column);
    const std::vector<QCollatorSortKey> keys = sortKeys(texts, m_collator);
    // Cells without value first, then by key; equal cells keep model order.
    auto less = [&](int a, int b) {
        const bool aNone = texts[size_t(a)].isNull();
        const bool bNone = texts[size_t(b)].isNull();
        if (aNone || bNone)
            return aNone && !bNone;
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    };
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    ranks.resize(texts.size());
    int rank = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && less(order[i - 1], order[i]))
            ++rank;
        ranks[size_t(order[i])] = rank;
    }
    return ranks;
}

bool DomainSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const size_t l = size_t(left.row());
    const size_t r = size_t(right.row());
    if (l < m_ranks.size() && r < m_ranks.size())
        return m_ranks[l] < m_ranks[r];
    const QVariant a = left.data(DomainTableModel::RawValueRole);
    const QVariant b = right.data(DomainTableModel::RawValueRole);
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    if (left.column() == 13)
        return !a.toBool() && b.toBool();
    return m_collator.compare(a.toString(), b.toString()) < 0;
}
