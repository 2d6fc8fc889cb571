/*
 * Keeps the results table as rows of packed UTF-8 text cells plus a three-state check box, behind
 * a shared lock, so any thread can read or write a cell while Qt views read the same rows. Writers
 * encode the value before taking the exclusive lock, so the lock is held only while the bytes go
 * into the row. Appends from other threads are run on the model's thread through the handoff, so
 * beginInsertRows and endInsertRows always bracket the storage change. A cell written on the
 * model's thread is signalled at once; one written elsewhere only records the row's identity, and
 * a single-shot timer later turns the gathered identities into dataChanged signals for the rows
 * where they stand then.
 */
#include "DomainTableModel.h"

#include "Guarded.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {
// How long cell changes from worker threads are gathered before the views hear of them.
constexpr int BatchIntervalMs = 40;
// Above this many changed rows one wide notification is cheaper than one per row.
constexpr int WideBatchRows = 32;

// Fourteen headers in column order; the range checks below use the literal 14 and treat 13 as the
// check box, so this array and those literals change together.
const std::array<QLatin1StringView, 14> ColumnNames
    = {QLatin1StringView("Domain Name"), QLatin1StringView("Availability"), QLatin1StringView("Registrar"),
        QLatin1StringView("Expiration"), QLatin1StringView("Creation"), QLatin1StringView("Name Servers"),
        QLatin1StringView("Page Rank"), QLatin1StringView("Type"), QLatin1StringView("Length"),
        QLatin1StringView("Alexa Rank"), QLatin1StringView("Alexa BL"), QLatin1StringView("Yahoo BL"),
        QLatin1StringView("Google BL"), QLatin1StringView(" ")};

// The beginning of a long UTF-8 text: at most ShownCharacters UTF-16 units (never half a
// surrogate pair) and the cut mark. Only the bytes that can hold them are decoded: a
// character takes four bytes at most.
QString shownBeginning(QByteArrayView utf8)
{
    constexpr qsizetype most = DomainTableModel::ShownCharacters;
    // 4 * most bytes always hold at least most UTF-16 units: a 3-byte character gives one unit
    // (8000 bytes give 2666) and a 4-byte one gives two, so decoding more bytes could not add to
    // what is shown.
    qsizetype end = std::min(utf8.size(), 4 * most);
    // Steps back over continuation bytes (10xxxxxx) so that the decode ends before a character's
    // first byte; end < size keeps the read inside the text.
    while (end > 0 && end < utf8.size() && (quint8(utf8[end]) & 0xC0) == 0x80)
        --end; // not into the middle of a character
    QString text = PackedCells::decode(utf8.first(end));
    // A text of more than 2000 bytes can still have fewer units (3000 bytes of 2-byte characters
    // decode to 1500) and is then returned whole, without the cut mark.
    if (end == utf8.size() && text.size() <= most)
        return text;
    qsizetype keep = std::min(text.size(), most);
    // Dropping a lone high surrogate leaves most - 1 units before the mark rather than half a
    // character.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    text.append(QChar(DomainTableModel::ShownCut));
    return text;
}
} // namespace

DomainTableModel::DomainTableModel(QObject *owner)
    : QAbstractTableModel(owner)
    , m_flushTimer(new QTimer(this))
    , m_handoff(new ThreadHandoff(this))
{
    // Single shot: noteChanged starts it once per batch, and the flush clears m_flushScheduled, so
    // the first write after a flush opens a new 40 ms batch.
    m_flushTimer->setSingleShot(true);
    m_flushTimer->setInterval(BatchIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, Guarded::slot("DomainTableModel", [this] { flushPendingChanges(); }));
}

DomainTableModel::~DomainTableModel() = default;

QString DomainTableModel::columnName(int column)
{
    if (column < 0 || column >= int(ColumnNames.size()))
        return {};
    return ColumnNames[size_t(column)];
}

bool DomainTableModel::onOwnThread() const
{
    // Signals to the views and row insertions happen only when this holds.
    return QThread::currentThread() == thread();
}

// ---- storage helpers -------------------------------------------------------------

QVariant DomainTableModel::read(const Row &row, int column)
{
    // selected -1 reads as an invalid QVariant, 0 and 1 as a bool.
    if (column == 13)
        return row.selected < 0 ? QVariant() : QVariant(row.selected == 1);
    const QString text = row.cells.text(column);
    // A null text becomes an invalid QVariant, so a cell without value stays distinct from an
    // empty text.
    return text.isNull() ? QVariant() : QVariant(text);
}

