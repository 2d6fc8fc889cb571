#pragma once

#include "BriefLock.h"
#include "PackedCells.h"
#include "ResultTable.h"
#include "ThreadHandoff.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include <vector>

class QTimer;

// The results table: one row per domain name, thirteen text columns and the check-box
// column 13. A cell may hold no value (a null text, or a check box never set).
//
// Threads: every single operation (count, read, write, append, remove) is atomic and
// may be called from any thread. Rows are added and removed only on the model's own
// (GUI) thread, between the begin/end notifications, so a view never hears of a row
// that does not exist; calls from other threads are handed over and wait for it.
// Cell writes from other threads land in the storage at once and reach the views in
// batches, so a scan writing from many threads cannot flood the event loop.
class DomainTableModel : public QAbstractTableModel, public ResultTable
{
    Q_OBJECT

public:
    static constexpr int RawValueRole = Qt::UserRole + 1; // the cell as stored, for sorting
    // The most characters of a cell that the display text holds. A cell may be tens of
    // megabytes (one huge line of a data file); a view lays out and measures every
    // character it is given, on every paint. No column is wide enough to show more, so
    // the display text of a longer cell is its beginning followed by ShownCut; the whole
    // text stays for saving, sorting, filtering and lookups (valueAt, EditRole,
    // RawValueRole).
    static constexpr qsizetype ShownCharacters = 2000;
    static constexpr char16_t ShownCut = u'\u2026'; // an ellipsis

    explicit DomainTableModel(QObject *owner = nullptr);
    ~DomainTableModel() override;

    static QString columnName(int column);
    static bool isEditableColumn(int column) { return column == 13; }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // ResultTable (any thread)
    int size() const override;
    RowId rowIdAt(int row) const override;
    std::optional<QVariant> cell(RowId row, int column) const override;
    bool setCell(RowId row, int column, const QVariant &value) override;

    // By model index (any thread). Reading outside the table gives an invalid QVariant,
    // writing outside it changes nothing and returns false.
    QVariant valueAt(int row, int column) const;
    bool setValueAt(const QVariant &value, int row, int column);
    // The model index of a row identity, or -1 when the row is gone.
    int indexOf(RowId row) const;

    // Appends at the end; values beyond fourteen are dropped, missing ones hold no value.
    RowId appendRow(const QVariantList &values);
    void appendRows(const QList<QVariantList> &rows);
    // Appends rows whose thirteen text cells are already packed (a data file's lines);
    // their check boxes hold no value. Empties rows.
    void appendPackedRows(std::vector<PackedCells> &rows);
    bool removeRowAt(int row);
    // Removes count rows from first on with one notification; false (and nothing
    // removed) when the range is not wholly inside the table.
    bool removeRowsAt(int first, int count);
    bool removeRowById(RowId row);
    // Removes the rows with these identities (in ascending order) that are still in the
    // table, in one step of the model's thread; returns how many went. A few runs of
    // neighbours are told to the views run by run; rows scattered over many runs as one
    // layout change that keeps the views' highlight and current row on the rows that
    // stay, where one removal per run would take time in proportion to runs times rows.
    int removeRowsById(const std::vector<RowId> &rows);
    void removeAllRows();

