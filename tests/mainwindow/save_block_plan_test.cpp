#include "SaveBlockPlan.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using Sizes = std::vector<int>; // a row's first cells' byte counts; the rest are empty

SaveBlockPlan::Ends endsOf(const Sizes &sizes)
{
    SaveBlockPlan::Ends ends {};
    std::uint32_t at = 0;
    for (size_t cell = 0; cell < ends.size(); ++cell) {
        at += cell < sizes.size() ? std::uint32_t(sizes[cell]) : 0;
        ends[cell] = at;
    }
    return ends;
}

// Plans a whole save over rows as the save's helpers do, one block after the other,
// and writes what each block takes: "r2" for a whole row, "r2[4,8)c1" for the bytes 4
// to 8 of row 2 starting in its cell 1; blocks apart by " | ". changeAt, when given,
// replaces a row's cells once the block that number of blocks in has been planned.
std::string plan(std::vector<Sizes> rows, qint64 bound, int mostRows, int changeAt = -1, int changedRow = -1,
    const Sizes &changedTo = {})
{
    std::string out;
    SaveBlockPlan::Position at;
    for (int block = 0; at.row < qint64(rows.size()); ++block) {
        if (block > 200)
            return out + " ...no end";
        if (block == changeAt)
            rows[size_t(changedRow)] = changedTo;
        SaveBlockPlan plan(at, bound, mostRows);
        if (!out.empty())
            out += " | ";
        std::string blockText;
        for (qint64 row = at.row; row < qint64(rows.size()); ++row) {
            const std::optional<SaveBlockPlan::Part> part = plan.take(endsOf(rows[size_t(row)]));
            if (!part)
                break;
            if (!blockText.empty())
                blockText += ' ';
            blockText += 'r' + std::to_string(row);
            const qint64 total = std::accumulate(rows[size_t(row)].begin(), rows[size_t(row)].end(), qint64(0));
            if (part->from != 0 || part->firstCell != 0 || part->to != total)
                blockText += '[' + std::to_string(part->from) + ',' + std::to_string(part->to) + ")c"
                    + std::to_string(part->firstCell);
        }
        if (blockText.empty())
            return out + "empty block";
        out += blockText;
        at = plan.next();
    }
    return out;
}

TEST(SaveBlockPlan, BlocksTakeWholeRowsWithinTheBoundAndBigRowsInParts)
{
    const struct
    {
        const char *name;
        std::vector<Sizes> rows;
        qint64 bound;
        int mostRows;
        std::string blocks;
    } cases[] = {
        {"small rows fill a block up to the bound", {{3, 3}, {4}, {2}, {5}, {1}}, 10, 100, "r0 r1 | r2 r3 r4"},
        {"a row exactly at the bound is whole", {{10}, {4}, {6}}, 10, 100, "r0 | r1 r2"},
        {"the row count bounds blocks of empty rows", {{}, {}, {}, {}, {}}, 10, 2, "r0 r1 | r2 r3 | r4"},
        {"a big row goes alone, in parts of the bound", {{2}, {25}, {3}}, 10, 100,
            "r0 | r1[0,10)c0 | r1[10,20)c0 | r1[20,25)c0 | r2"},
        {"parts cross cells; a cell ending at a part's end is done there", {{4, 6, 7}, {1}}, 10, 100,
            "r0[0,10)c0 | r0[10,17)c2 | r1"},
        {"empty cells after a part's end go with the part where they end", {{10, 0, 0, 5}}, 10, 100,
            "r0[0,10)c0 | r0[10,15)c3"},
        {"a part ending inside a cell goes on in it", {{3, 15}}, 10, 100, "r0[0,10)c0 | r0[10,18)c1"},
        {"a last part of no bytes cannot be left over", {{20}}, 10, 100, "r0[0,10)c0 | r0[10,20)c0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plan(c.rows, c.bound, c.mostRows), c.blocks) << c.name;
}

// A scan may write into a big row between two of its parts: the rest is taken from the
// row as it is then, going on in the same cell as far as the parts had come into it, so
// that its line still has all its cells and separators.
TEST(SaveBlockPlan, ARowChangedBetweenItsPartsGoesOnInTheSameCell)
{
    const struct
    {
        const char *name;
        Sizes changedTo;
        std::string blocks;
    } cases[] = {
        {"unchanged", {4, 8, 12}, "r0[0,10)c0 | r0[10,20)c1 | r0[20,24)c2 | r1"},
        {"the cell being written grew", {4, 30, 12},
            "r0[0,10)c0 | r0[10,20)c1 | r0[20,30)c1 | r0[30,40)c1 | "
            "r0[40,46)c2 | r1"},
        {"the cell being written shrank below where it was", {4, 2, 12}, "r0[0,10)c0 | r0[6,16)c1 | r0[16,18)c2 | r1"},
        {"an earlier cell grew", {14, 8, 12}, "r0[0,10)c0 | r0[20,30)c1 | r0[30,34)c2 | r1"},
        {"the cells after went empty", {4, 8}, "r0[0,10)c0 | r0[10,12)c1 | r1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plan({{4, 8, 12}, {1}}, 10, 100, 1, 0, c.changedTo), c.blocks) << c.name;
}

} // namespace