DomainTableModel::CellValue DomainTableModel::prepare(int column, const QVariant &value)
{
    CellValue prepared;
    // An invalid QVariant clears the cell, the check box included: write then stores -1.
    prepared.present = value.isValid();
    if (column == 13)
        prepared.marked = value.toBool();
    else if (prepared.present)
        prepared.utf8 = value.toString().toUtf8(); // a value, even when empty
    return prepared;
}

void DomainTableModel::write(Row &row, int column, const CellValue &value)
{
    if (column == 13)
        row.selected = value.present ? qint8(value.marked ? 1 : 0) : qint8(-1);
    else if (value.present)
        row.cells.setBytes(column, value.utf8);
    else
        row.cells.setNoValue(column);
}

DomainTableModel::Row DomainTableModel::makeRow(RowId id, const QVariantList &values)
{
    Row row;
    row.id = id;
    // Columns past the given values keep the defaults Row starts with; the check box stays -1.
    const int n = std::min<int>(int(values.size()), 14);
    for (int c = 0; c < n; ++c)
        write(row, c, prepare(c, values.at(c)));
    return row;
}

int DomainTableModel::indexOfLocked(RowId id) const
{
    // Binary search by identity is valid because identities grow by one per append and rows are
    // only appended at the end, so m_rows stays ordered by id.
    const auto it
        = std::lower_bound(m_rows.begin(), m_rows.end(), id, [](const Row &r, RowId value) { return r.id < value; });
    if (it == m_rows.end() || it->id != id)
        return -1;
    return int(it - m_rows.begin());
}

// ---- QAbstractItemModel ----------------------------------------------------------

// The sort proxy asks for two indexes per comparison: no detour through the virtual
// counts.
QModelIndex DomainTableModel::index(int row, int column, const QModelIndex &parent) const
{
    // Checks the row against the lock-free count, with no lock taken.
    if (parent.isValid() || row < 0 || column < 0 || column >= 14 || row >= size())
        return {};
    return createIndex(row, column);
}

int DomainTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : size();
}

int DomainTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 14;
}

QVariant DomainTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The view asks for many roles per cell; only these need the cell itself.
    const bool checkBox = index.column() == 13;
    // Roles not used here return at once, before any lock is taken.
    const bool wanted = role == RawValueRole
        || (checkBox ? role == Qt::CheckStateRole : role == Qt::DisplayRole || role == Qt::EditRole);
    if (!wanted)
        return {};
    // Only DisplayRole may get a cut text; EditRole and RawValueRole get the whole cell through
    // valueAt.
    if (role == Qt::DisplayRole)
        return shownValue(index.row(), index.column());
    const QVariant value = valueAt(index.row(), index.column());
    if (role == Qt::CheckStateRole)
        return value.toBool() ? Qt::Checked : Qt::Unchecked;
    return value;
}

QVariant DomainTableModel::shownValue(int row, int column) const
{
    std::shared_lock lock(m_lock);
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= 14)
        return {};
    const Row &stored = m_rows[size_t(row)];
    if (column == 13)
        return read(stored, column);
    // A text has no more UTF-16 units than UTF-8 bytes: a short cell is shown whole.
    const QByteArrayView utf8 = stored.cells.bytes(column);
    if (utf8.size() <= ShownCharacters)
        return read(stored, column);
    // Still under the shared lock: the view into the row's bytes stays valid only while no writer
    // can replace them.
    return shownBeginning(utf8);
}

bool DomainTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only column 13 is written here, matching the flags that only it gets.
    if (!index.isValid() || index.column() != 13)
        return false;
    bool marked = false;
    if (role == Qt::CheckStateRole)
        marked = value.value<Qt::CheckState>() == Qt::Checked || value.toInt() == Qt::Checked;
    else if (role == Qt::EditRole)
        marked = value.toBool();
    else
        return false;
    // The stored value is a bool, so after a view's edit the box never returns to having no value.
    return setValueAt(marked, index.row(), 13);
}

Qt::ItemFlags DomainTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 13)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

