#include "DataFile.h"

#include "DomainTableModel.h"
#include "Guarded.h"
#include "ResultTexts.h"
#include "SaveBlockPlan.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QThread>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr qint64 kReadChunk = 1 << 20;
// A block of a save takes at most this many rows, and whole rows only while their cells
// stay within the bytes below (a bigger row goes in parts of that size): the helpers'
// copies and the blocks under way then need some tens of megabytes at most.
constexpr int kSaveBlockRows = 4096;
constexpr qint64 kSaveBlockBytes = qint64(2) << 20;
constexpr qint64 kStartWritebackBytes = qint64(8) << 20;
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

// Characters up to U+0020 are one byte each in UTF-8 and no byte of a longer sequence
// is that small, so trimming and cutting the name work on the bytes as they are.
QByteArrayView bareName(QByteArrayView field)
{
    qsizetype begin = 0;
    qsizetype end = field.size();
    while (begin < end && quint8(field[begin]) <= 0x20)
        ++begin;
    while (end > begin && quint8(field[end - 1]) <= 0x20)
        --end;
    field = field.sliced(begin, end - begin);
    const qsizetype blank = field.indexOf(' ');
    return blank < 0 ? field : field.first(blank);
}

bool isAscii(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    quint64 high = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        high |= word;
    }
    for (; p < end; ++p)
        high |= quint8(*p);
    return (high & 0x8080808080808080ull) == 0;
}

// The thirteen cells of one line. Bytes that are not UTF-8 become U+FFFD: such a field
// goes through the decoder once and is kept as its UTF-8 again, in storage that lives as
// long as the returned cells need it. Valid UTF-8 is kept as read (checking is much
// cheaper than decoding and encoding again, and a huge field is then not held three
// times over), a U+FEFF at the start of a field included: only the file's own mark, at
// its very start, is not part of the text.
PackedCells parseLine(QByteArrayView line, std::array<QByteArray, DataFile::CellCount> &decoded)
{
    static constexpr QByteArrayView missing("?");
    PackedCells::Fields fields;
    fields.fill(missing);

    // Empty fields at the end are dropped; so a line of commas only has no field left,
    // while an empty line is one empty field.
    qsizetype used = line.size();
    while (used > 0 && line[used - 1] == ',')
        --used;
    const bool noField = used == 0 && !line.isEmpty();
    const bool ascii = isAscii(line.first(used));

    const char *const base = line.data();
    qsizetype start = 0;
    for (int k = 0; k < DataFile::CellCount && !noField && start <= used; ++k) {
        const void *found = used > start ? std::memchr(base + start, ',', size_t(used - start)) : nullptr;
        const qsizetype comma = found ? static_cast<const char *>(found) - base : used;
        QByteArrayView field(base + start, comma - start);
        if (k == Column::DomainName)
            field = bareName(field);
        if (!ascii && !isAscii(field) && !field.isValidUtf8()) {
            decoded[size_t(k)] = PackedCells::decode(field).toUtf8();
            field = decoded[size_t(k)];
        }
        fields[size_t(k)] = field;
        start = comma + 1;
    }
    return PackedCells(fields);
}

// Gathers lines across the chunks of a read; a "\r" at the end of one chunk and a "\n"
// at the start of the next are one line end. A line longer than the bound ends the
// reading before it takes all memory (an endless source, a file without line ends).
class LineSplitter
{
public:
    LineSplitter(const DataFile::RowSink &sink, int batchRows, qsizetype longestLine)
        : m_sink(sink)
        , m_batchRows(qMax(1, batchRows))
        , m_longestLine(longestLine)
    {
        m_batch.reserve(size_t(m_batchRows));
    }

