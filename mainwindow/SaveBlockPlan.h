#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Which rows, or which part of one row, a block of a save takes. A block takes whole
// rows in model order while their cells' bytes stay within the bound (and their count
// within the most rows); a row whose bytes alone pass the bound goes in blocks of its
// own, a part of at most the bound's bytes each. The room a save needs beside the table
// then stays a few blocks' worth, however large the cells.
//
// A row's cells are given by where each one's bytes end (as PackedCells::ends). A part
// of a row is a range of those bytes, starting inside a cell; the separator after a cell
// belongs to the part where the cell ends. The saver offers every part of a row from one
// version of it, so that no cell is saved as a splice of two values. Offered other ends
// for a later part all the same, the plan still makes one line of thirteen cells: the
// next part goes on in the same cell, as far into it as the earlier parts had come.
class SaveBlockPlan
{
public:
    static constexpr int CellCount = 13;
    using Ends = std::array<std::uint32_t, CellCount>;

    // Where a block starts: a row, and in it the cell and the bytes of that cell that
    // earlier blocks have written.
    struct Position
    {
        qint64 row = 0;
        int cell = 0;
        qint64 offset = 0;
        bool operator==(const Position &) const = default;
    };
    // What the block takes of a row: the bytes [from, to) of its cells, and the
    // separators of the cells from firstCell on that end at or before to.
    struct Part
    {
        qint64 from = 0;
        qint64 to = 0;
        int firstCell = 0;
        bool operator==(const Part &) const = default;
    };

    SaveBlockPlan(Position start, qint64 boundBytes, int mostRows);

    // Offered the rows from the start's row on, in order: what the block takes of each,
    // or nothing once the block is full (that row and the ones after wait for the next).
    std::optional<Part> take(const Ends &ends);
    // Where the next block starts, once the block's rows have been offered.
    Position next() const { return m_next; }
    int rows() const { return m_rows; }

private:
    const Position m_start;
    const qint64 m_bound;
    const int m_mostRows;
    qint64 m_used = 0;
    int m_rows = 0;
    bool m_full = false;
    Position m_next;
};