QVariant DomainTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return columnName(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- any-thread operations -------------------------------------------------------

int DomainTableModel::size() const
{
    // Stored under the lock after the rows are pushed; readers that index m_rows still check
    // bounds under the lock.
    return m_count.load(std::memory_order_acquire);
}

ResultTable::RowId DomainTableModel::rowIdAt(int row) const
{
    std::shared_lock lock(m_lock);
    if (row < 0 || row >= int(m_rows.size()))
        return 0;
    return m_rows[size_t(row)].id;
}

int DomainTableModel::indexOf(RowId row) const
{
    std::shared_lock lock(m_lock);
    return indexOfLocked(row);
}

std::optional<QVariant> DomainTableModel::cell(RowId row, int column) const
{
    if (column < 0 || column >= 14)
        return std::nullopt;
    std::shared_lock lock(m_lock);
    const int i = indexOfLocked(row);
    if (i < 0)
        return std::nullopt;
    return read(m_rows[size_t(i)], column);
}

QVariant DomainTableModel::valueAt(int row, int column) const
{
    if (column < 0 || column >= 14)
        return {};
    std::shared_lock lock(m_lock);
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    return read(m_rows[size_t(row)], column);
}

bool DomainTableModel::isMarked(int row) const
{
    return valueAt(row, 13).toBool();
}

std::vector<ResultTable::RowId> DomainTableModel::markedRowIds() const
{
    std::vector<RowId> marked;
    std::shared_lock lock(m_lock);
    for (const Row &row : m_rows) {
        if (row.selected == 1)
            marked.push_back(row.id);
    }
    return marked;
}

bool DomainTableModel::setCell(RowId row, int column, const QVariant &value)
{
    if (column < 0 || column >= 14)
        return false;
    int index = -1;
    const CellValue prepared = prepare(column, value); // the text encoded before the lock
    {
        std::unique_lock lock(m_lock);
        index = indexOfLocked(row);
        if (index < 0)
            return false;
        write(m_rows[size_t(index)], column, prepared);
    }
    // From another thread only the identity is noted: the row's index may change before the batch
    // reaches the views, and the flush looks it up again.
    if (onOwnThread()) {
        const QModelIndex changed = this->index(index, column);
        emit dataChanged(changed, changed);
    } else {
        noteChanged(row);
    }
    return true;
}

bool DomainTableModel::setValueAt(const QVariant &value, int row, int column)
{
    if (column < 0 || column >= 14)
        return false;
    RowId id = 0;
    const CellValue prepared = prepare(column, value); // the text encoded before the lock
    {
        std::unique_lock lock(m_lock);
        if (row < 0 || row >= int(m_rows.size()))
            return false;
        write(m_rows[size_t(row)], column, prepared);
        id = m_rows[size_t(row)].id;
    }
    if (onOwnThread()) {
        const QModelIndex changed = index(row, column);
        emit dataChanged(changed, changed);
    } else {
        noteChanged(id);
    }
    return true;
}

ResultTable::RowId DomainTableModel::appendRow(const QVariantList &values)
{
    if (!onOwnThread()) {
        RowId id = 0;
        // Capturing by reference relies on run returning only after the call has run on the
        // model's thread.
        m_handoff->run([&] { id = appendRow(values); });
        return id;
    }
    // Read before beginInsertRows: only this thread appends, so the count cannot change before the
    // rows go in.
    const int at = size();
    beginInsertRows({}, at, at);
    RowId id = 0;
    {
        std::unique_lock lock(m_lock);
        id = m_nextId++;
        m_rows.push_back(makeRow(id, values));
        // Published inside the lock, after the push, so a reader of the count can find every
        // counted row.
        m_count = int(m_rows.size());
    }
    endInsertRows();
    return id;
}

void DomainTableModel::appendRows(const QList<QVariantList> &rows)
{
    if (rows.isEmpty())
        return;
    if (!onOwnThread()) {
        m_handoff->run([&] { appendRows(rows); });
        return;
    }
    std::vector<Row> built;
    built.reserve(size_t(rows.size()));
    for (const QVariantList &values : rows)
        built.push_back(makeRow(0, values));
    insertAtEnd(built);
}

void DomainTableModel::appendPackedRows(std::vector<PackedCells> &rows)
{
    if (rows.empty())
        return;
    if (!onOwnThread()) {
        m_handoff->run([&] { appendPackedRows(rows); });
        return;
    }
    std::vector<Row> built;
    built.reserve(rows.size());
    for (PackedCells &cells : rows)
        built.push_back(Row {0, std::move(cells), -1});
    rows.clear();
    insertAtEnd(built);
}

void DomainTableModel::insertAtEnd(std::vector<Row> &rows)
{
    const int at = size();
    // Callers return early on no rows, so the last row is never before the first.
    beginInsertRows({}, at, at + int(rows.size()) - 1);
    {
        std::unique_lock lock(m_lock);
        // Reserved under the exclusive lock because a reallocation moves rows that readers may be
        // walking.
        reserveFor(rows.size());
        for (Row &row : rows) {
            row.id = m_nextId++;
            m_rows.push_back(std::move(row));
        }
        m_count = int(m_rows.size());
    }
    endInsertRows();
}

// Grows geometrically: reserving just enough for each batch would move the whole table
// once per batch while a big file is read in batches.
void DomainTableModel::reserveFor(size_t added)
{
    const size_t needed = m_rows.size() + added;
    if (needed > m_rows.capacity())
        m_rows.reserve(std::max(needed, m_rows.capacity() * 2));
}

void DomainTableModel::ColumnCells::append(QByteArrayView utf8, bool hasValue)
{
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    // Each end is the running byte total, so a row's text lies between the previous end and its
    // own.
    ends.push_back(bytes.size());
    present.push_back(hasValue);
}

DomainTableModel::ColumnCells DomainTableModel::columnCells(int column) const
{
    ColumnCells cells;
    if (column < 0 || column >= PackedCells::Count)
        return cells;
    std::shared_lock lock(m_lock);
    size_t total = 0;
    size_t held = 0;
    // A first pass sizes the block, so the second copies each short text once without growing it.
    for (const Row &row : m_rows) {
        const qsizetype size = row.cells.bytes(column).size();
        if (size < ColumnCells::HeldFrom)
            total += size_t(size);
        else
            ++held;
    }
    cells.bytes.resize(total);
    cells.ends.resize(m_rows.size());
    cells.present.resize(m_rows.size());
    cells.held.reserve(held);
    size_t at = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QByteArrayView utf8 = m_rows[i].cells.bytes(column);
        if (utf8.size() >= ColumnCells::HeldFrom) {
            // Pushed in ascending row order, which keeps held sorted for heldAt's binary search.
            cells.held.emplace_back(i, m_rows[i].cells.hold(column));
        } else if (!utf8.isEmpty()) {
            std::memcpy(cells.bytes.data() + at, utf8.data(), size_t(utf8.size()));
            at += size_t(utf8.size());
        }
        // A held text adds no bytes, so its end equals the previous one; at() uses that to send
        // such rows to heldAt.
        cells.ends[i] = at;
        // Kept apart from the bytes because an empty text and no value both take zero bytes.
        cells.present[i] = m_rows[i].cells.hasValue(column);
    }
    return cells;
}

