#include "DataFileWriter.h"

#include "DataFile.h"
#include "DomainTableModel.h"
#include "Guarded.h"
#include "PackedCells.h"
#include "SaveBlockPlan.h"

#include <QFile>
#include <QFileDevice>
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
#include <vector>

namespace {

constexpr int CellCount = DataFile::CellCount;
// A block of a save takes at most this many rows, and whole rows only while their cells
// stay within the bytes below (a bigger row goes in parts of that size): the helpers'
// copies and the blocks under way then need some tens of megabytes at most.
constexpr int kSaveBlockRows = 4096;
constexpr qint64 kSaveBlockBytes = qint64(2) << 20;
constexpr qint64 kStartWritebackBytes = qint64(8) << 20;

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
char *writeCells(char *out, const char *in, const std::array<std::uint32_t, CellCount> &ends)
{
    // A cell is copied eight bytes at a time, its commas turned into blanks on the way:
    // a save goes through every byte of a million rows, and most cells are shorter than
    // a call to memcpy and a search of their own would be worth. A last word of a cell
    // may take bytes of the cells after it, both in the row and in the line (which is
    // no shorter from there on); the next cell's bytes or its separator overwrite them.
    // Only the row's last few bytes, with nothing after them to read, go one by one.
    const size_t total = ends[CellCount - 1];
    size_t from = 0;
    for (int cell = 0; cell < CellCount; ++cell) {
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
        *out++ = cell + 1 < CellCount ? ',' : '\n';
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
    qint64 at = part.from;
    for (int cell = part.firstCell; cell < CellCount; ++cell) {
        const qint64 end = ends[size_t(cell)];
        if (end > part.to)
            return copyWithoutCommas(out, in + (at - part.from), part.to - at);
        out = copyWithoutCommas(out, in + (at - part.from), end - at);
        at = end;
        *out++ = cell + 1 < CellCount ? ',' : '\n';
    }
    return out;
}

// How many separators a part of a row writes.
qint64 separatorsOf(const SaveBlockPlan::Ends &ends, const SaveBlockPlan::Part &part)
{
    int cell = part.firstCell;
    while (cell < CellCount && ends[size_t(cell)] <= part.to)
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

} // namespace

QString DataFileWriter::lineForRow(const DomainTableModel &model, int row)
{
    QByteArray line;
    model.visitRows(row, 1, [&](const PackedCells &cells) {
        line.resize(cells.allBytes().size() + CellCount);
        writeCells(line.data(), cells.allBytes().data(), cells.ends());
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
//
// A row too big for one block is not copied: its cells' storage is held, as it was when
// its first part was taken, until its last part is made. The table gives a changed row
// new storage and leaves the held one as it was, so every part of the row comes from that
// one version of it, whatever a scan writes into the row between two parts; parts cut
// from two versions would splice two values into one cell, or cut a character in two.
class DataFileWriter::LineBlocks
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

    struct Block
    {
        std::vector<char> bytes;
        size_t used = 0;
        qint64 index = 0; // in model order
    };

    // A row that goes in parts: its cells' bytes as one version of the row held them.
    struct HeldRow
    {
        PackedCells::Held bytes;
        SaveBlockPlan::Ends ends {};
    };

    // What a helper takes for one block: whole rows, copied into its room for rows (for
    // each the ends of its cells, then their bytes), or one part of a held row.
    struct Taken
    {
        qint64 index = 0; // of the block, in model order
        size_t copied = 0; // bytes of the copied rows
        size_t lineBytes = 0; // of the lines they make
        HeldRow piece; // no bytes when the block is of whole rows
        SaveBlockPlan::Part part;
    };

    void make()
    {
        std::vector<char> rows; // a helper's copy of a block's rows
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
            std::optional<Taken> taken = take(rows);
            if (!taken) {
                {
                    std::lock_guard lock(m_mutex);
                    m_free.push_back(block);
                }
                m_changed.notify_all();
                return;
            }
            if (block->bytes.size() < taken->lineBytes)
                block->bytes.resize(std::max(taken->lineBytes, kBlockBytes));
            char *out = block->bytes.data();
            const QByteArrayView held = taken->piece.bytes.bytes();
            if (!held.isEmpty())
                out = writePart(out, held.data() + taken->part.from, taken->piece.ends, taken->part);
            for (size_t at = 0; at < taken->copied;) {
                SaveBlockPlan::Ends ends;
                std::memcpy(&ends, rows.data() + at, sizeof ends);
                at += sizeof ends;
                out = writeCells(out, rows.data() + at, ends);
                at += ends[CellCount - 1];
            }
            block->used = taken->lineBytes;
            block->index = taken->index;
            taken.reset(); // a held row goes as soon as no helper needs it
            {
                std::lock_guard lock(m_mutex);
                m_made.push_back(block);
            }
            m_changed.notify_all();
        }
    }

    // The next block's rows, taken in the helpers' turn; nothing once every row is in a
    // block.
    std::optional<Taken> take(std::vector<char> &rows)
    {
        std::lock_guard turn(m_turn);
        if (m_next.row >= m_model.rowCount()) {
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_blockCount = m_claimed;
            return std::nullopt;
        }
        Taken taken;
        taken.index = m_claimed++;
        SaveBlockPlan plan(m_next, kSaveBlockBytes, kSaveBlockRows);
        if (m_next.cell > 0 || m_next.offset > 0) {
            // A later part of a row in parts: from the version its first part came from.
            takePiece(taken, *plan.take(m_inParts.ends));
        } else {
            m_model.visitRows(int(m_next.row), kSaveBlockRows, [&](const PackedCells &cells) {
                const SaveBlockPlan::Ends ends = cells.ends();
                const std::optional<SaveBlockPlan::Part> part = plan.take(ends);
                if (!part)
                    return;
                if (part->to < qint64(ends[CellCount - 1])) {
                    m_inParts = {cells.holdAll(), ends};
                    takePiece(taken, *part);
                    return;
                }
                const size_t size = sizeof ends + size_t(part->to);
                if (taken.copied + size > rows.size())
                    rows.resize(
                        std::max(taken.copied + size, std::min(std::max(rows.size() * 2, kBlockBytes), kCopyRoom)));
                std::memcpy(rows.data() + taken.copied, &ends, sizeof ends);
                if (part->to > 0)
                    std::memcpy(rows.data() + taken.copied + sizeof ends, cells.allBytes().data(), size_t(part->to));
                taken.copied += size;
                taken.lineBytes += size_t(part->to) + CellCount;
            });
        }
        m_next = plan.next();
        if (m_next.cell == 0 && m_next.offset == 0)
            m_inParts = {}; // no row is in parts now
        return taken;
    }

    void takePiece(Taken &taken, const SaveBlockPlan::Part &part)
    {
        taken.piece = {m_inParts.bytes.share(), m_inParts.ends};
        taken.part = part;
        taken.lineBytes = size_t(part.to - part.from + separatorsOf(m_inParts.ends, part));
    }

    // More helpers do not make a save quicker: the writing sets its pace by then.
    static constexpr int kMostMakers = 3;
    // Room for a block of typical lines; a block of longer ones makes its room grow,
    // and a helper's copy of a block's rows grows by doubling up to what the largest
    // block can need.
    static constexpr size_t kBlockBytes = size_t(kSaveBlockRows) * 160;
    static constexpr size_t kCopyRoom = size_t(kSaveBlockBytes) + size_t(kSaveBlockRows) * sizeof(SaveBlockPlan::Ends);

    const DomainTableModel &m_model;
    std::vector<Block> m_blocks; // never resized once the helpers run

    std::mutex m_turn; // one helper at a time reads the model
    SaveBlockPlan::Position m_next; // where the next block starts; guarded by m_turn, as are the two below
    qint64 m_claimed = 0; // blocks whose rows have been taken
    HeldRow m_inParts; // the row that m_next is inside of, while it is inside one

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

bool DataFileWriter::save(const QString &path, const DomainTableModel &model, QString &error)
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
        error = refusal.isEmpty() ? DataFile::describeError(file, file.errorString(), QFileDevice::WriteError)
                                  : DataFile::errorText(QFileDevice::OpenError, file, refusal);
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
            error = DataFile::errorText(
                QFileDevice::WriteError, file, QStringLiteral("the lines to write could not be made"));
            file.cancelWriting();
            file.commit();
            return false;
        }
    }
    if (!written) {
        // Whatever kind the system's reason has (no room left is a resource error to
        // Qt), what failed is the writing.
        error = DataFile::errorText(QFileDevice::WriteError, file, file.errorString());
        file.cancelWriting();
        file.commit(); // removes the temporary file; a file written in place only closes
        return false;
    }
    if (!file.commit()) {
        error = DataFile::describeError(file, file.errorString(), QFileDevice::WriteError);
        return false;
    }
    return true;
}