    // Calls visit with the text cells of rows first to first + count - 1 (as many of
    // them as the table holds), in order, while no other thread can change them.
    // A template, so that a caller going through a million rows pays no call per row.
    template<typename Visit>
    void visitRows(int first, int count, Visit &&visit) const
    {
        std::shared_lock lock(m_lock);
        const qint64 last = std::min(qint64(m_rows.size()), qint64(first) + count);
        for (qint64 row = std::max(first, 0); row < last; ++row)
            visit(std::as_const(m_rows[size_t(row)].cells));
    }
    // Calls visit(id, cells) with the identity and text cells of at most count rows, in
    // order, from the first whose identity is at least from, while no other thread can
    // change them; returns how many it visited. A walk that goes on from the identity
    // after the last row it saw meets every row once, however many rows were removed
    // meanwhile.
    template<typename Visit>
    int visitRowsFrom(RowId from, int count, Visit &&visit) const
    {
        std::shared_lock lock(m_lock);
        auto row = std::lower_bound(
            m_rows.begin(), m_rows.end(), from, [](const Row &r, RowId value) { return r.id < value; });
        int visited = 0;
        for (; row != m_rows.end() && visited < count; ++row, ++visited)
            visit(row->id, std::as_const(row->cells));
        return visited;
    }
    // One column's cells as they stood at one moment, in model order: the UTF-8 bytes of
    // the rows' shorter texts one after the other in one block, where each row's end,
    // which rows hold no value, and the long texts held where the table keeps them (a
    // block the table never changes, PackedCells::Held). Few allocations however many
    // rows, and nothing that the table's writers touch, so other threads may read it
    // while scans write cells.
    struct ColumnCells
    {
        // Texts of this many bytes and more are not copied: the snapshot holds them where
        // the table keeps them, so a column of huge cells costs a sort little memory.
        static constexpr qsizetype HeldFrom = 4096;

        std::vector<char> bytes; // the shorter texts one after the other
        std::vector<size_t> ends; // one per row; a held text takes no bytes here
        std::vector<bool> present; // one per row: false for a cell without value
        std::vector<std::pair<size_t, PackedCells::Held>> held; // (row, text), rows ascending

        size_t size() const { return ends.size(); }
        QByteArrayView at(size_t row) const
        {
            const size_t from = row == 0 ? 0 : ends[row - 1];
            if (ends[row] != from || held.empty())
                return QByteArrayView(bytes.data() + from, qsizetype(ends[row] - from));
            return heldAt(row);
        }
        void append(QByteArrayView utf8, bool hasValue);

    private:
        QByteArrayView heldAt(size_t row) const;
    };
    // The cells of a text column (0 to 12), as UTF-8; empty for any other column.
    ColumnCells columnCells(int column) const;

    // Marked means the check box holds true; false and no value are both unmarked.
    bool isMarked(int row) const;
    // The identities of the marked rows, in model order.
    std::vector<RowId> markedRowIds() const;

    // Sends the views what changed since the last batch (GUI thread). Called by the
    // batch timer; tests call it to see a batch at once.
    void flushPendingChanges();

private:
    struct Row
    {
        RowId id = 0;
        PackedCells cells; // columns 0 to 12
        qint8 selected = -1; // -1 no value, 0 false, 1 true
    };

    // More runs of neighbours than this are removed as one layout change.
    static constexpr size_t MostSeparateRemovals = 8;

    static QVariant read(const Row &row, int column);
    // What a view shows for a cell: read, or the beginning of a long text.
    QVariant shownValue(int row, int column) const;
    // A value as it will be stored, made ready without holding the lock.
    struct CellValue
    {
        bool present = false; // false: no value
        bool marked = false; // column 13
        QByteArray utf8; // columns 0 to 12
    };
    static CellValue prepare(int column, const QVariant &value);
    static void write(Row &row, int column, const CellValue &value);
    static Row makeRow(RowId id, const QVariantList &values);
    int indexOfLocked(RowId row) const;
    bool onOwnThread() const;
    void noteChanged(RowId row);
    bool removeAtOnOwnThread(int row);
    void reserveFor(size_t added);
    // Appends built rows (GUI thread), giving each its identity.
    void insertAtEnd(std::vector<Row> &rows);

    // Standard locks rather than Qt's: the thread sanitizer understands them fully.
    // Nearly every section under them is one cell's worth of work, taken by many threads
    // at once, so they retry briefly before they sleep; the rare long section (a whole
    // column for a sort, a batch of rows) is waited for as usual.
    mutable BriefLock<std::shared_mutex> m_lock;
    std::vector<Row> m_rows; // ordered by id: rows are only ever appended at the end
    std::atomic<int> m_count = 0; // m_rows.size(), read without the lock (the views ask often)
    RowId m_nextId = 1;

    BriefLock<std::mutex> m_pendingMutex;
    QSet<RowId> m_pending;
    bool m_flushScheduled = false;
    QTimer *m_flushTimer = nullptr;
    ThreadHandoff *m_handoff = nullptr; // structural changes from other threads
};
