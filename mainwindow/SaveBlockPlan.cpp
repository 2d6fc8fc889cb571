#include "SaveBlockPlan.h"

#include <algorithm>

SaveBlockPlan::SaveBlockPlan(Position start, qint64 boundBytes, int mostRows)
    : m_start(start)
    , m_bound(std::max<qint64>(1, boundBytes))
    , m_mostRows(std::max(1, mostRows))
    , m_next(start)
{ }

std::optional<SaveBlockPlan::Part> SaveBlockPlan::take(const Ends &ends)
{
    if (m_full)
        return std::nullopt;
    const qint64 total = ends[CellCount - 1];
    const bool inPieces = m_rows == 0 && (m_start.cell > 0 || m_start.offset > 0 || total > m_bound);
    if (!inPieces) {
        if (m_rows > 0 && (total > m_bound || m_used + total > m_bound || m_rows >= m_mostRows)) {
            m_full = true;
            return std::nullopt;
        }
        m_used += total;
        ++m_rows;
        m_next = {m_start.row + m_rows, 0, 0};
        return Part {0, total, 0};
    }
    // A part of a big row, alone in its block. It goes on where the earlier parts ended,
    // in the cell as it is now (a cell that has become shorter is not gone into again).
    m_full = true;
    m_rows = 1;
    const int cell = std::clamp(m_start.cell, 0, CellCount - 1);
    const qint64 begin = cell == 0 ? 0 : ends[size_t(cell - 1)];
    const qint64 from = begin + std::clamp<qint64>(m_start.offset, 0, ends[size_t(cell)] - begin);
    const qint64 to = std::min(total, from + m_bound);
    int after = cell; // the first cell whose separator this part does not write
    while (after < CellCount && ends[size_t(after)] <= to)
        ++after;
    if (after == CellCount) {
        m_next = {m_start.row + 1, 0, 0};
    } else {
        const qint64 afterBegin = after == 0 ? 0 : ends[size_t(after - 1)];
        m_next = {m_start.row, after, std::max<qint64>(0, to - afterBegin)};
    }
    return Part {from, to, cell};
}