    // False when a line grew longer than the bound.
    bool feed(QByteArrayView bytes)
    {
        const char *const base = bytes.data();
        const qsizetype size = bytes.size();
        qsizetype start = 0;
        if (m_afterReturn && size > 0) {
            m_afterReturn = false;
            if (base[0] == '\n')
                start = 1;
        }
        while (start < size) {
            const qsizetype end = lineEnd(base, start, size);
            if (end == size)
                break;
            if (!endLine(QByteArrayView(base + start, end - start)))
                return false;
            start = end + 1;
            if (base[end] == '\r') {
                if (start == size)
                    m_afterReturn = true;
                else if (base[start] == '\n')
                    ++start;
            }
        }
        if (start < size) {
            if (m_partial.size() + (size - start) > m_longestLine)
                return false;
            m_partial.append(QByteArrayView(base + start, size - start));
        }
        return true;
    }

    // The last line, when it has no line end, and the rows not yet handed over.
    void finish()
    {
        if (!m_partial.isEmpty())
            endLine({});
        flush();
    }

    void flush()
    {
        if (m_batch.empty())
            return;
        m_sink(m_batch);
        m_batch.clear();
        m_batch.reserve(size_t(m_batchRows));
    }

    qint64 lines() const { return m_lines; }

private:
    // The position of the first "\n" or "\r" from start on, or size when there is none.
    static qsizetype lineEnd(const char *base, qsizetype start, qsizetype size)
    {
        const void *newline = std::memchr(base + start, '\n', size_t(size - start));
        const qsizetype until = newline ? static_cast<const char *>(newline) - base : size;
        const void *ret = std::memchr(base + start, '\r', size_t(until - start));
        return ret ? static_cast<const char *>(ret) - base : until;
    }

    bool endLine(QByteArrayView tail)
    {
        if (m_partial.size() + tail.size() > m_longestLine)
            return false;
        ++m_lines;
        if (m_partial.isEmpty()) {
            m_batch.push_back(parseLine(tail, m_decoded));
        } else {
            m_partial.append(tail);
            m_batch.push_back(parseLine(m_partial, m_decoded));
            m_partial = QByteArray(); // a long line's room goes back at once
        }
        if (m_batch.size() >= size_t(m_batchRows))
            flush();
        return true;
    }

    const DataFile::RowSink &m_sink;
    const int m_batchRows;
    const qsizetype m_longestLine;
    std::vector<PackedCells> m_batch;
    QByteArray m_partial;
    std::array<QByteArray, DataFile::CellCount> m_decoded;
    bool m_afterReturn = false;
    qint64 m_lines = 0;
};

// Eight bytes from in to out, with every "," among them turned into " ". A byte
// becomes 0x80 in the mask exactly where it was a comma (no carry crosses bytes),
// and a comma differs from a blank in the bits of 0x0C alone.
char *writeWithoutCommas(char *out, const char *in)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7Full;
    quint64 word;
    std::memcpy(&word, in, sizeof word);
    const quint64 zeroAtCommas = word ^ (ones * quint8(','));
    const quint64 commas = ~(((zeroAtCommas & low7) + low7) | zeroAtCommas | low7);
    word ^= (commas >> 7) * quint8(',' ^ ' ');
    std::memcpy(out, &word, sizeof word);
    return out + sizeof word;
}