QByteArrayView DomainTableModel::ColumnCells::heldAt(size_t row) const
{
    const auto found = std::lower_bound(held.begin(), held.end(), row,
        [](const std::pair<size_t, PackedCells::Held> &entry, size_t wanted) { return entry.first < wanted; });
    // A row with zero bytes and no held entry was an empty text or no value; present tells which.
    if (found == held.end() || found->first != row)
        return QByteArrayView(bytes.data() + ends[row], 0); // an empty text
    return found->second.bytes();
}

// ---- batched change notifications ------------------------------------------------

void DomainTableModel::noteChanged(RowId row)
{
    // One lock covers both the pending set and the scheduled flag, so a batch is never scheduled
    // twice or missed.
    std::lock_guard lock(m_pendingMutex);
    // A row written many times within a batch is held once.
    m_pending.insert(row);
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    // Posted to the model's thread, since a QTimer is started only from the thread it lives in.
    m_handoff->post([this] {
        if (!m_flushTimer->isActive())
            m_flushTimer->start();
    });
}

void DomainTableModel::flushPendingChanges()
{
    QSet<RowId> pending;
    {
        std::lock_guard lock(m_pendingMutex);
        // Swapped and released at once: writes made during this flush go into a fresh set and
        // schedule a new batch.
        pending.swap(m_pending);
        m_flushScheduled = false;
    }
    if (pending.isEmpty())
        return;

    std::vector<int> rows;
    rows.reserve(size_t(pending.size()));
    {
        std::shared_lock lock(m_lock);
        for (RowId id : std::as_const(pending)) {
            const int i = indexOfLocked(id);
            // Resolved now, as removals may have moved rows since they were noted.
            if (i >= 0)
                rows.push_back(i); // rows removed meanwhile need no notice
        }
    }
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    if (rows.size() > size_t(WideBatchRows)) {
        // With 40 changed rows between 3 and 900, one signal covers rows 3 to 900, unchanged rows
        // between them included.
        emit dataChanged(index(rows.front(), 0), index(rows.back(), 13));
        return;
    }
    for (int row : rows)
        emit dataChanged(index(row, 0), index(row, 13));
}
