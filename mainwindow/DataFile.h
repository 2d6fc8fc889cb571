#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <vector>

class DomainTableModel;
class PackedCells;
class QIODevice;

// The data file: one line per table row, the thirteen text cells joined by ",", no
// header, no quoting. Cells are written with their commas turned into blanks and a
// "\n" after every line; the check box is not written. Text is UTF-8 both ways; bytes
// that are not valid UTF-8 read as U+FFFD.
//
// Reading a line: it is cut at every ","; empty fields at the end are dropped (a line
// of commas only has no field, an empty line has one empty field); a line with more
// than thirteen fields keeps its first thirteen; cells with no field read as "?". The
// first cell is trimmed of characters up to U+0020 and cut before its first blank.
class DataFile
{
public:
    static constexpr int CellCount = 13; // columns 0 to 12; the check box stays out
    static constexpr int DefaultBatchRows = 20000;
    // No real line comes near this; a longer one (an endless source, a huge file without
    // line ends) fails the reading as a read error instead of filling the memory.
    static constexpr qsizetype LongestLine = qsizetype(64) << 20;

    // The thirteen cells of one line's text (without its line end), as UTF-8 bytes.
    static QVariantList rowFromLine(QByteArrayView line);
    // The thirteen cells as values (a cell without value as an invalid QVariant).
    static QVariantList values(const PackedCells &cells);

    // Rows read so far are handed over in file order, a batch at a time; the sink may
    // take the cells out of the batch.
    using RowSink = std::function<void(std::vector<PackedCells> &rows)>;
    struct ReadOutcome
    {
        qint64 lines = 0;
        bool ok = true;
        QString error; // the failure's kind and message, when !ok
    };
    // Reads device to its end. "\n", "\r\n" and a lone "\r" each end a line; a last
    // line without a line end counts too; a UTF-8 byte-order mark at the start is
    // skipped. A read failure, or a line longer than longestLine bytes, stops the
    // reading; the rows of the lines before it have been handed to sink.
    static ReadOutcome read(
        QIODevice &device, const RowSink &sink, int batchRows = DefaultBatchRows, qsizetype longestLine = LongestLine);

    // Writing (DataFileWriter): the line written for a model row, line end included, and
    // all rows saved to path, an earlier file there kept safe until all of it is written.
    static QString lineForRow(const DomainTableModel &model, int row);
    static bool save(const QString &path, const DomainTableModel &model, QString &error);

    // A file failure as "<kind>: <file> (<message>)", with the file's own message or
    // the one given; the kind is the file's own, or otherwise's when the file itself
    // reports none.
    static QString describeError(const QFileDevice &file);
    static QString describeError(
        const QFileDevice &file, const QString &message, QFileDevice::FileError otherwise = QFileDevice::ReadError);

    // The same with the kind given, whatever the file reports.
    static QString errorText(QFileDevice::FileError kind, const QFileDevice &file, const QString &message);
};