// Has the system start writing a part of the file to the disk, without waiting for it.
// The commit at the end waits until all of the file is on the disk; started while the
// rest of the lines are still being made, most of that is done by then. Only a hint: a
// failure to write shows at the commit all the same.
void startWriteback(const QFileDevice &file, qint64 from, qint64 size)
{
#ifdef Q_OS_LINUX
    ::sync_file_range(file.handle(), from, size, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(from);
    Q_UNUSED(size);
#endif
}

// The line of a row whose cells' bytes are at in, one after the other, each ending where
// ends says (in may be null when no cell has a byte). Returns the end of the line.
char *writeCells(char *out, const char *in, const std::array<std::uint32_t, DataFile::CellCount> &ends)
{
    // A cell is copied eight bytes at a time, its commas turned into blanks on the way:
    // a save goes through every byte of a million rows, and most cells are shorter than
    // a call to memcpy and a search of their own would be worth. A last word of a cell
    // may take bytes of the cells after it, both in the row and in the line (which is
    // no shorter from there on); the next cell's bytes or its separator overwrite them.
    // Only the row's last few bytes, with nothing after them to read, go one by one.
    constexpr int Count = DataFile::CellCount;
    const size_t total = ends[Count - 1];
    size_t from = 0;
    for (int cell = 0; cell < Count; ++cell) {
        const size_t to = ends[size_t(cell)];
        size_t at = from;
        while (at < to && total - at >= sizeof(quint64)) {
            out = writeWithoutCommas(out, in + at);
            at += sizeof(quint64);
        }
        // The word may have run past the cell's end: back to where the cell ends.
        if (at > to) {
            out -= at - to;
            at = to;
        }
        for (; at < to; ++at)
            *out++ = in[at] == ',' ? ' ' : in[at];
        *out++ = cell + 1 < Count ? ',' : '\n';
        from = to;
    }
    return out;
}

// Bytes from in to out with every "," among them turned into " ".
char *copyWithoutCommas(char *out, const char *in, qint64 size)
{
    qint64 at = 0;
    for (; size - at >= qint64(sizeof(quint64)); at += qint64(sizeof(quint64)))
        out = writeWithoutCommas(out, in + at);
    for (; at < size; ++at)
        *out++ = in[at] == ',' ? ' ' : in[at];
    return out;
}

// The piece of a row's line that a part of it makes (SaveBlockPlan): the part's bytes,
// at in, and the separators of the cells that end in it.
char *writePart(char *out, const char *in, const SaveBlockPlan::Ends &ends, const SaveBlockPlan::Part &part)
{
    constexpr int Count = DataFile::CellCount;
    qint64 at = part.from;
    for (int cell = part.firstCell; cell < Count; ++cell) {
        const qint64 end = ends[size_t(cell)];
        if (end > part.to)
            return copyWithoutCommas(out, in + (at - part.from), part.to - at);
        out = copyWithoutCommas(out, in + (at - part.from), end - at);
        at = end;
        *out++ = cell + 1 < Count ? ',' : '\n';
    }
    return out;
}

// How many separators a part of a row writes.
qint64 separatorsOf(const SaveBlockPlan::Ends &ends, const SaveBlockPlan::Part &part)
{
    int cell = part.firstCell;
    while (cell < DataFile::CellCount && ends[size_t(cell)] <= part.to)
        ++cell;
    return cell - part.firstCell;
}

// Why an existing file at path may not be written (a read-only file system, a denied
// permission), as the system says it; empty when it may be, or does not exist.
QString refusalOfExistingFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray encoded = QFile::encodeName(path);
    if (::access(encoded.constData(), F_OK) == 0 && ::access(encoded.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    Q_UNUSED(path);
#endif
    return {};
}

QString errorKind(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ReadError: return QStringLiteral("Read error");
    case QFileDevice::WriteError: return QStringLiteral("Write error");
    case QFileDevice::OpenError: return QStringLiteral("Open error");
    case QFileDevice::ResourceError: return QStringLiteral("Resource error");
    case QFileDevice::PermissionsError: return QStringLiteral("Permission error");
    case QFileDevice::RenameError: return QStringLiteral("Rename error");
    case QFileDevice::AbortError: return QStringLiteral("Aborted");
    case QFileDevice::TimeOutError: return QStringLiteral("Time-out");
    default: return QStringLiteral("File error");
    }
}

} // namespace

QVariantList DataFile::rowFromLine(QByteArrayView line)
{
    std::array<QByteArray, CellCount> decoded;
    return values(parseLine(line, decoded));
}

QVariantList DataFile::values(const PackedCells &cells)
{
    QVariantList row;
    row.reserve(CellCount);
    for (int cell = 0; cell < CellCount; ++cell) {
        const QString text = cells.text(cell);
        row.append(text.isNull() ? QVariant() : QVariant(text));
    }
    return row;
}

