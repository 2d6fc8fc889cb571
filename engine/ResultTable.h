#pragma once

#include <QVariant>

#include <optional>

// The narrow door through which the engine reads and writes the results table.
//
// Every row has an identity that stays with it while other rows are removed or the
// view is sorted, so a worker that started on a row keeps writing into that row and
// no other. Every call is one atomic step and may be made from any thread; a call
// that names a row that is gone changes nothing and says so.
class ResultTable
{
public:
    using RowId = quint64; // 0 is never a row

    virtual ~ResultTable() = default;

    virtual int size() const = 0; // number of rows
    // The identity of the row at a model index, or 0 when there is no such row.
    virtual RowId rowIdAt(int row) const = 0;
    // The cell's value (an invalid QVariant for a cell without value), or nothing
    // when the row is gone or the column is outside the table.
    virtual std::optional<QVariant> cell(RowId row, int column) const = 0;
    // False when the row is gone or the column is outside the table.
    virtual bool setCell(RowId row, int column, const QVariant &value) = 0;
};
