#include "DomainTableModel.h"

#include "FreedMemory.h"

#include <algorithm>
#include <utility>

// Rows taken out of the table: by index, by identity, or all at once. Rows leave only on
// the model's own thread, between the notifications the views need; calls from other
// threads are handed over to it and wait for it.

namespace {

// A list that lost most of its rows gives back the room they took in it (a list of a
// million rows takes tens of megabytes of its own). Under the model's exclusive lock.
template<typename Rows>
void releaseSpareRoom(Rows &rows)
{
    if (rows.size() < rows.capacity() / 4)
        rows.shrink_to_fit();
}

} // namespace

bool DomainTableModel::removeAtOnOwnThread(int row)
{
    if (row < 0 || row >= size())
        return false;
    beginRemoveRows({}, row, row);
    {
        std::unique_lock lock(m_lock);
        m_rows.erase(m_rows.begin() + row);
        m_count = int(m_rows.size());
    }
    endRemoveRows();
    return true;
}

bool DomainTableModel::removeRowAt(int row)
{
    if (!onOwnThread()) {
        bool removed = false;
        m_handoff->run([&] { removed = removeAtOnOwnThread(row); });
        return removed;
    }
    return removeAtOnOwnThread(row);
}

bool DomainTableModel::removeRowsAt(int first, int count)
{
    if (!onOwnThread()) {
        bool removed = false;
        m_handoff->run([&] { removed = removeRowsAt(first, count); });
        return removed;
    }
    if (count <= 0 || first < 0 || first > size() - count)
        return false;
    beginRemoveRows({}, first, first + count - 1);
    {
        std::unique_lock lock(m_lock);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
        releaseSpareRoom(m_rows);
        m_count = int(m_rows.size());
    }
    endRemoveRows();
    return true;
}

bool DomainTableModel::removeRowById(RowId row)
{
    if (!onOwnThread()) {
        bool removed = false;
        m_handoff->run([&] { removed = removeRowById(row); });
        return removed;
    }
    return removeAtOnOwnThread(indexOf(row));
}

int DomainTableModel::removeRowsById(const std::vector<RowId> &rows)
{
    if (!onOwnThread()) {
        int removed = 0;
        m_handoff->run([&] { removed = removeRowsById(rows); });
        return removed;
    }
    // Runs of neighbours among the rows still there, as (first index, count). Rows are
    // added and removed only on this thread, so the indices hold until the removal.
    std::vector<std::pair<int, int>> runs;
    int removed = 0;
    {
        std::shared_lock lock(m_lock);
        auto from = m_rows.cbegin();
        for (RowId id : rows) {
            from = std::lower_bound(from, m_rows.cend(), id, [](const Row &r, RowId value) { return r.id < value; });
            if (from == m_rows.cend())
                break;
            if (from->id != id)
                continue;
            const int at = int(from - m_rows.cbegin());
            if (!runs.empty() && runs.back().first + runs.back().second == at)
                ++runs.back().second;
            else
                runs.emplace_back(at, 1);
            ++removed;
        }
    }
    if (runs.size() <= MostSeparateRemovals) {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
            removeRowsAt(run->first, run->second);
        return removed;
    }

    // Only rows go: the columns, and so the horizontal header's widths and order, stay.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> gone; // freed outside the lock
    gone.reserve(size_t(removed));
    {
        std::unique_lock lock(m_lock);
        size_t kept = size_t(runs.front().first);
        size_t next = kept;
        for (size_t r = 0; r < runs.size(); ++r) {
            const auto [first, count] = runs[r];
            for (; next < size_t(first); ++next)
                m_rows[kept++] = std::move(m_rows[next]);
            for (; next < size_t(first + count); ++next)
                gone.push_back(std::move(m_rows[next]));
        }
        for (; next < m_rows.size(); ++next)
            m_rows[kept++] = std::move(m_rows[next]);
        m_rows.resize(kept);
        releaseSpareRoom(m_rows);
        m_count = int(m_rows.size());
    }
    // Where the rows the views hold on to have gone: up by the rows removed above them,
    // or nowhere. Found by a search among the runs, so that many held rows (a wide
    // selection) cost no pass over every run each.
    std::vector<int> removedThrough(runs.size()); // rows removed by the runs up to this one
    for (size_t r = 0, sum = 0; r < runs.size(); ++r)
        removedThrough[r] = int(sum += size_t(runs[r].second));
    const QModelIndexList held = persistentIndexList();
    QModelIndexList moved;
    moved.reserve(held.size());
    for (const QModelIndex &index : held) {
        const auto after = std::upper_bound(runs.begin(), runs.end(), index.row(),
            [](int row, const std::pair<int, int> &run) { return row < run.first; });
        if (after == runs.begin()) {
            moved.append(index);
            continue;
        }
        const auto &[first, count] = *(after - 1);
        const int above = removedThrough[size_t(after - runs.begin() - 1)];
        moved.append(index.row() < first + count ? QModelIndex() : createIndex(index.row() - above, index.column()));
    }
    changePersistentIndexList(held, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return removed;
}

void DomainTableModel::removeAllRows()
{
    if (!onOwnThread()) {
        m_handoff->run([this] { removeAllRows(); });
        return;
    }
    {
        std::vector<Row> gone; // freed outside the lock
        beginResetModel();
        {
            std::unique_lock lock(m_lock);
            gone.swap(m_rows);
            m_count = 0;
        }
        endResetModel();
    }
    // Every row was a block of its own: without this the program would keep the memory
    // of the biggest table it ever held.
    returnFreedMemory();
}