DataFile::ReadOutcome DataFile::read(QIODevice &device, const RowSink &sink, int batchRows, qsizetype longestLine)
{
    LineSplitter lines(sink, batchRows, longestLine);
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    ReadOutcome outcome;
    auto fail = [&](const QString &message) {
        outcome.ok = false;
        auto *file = qobject_cast<QFileDevice *>(&device);
        outcome.error
            = file ? describeError(*file, message) : errorKind(QFileDevice::ReadError) + QStringLiteral(": ") + message;
    };
    const QString tooLong
        = QStringLiteral("a line is longer than ") + QString::number(longestLine) + QStringLiteral(" bytes");
    // The first bytes are gathered until they show whether the file starts with a
    // byte-order mark, however few bytes a read hands over.
    QByteArray head;
    bool headDone = false;
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunk.size());
        if (got < 0) {
            fail(device.errorString());
            break;
        }
        if (got == 0)
            break;
        QByteArrayView bytes(chunk.constData(), got);
        if (!headDone) {
            head.append(bytes);
            if (head.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(head))
                continue;
            headDone = true;
            bytes = QByteArrayView(head);
            if (bytes.startsWith(kByteOrderMark))
                bytes = bytes.sliced(kByteOrderMark.size());
        }
        if (!lines.feed(bytes)) {
            fail(tooLong);
            break;
        }
        head.clear();
    }
    if (!headDone && !lines.feed(head))
        fail(tooLong);
    // The lines before a failure are kept; a part-line cut short by it is not.
    if (outcome.ok)
        lines.finish();
    else
        lines.flush();
    outcome.lines = lines.lines();
    return outcome;
}

qsizetype DataFile::lineSize(const PackedCells &cells)
{
    return cells.allBytes().size() + CellCount;
}

char *DataFile::writeLine(char *out, const PackedCells &cells)
{
    return writeCells(out, cells.allBytes().data(), cells.ends());
}

QString DataFile::lineForRow(const DomainTableModel &model, int row)
{
    QByteArray line;
    model.visitRows(row, 1, [&](const PackedCells &cells) {
        line.resize(lineSize(cells));
        writeLine(line.data(), cells);
    });
    return PackedCells::decode(line);
}

// The lines of the model's rows, a block of rows (or a part of a big row) at a time,
// made on helper threads while the saving thread writes the blocks before: a save then
// takes little more than the writing. Only a few blocks are under way at any time, each
// of bounded size (SaveBlockPlan), never the whole file.
//
// The helpers take turns at the model: one of them at a time copies a block of rows as
// they are stored (a copy of bytes, much quicker than making their lines), so the model
// is held as by one reader for one block at a time, and a scan writing meanwhile waits
// no longer than that. The lines are made from the copy, by all helpers at once.
class DataFile::LineBlocks
{
public:
    explicit LineBlocks(const DomainTableModel &model)
        : m_model(model)
    {
        const int makers = std::clamp(QThread::idealThreadCount() - 1, 1, kMostMakers);
        // Each helper one block to make, and two more: one being written, one ready next.
        m_blocks.resize(size_t(makers) + 2);
        for (Block &block : m_blocks)
            m_free.push_back(&block);
        // A helper that fails (memory running out, say) ends the save as failed instead
        // of ending the process; with no helper at all there is no one to make lines.
        try {
            m_makers.reserve(size_t(makers));
            for (int i = 0; i < makers; ++i)
                m_makers.emplace_back([this] {
                    if (!Guarded::run("DataFile::save", [this] { make(); }))
                        fail();
                });
        } catch (...) {
            Guarded::reportCurrentException("DataFile::save");
        }
        if (m_makers.empty())
            fail();
    }

