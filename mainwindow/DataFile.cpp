#include "DataFile.h"

#include "DomainTableModel.h"
#include "ResultTexts.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <string>
#include <string_view>
#include <unordered_map>

namespace {

constexpr qint64 kReadChunk = 1 << 20;
constexpr qsizetype kWriteChunk = 1 << 18; // characters gathered before one write
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");

QVariant missingCell()
{
    static const QVariant missing = QString(ResultText::NotAsked); // one shared text
    return missing;
}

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

// The result columns repeat a few texts over and over ("Taken", "-", registrar names,
// dates, name servers): one shared copy of each keeps a big table small. Domain names
// are all different and are never looked up here.
class SharedTexts
{
public:
    QString text(QByteArrayView bytes)
    {
        if (bytes.size() > kLongest)
            return QString::fromUtf8(bytes);
        const std::string_view key(bytes.data(), size_t(bytes.size()));
        if (const auto found = m_texts.find(key); found != m_texts.end())
            return found->second;
        QString text = QString::fromUtf8(bytes);
        if (m_texts.size() < kMostTexts)
            m_texts.emplace(std::string(key), text);
        return text;
    }

private:
    static constexpr qsizetype kLongest = 64;
    static constexpr size_t kMostTexts = 1 << 16;

    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

QVariantList parseLine(QByteArrayView line, SharedTexts *shared)
{
    // Empty fields at the end are dropped; so a line of commas only has no field left,
    // while an empty line is one empty field.
    qsizetype used = line.size();
    while (used > 0 && line[used - 1] == ',')
        --used;
    const bool noField = used == 0 && !line.isEmpty();

    QVariantList cells(DataFile::CellCount, missingCell());
    qsizetype start = 0;
    for (int k = 0; k < DataFile::CellCount && !noField && start <= used; ++k) {
        qsizetype comma = line.first(used).indexOf(',', start);
        if (comma < 0)
            comma = used;
        const QByteArrayView field = line.sliced(start, comma - start);
        if (k == Column::DomainName)
            cells[k] = QString::fromUtf8(bareName(field));
        else
            cells[k] = shared ? shared->text(field) : QString::fromUtf8(field);
        start = comma + 1;
    }
    return cells;
}

// Gathers lines across the chunks of a read; a "\r" at the end of one chunk and a "\n"
// at the start of the next are one line end.
class LineSplitter
{
public:
    LineSplitter(const DataFile::RowSink &sink, int batchRows)
        : m_sink(sink)
        , m_batchRows(qMax(1, batchRows))
    {
        m_batch.reserve(m_batchRows);
    }

    void feed(QByteArrayView bytes)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c != '\n' && c != '\r')
                continue;
            if (c == '\n' && m_afterReturn && i == 0) {
                m_afterReturn = false;
                start = 1;
                continue;
            }
            endLine(bytes.sliced(start, i - start));
            start = i + 1;
            m_afterReturn = c == '\r';
            if (m_afterReturn && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
                ++start;
                m_afterReturn = false;
            }
        }
        if (start < bytes.size()) {
            m_afterReturn = false;
            m_partial.append(bytes.sliced(start));
        }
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
        if (m_batch.isEmpty())
            return;
        m_sink(m_batch);
        m_batch.clear();
        m_batch.reserve(m_batchRows);
    }

    qint64 lines() const { return m_lines; }

private:
    void endLine(QByteArrayView tail)
    {
        ++m_lines;
        if (m_partial.isEmpty()) {
            m_batch.append(parseLine(tail, &m_shared));
        } else {
            m_partial.append(tail);
            m_batch.append(parseLine(m_partial, &m_shared));
            m_partial.clear();
        }
        if (m_batch.size() >= m_batchRows)
            flush();
    }

    const DataFile::RowSink &m_sink;
    const int m_batchRows;
    QList<QVariantList> m_batch;
    QByteArray m_partial;
    SharedTexts m_shared;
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
    return parseLine(line, nullptr);
}

DataFile::ReadOutcome DataFile::read(QIODevice &device, const RowSink &sink, int batchRows)
{
    LineSplitter lines(sink, batchRows);
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    ReadOutcome outcome;
    // The first bytes are gathered until they show whether the file starts with a
    // byte-order mark, however few bytes a read hands over.
    QByteArray head;
    bool headDone = false;
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunk.size());
        if (got < 0) {
            outcome.ok = false;
            auto *file = qobject_cast<QFileDevice *>(&device);
            outcome.error = file ? describeError(*file) : QStringLiteral("Read error: ") + device.errorString();
            break;
        }
        if (got == 0)
            break;
        const QByteArrayView bytes(chunk.constData(), got);
        if (headDone) {
            lines.feed(bytes);
            continue;
        }
        head.append(bytes);
        if (head.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(head))
            continue;
        headDone = true;
        lines.feed(QByteArrayView(head).startsWith(kByteOrderMark) ? QByteArrayView(head).sliced(kByteOrderMark.size())
                                                                   : QByteArrayView(head));
        head.clear();
    }
    if (!headDone)
        lines.feed(head);
    // The lines before a failure are kept; a part-line cut short by it is not.
    if (outcome.ok)
        lines.finish();
    else
        lines.flush();
    outcome.lines = lines.lines();
    return outcome;
}

void DataFile::appendLine(QString &out, const DomainTableModel &model, int row)
{
    for (int column = 0; column < CellCount; ++column) {
        if (column > 0)
            out.append(u',');
        const QString cell = model.valueAt(row, column).toString(); // no value: empty
        if (cell.contains(u',')) {
            QString blanked = cell;
            out.append(blanked.replace(u',', u' '));
        } else {
            out.append(cell);
        }
    }
    out.append(u'\n');
}

QString DataFile::lineForRow(const DomainTableModel &model, int row)
{
    QString line;
    appendLine(line, model, row);
    return line;
}

bool DataFile::save(const QString &path, const DomainTableModel &model, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = describeError(file);
        return false;
    }
    QString pending;
    pending.reserve(kWriteChunk + 4096);
    auto writePending = [&] {
        const QByteArray bytes = pending.toUtf8();
        pending.clear();
        return file.write(bytes) == bytes.size();
    };
    bool written = true;
    const int rows = model.rowCount();
    for (int row = 0; row < rows && written; ++row) {
        appendLine(pending, model, row);
        if (pending.size() >= kWriteChunk)
            written = writePending();
    }
    if (written)
        written = writePending();
    if (!written) {
        error = describeError(file);
        file.cancelWriting();
        file.commit(); // only removes the temporary file
        return false;
    }
    if (!file.commit()) {
        error = describeError(file);
        return false;
    }
    return true;
}

QString DataFile::describeError(const QFileDevice &file)
{
    return errorKind(file.error()) + QStringLiteral(": ") + QFileInfo(file.fileName()).absoluteFilePath()
        + QStringLiteral(" (") + file.errorString() + u')';
}
