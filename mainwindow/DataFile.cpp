#include "DataFile.h"

#include "DataFileWriter.h"
#include "PackedCells.h"
#include "ResultTexts.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>

#include <cstring>

namespace {

constexpr qint64 kReadChunk = 1 << 20;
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

QString DataFile::lineForRow(const DomainTableModel &model, int row)
{
    return DataFileWriter::lineForRow(model, row);
}

bool DataFile::save(const QString &path, const DomainTableModel &model, QString &error)
{
    return DataFileWriter::save(path, model, error);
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