    ~LineBlocks()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (std::thread &maker : m_makers)
            maker.join();
    }

    // The next block in model order, or nothing once every row has been given or the
    // lines could not be made (failed()); waits for it. The block is the caller's until it
    // gives it back.
    std::optional<QByteArrayView> next()
    {
        std::unique_lock lock(m_mutex);
        const auto found = [this] {
            return std::find_if(
                m_made.begin(), m_made.end(), [this](const Block *block) { return block->index == m_written; });
        };
        m_changed.wait(
            lock, [&] { return m_failed || found() != m_made.end() || (m_ended && m_written >= m_blockCount); });
        const auto block = found();
        if (m_failed || block == m_made.end())
            return std::nullopt;
        m_taken = *block;
        m_made.erase(block);
        return QByteArrayView(m_taken->bytes.data(), qsizetype(m_taken->used));
    }

    // The block from next is written: its room takes the lines of another.
    void giveBack()
    {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(m_taken);
            m_taken = nullptr;
            ++m_written;
        }
        m_changed.notify_all();
    }

    // Whether a helper failed, so that the rows from the failed block on are missing.
    bool failed()
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    void fail() noexcept
    {
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    // A row's part of a block, as a helper copies it: its cells' ends and what of its
    // bytes the block takes (SaveBlockPlan); the bytes follow.
    struct RowHead
    {
        SaveBlockPlan::Ends ends;
        SaveBlockPlan::Part part;
    };

    struct Block
    {
        std::vector<char> bytes;
        size_t used = 0;
        qint64 index = 0; // in model order
    };

    void make()
    {
        // The parts of the rows of one block as stored: for each its head, then its bytes.
        std::vector<char> rows;
        for (;;) {
            Block *block = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_free.empty() || m_stopped || m_ended; });
                if (m_stopped || m_ended)
                    return;
                block = m_free.front();
                m_free.pop_front();
            }
            size_t copied = 0;
            size_t lineBytes = 0;
            {
                std::lock_guard turn(m_turn);
                if (m_next.row >= m_model.rowCount()) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_ended = true;
                        m_blockCount = m_claimed;
                        m_free.push_back(block);
                    }
                    m_changed.notify_all();
                    return;
                }
                block->index = m_claimed++;
                SaveBlockPlan plan(m_next, kSaveBlockBytes, kSaveBlockRows);
                m_model.visitRows(int(m_next.row), kSaveBlockRows, [&](const PackedCells &cells) {
                    RowHead head {cells.ends(), {}};
                    const std::optional<SaveBlockPlan::Part> part = plan.take(head.ends);
                    if (!part)
                        return;
                    head.part = *part;
                    const QByteArrayView bytes = cells.allBytes().sliced(part->from, part->to - part->from);
                    const size_t size = sizeof head + size_t(bytes.size());
                    if (copied + size > rows.size())
                        rows.resize(
                            std::max(copied + size, std::min(std::max(rows.size() * 2, kBlockBytes), kCopyRoom)));
                    std::memcpy(rows.data() + copied, &head, sizeof head);
                    if (!bytes.isEmpty())
                        std::memcpy(rows.data() + copied + sizeof head, bytes.data(), size_t(bytes.size()));
                    copied += size;
                    lineBytes += size_t(bytes.size() + separatorsOf(head.ends, *part));
                });
                m_next = plan.next();
            }
            if (block->bytes.size() < lineBytes)
                block->bytes.resize(std::max(lineBytes, kBlockBytes));
            char *out = block->bytes.data();
            for (size_t at = 0; at < copied;) {
                RowHead head;
                std::memcpy(&head, rows.data() + at, sizeof head);
                at += sizeof head;
                const SaveBlockPlan::Part &part = head.part;
                if (part.from == 0 && part.firstCell == 0 && part.to == head.ends[CellCount - 1])
                    out = writeCells(out, rows.data() + at, head.ends);
                else
                    out = writePart(out, rows.data() + at, head.ends, part);
                at += size_t(part.to - part.from);
            }
            block->used = lineBytes;
            {
                std::lock_guard lock(m_mutex);
                m_made.push_back(block);
            }
            m_changed.notify_all();
        }
    }

    // More helpers do not make a save quicker: the writing sets its pace by then.
    static constexpr int kMostMakers = 3;
    // Room for a block of typical lines; a block of longer ones makes its room grow,
    // and a helper's copy of a block's rows grows by doubling up to what the largest
    // block can need.
    static constexpr size_t kBlockBytes = size_t(kSaveBlockRows) * 160;
    static constexpr size_t kCopyRoom = size_t(kSaveBlockBytes) + size_t(kSaveBlockRows) * sizeof(RowHead);

    const DomainTableModel &m_model;
    std::vector<Block> m_blocks; // never resized once the helpers run

    std::mutex m_turn; // one helper at a time reads the model
    SaveBlockPlan::Position m_next; // where the next block starts; guarded by m_turn, as is the one below
    qint64 m_claimed = 0; // blocks whose rows have been copied

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block *> m_free; // guarded by m_mutex, as are all below
    std::vector<Block *> m_made; // in any order; written by index
    Block *m_taken = nullptr;
    qint64 m_written = 0; // blocks written, or taken to be
    bool m_ended = false; // every row is in a block
    qint64 m_blockCount = 0; // how many, once m_ended
    bool m_stopped = false; // the saving thread wants no more
    bool m_failed = false; // a helper could not make its lines
    std::vector<std::thread> m_makers;
};

bool DataFile::save(const QString &path, const DomainTableModel &model, QString &error)
{
    QSaveFile file(path);
    // A user who may write the file but not its folder cannot have a temporary file
    // beside it; the file is then written in place, and a failure part-way leaves it cut
    // short. Wherever the folder allows it, the temporary file keeps the earlier one safe.
    file.setDirectWriteFallback(true);
    // Unbuffered: the rows are gathered into large blocks here already, and every write
    // failure then shows at the write that met it, with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // An existing file that may not be written is refused before the system is asked,
        // with a text that names no reason; the system's own names it, as for a new file.
        const QString refusal = refusalOfExistingFile(path);
        error = refusal.isEmpty() ? describeError(file, file.errorString(), QFileDevice::WriteError)
                                  : errorText(QFileDevice::OpenError, file, refusal);
        return false;
    }
    bool written = true;
    {
        LineBlocks blocks(model);
        qint64 writtenOut = 0; // bytes whose writing to the disk has been started
        qint64 waiting = 0; // bytes written after those
        while (written) {
            const std::optional<QByteArrayView> block = blocks.next();
            if (!block)
                break;
            // A write can take only part of the bytes (the disk fills up meanwhile); the
            // next one for the rest then fails and leaves the system's reason in the file.
            qint64 done = 0;
            while (written && done < block->size()) {
                const qint64 n = file.write(block->data() + done, block->size() - done);
                if (n > 0)
                    done += n;
                else
                    written = false;
            }
            blocks.giveBack();
            waiting += done;
            if (written && waiting >= kStartWritebackBytes) {
                startWriteback(file, writtenOut, waiting);
                writtenOut += waiting;
                waiting = 0;
            }
        }
        if (blocks.failed()) {
            // The lines could not all be made (printed where it happened): the earlier
            // file stays, as after a failed write.
            error = errorText(QFileDevice::WriteError, file, QStringLiteral("the lines to write could not be made"));
            file.cancelWriting();
            file.commit();
            return false;
        }
    }
    if (!written) {
        // Whatever kind the system's reason has (no room left is a resource error to
        // Qt), what failed is the writing.
        error = errorText(QFileDevice::WriteError, file, file.errorString());
        file.cancelWriting();
        file.commit(); // removes the temporary file; a file written in place only closes
        return false;
    }
    if (!file.commit()) {
        error = describeError(file, file.errorString(), QFileDevice::WriteError);
        return false;
    }
    return true;
}

QString DataFile::describeError(const QFileDevice &file)
{
    return describeError(file, file.errorString());
}

QString DataFile::describeError(const QFileDevice &file, const QString &message, QFileDevice::FileError otherwise)
{
    return errorText(file.error() == QFileDevice::NoError ? otherwise : file.error(), file, message);
}

QString DataFile::errorText(QFileDevice::FileError kind, const QFileDevice &file, const QString &message)
{
    return errorKind(kind) + QStringLiteral(": ") + QFileInfo(file.fileName()).absoluteFilePath() + QStringLiteral(" (")
        + message + u')';
}
