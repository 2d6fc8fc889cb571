#include "DataFile.h"
#include "DomainTableModel.h"
#include "ForkedChild.h"
#include "PrivateNamespace.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Q = QStringLiteral("?");

// Texts written as UTF-8 literals, every character kept (QString::fromUtf8 would drop a
// U+FEFF at the start).
using Utf8List = std::vector<const char *>;
QStringList list(const Utf8List &items)
{
    QStringList result;
    for (const char *item : items) {
        QStringDecoder decoder(
            QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
        result.append(decoder.decode(QByteArrayView(item)));
    }
    return result;
}

QStringList texts(const QVariantList &cells)
{
    QStringList list;
    for (const QVariant &cell : cells)
        list.append(cell.toString());
    return list;
}

// The first cells given, "?" for the rest of the thirteen.
QStringList filled(QStringList cells)
{
    while (cells.size() < DataFile::CellCount)
        cells.append(Q);
    return cells;
}

QStringList modelRow(const DomainTableModel &model, int row)
{
    QStringList cells;
    for (int column = 0; column < DataFile::CellCount; ++column)
        cells.append(model.valueAt(row, column).toString());
    return cells;
}

// ---- one line into thirteen cells ------------------------------------------------

struct LineCase
{
    const char *name;
    QByteArray line;
    Utf8List cells; // before filling with "?"
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class DataFileLine : public ::testing::TestWithParam<LineCase>
{ };

TEST_P(DataFileLine, SplitsTrimsTheNameAndFillsMissingCells)
{
    const QVariantList row = DataFile::rowFromLine(GetParam().line);
    ASSERT_EQ(row.size(), DataFile::CellCount);
    EXPECT_EQ(texts(row), filled(list(GetParam().cells)));
}

INSTANTIATE_TEST_SUITE_P(Cases, DataFileLine,
    ::testing::Values(LineCase {"NameOnly", "example.com", {"example.com"}},
        LineCase {"AllThirteen", "a.com,Taken,Reg,2030-01-01,2000-01-01,ns1 ns2,3,LLL,1,100,20,30,40",
            {"a.com", "Taken", "Reg", "2030-01-01", "2000-01-01", "ns1 ns2", "3", "LLL", "1", "100", "20", "30", "40"}},
        LineCase {"TrailingEmptyFieldsAreMissing", "a.com,Taken,,,", {"a.com", "Taken"}},
        LineCase {"EmptyFieldsInsideStay", "a.com,,Reg,,-", {"a.com", "", "Reg", "", "-"}},
        LineCase {"CommasOnly", ",,,,", {}}, LineCase {"SingleComma", ",", {}}, LineCase {"EmptyLine", "", {""}},
        LineCase {"EmptyNameThenField", ",Taken", {"", "Taken"}},
        LineCase {"BlanksAroundName", "   a.com  ,Taken", {"a.com", "Taken"}},
        LineCase {"NameCutAtFirstBlank", " a.com more words,Taken", {"a.com", "Taken"}},
        LineCase {"ControlCharactersTrimmed",
            "\t\x01"
            "a.com\x1f\t,x",
            {"a.com", "x"}},
        LineCase {"NameOfBlanksOnly", "    ,x", {"", "x"}},
        LineCase {"OtherFieldsKeepTheirBlanks", "a.com, Taken ,x  y", {"a.com", " Taken ", "x  y"}},
        LineCase {"MoreThanThirteenKeepsTheFirstThirteen", "a,1,2,3,4,5,6,7,8,9,10,11,12,13,14",
            {"a", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        LineCase {"ThirteenthEmptyBeforeAFourteenthStaysEmpty", "a,1,2,3,4,5,6,7,8,9,10,11,,13",
            {"a", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", ""}},
        LineCase {"Utf8Text",
            "b\xC3\xBC"
            "cher.de,\xE2\x80\x93",
            {"b\xC3\xBC"
             "cher.de",
                "\xE2\x80\x93"}},
        LineCase {"InvalidBytesBecomeReplacementCharacters", "a\xFF.com,\xC3", {"a\xEF\xBF\xBD.com", "\xEF\xBF\xBD"}},
        // A U+FEFF is text like any other inside a line: kept at the start of a field
        // (the name's too), inside it, and in a field with bytes that are not UTF-8.
        LineCase {"ByteOrderMarksInFields", "a.com,\xEF\xBB\xBFTaken,x\xEF\xBB\xBFy,\xEF\xBF\xBE\xF0\x9F\x98\x80",
            {"a.com", "\xEF\xBB\xBFTaken", "x\xEF\xBB\xBFy", "\xEF\xBF\xBE\xF0\x9F\x98\x80"}},
        LineCase {"ByteOrderMarkStartingTheName",
            "\xEF\xBB\xBF"
            "a.com,\xEF\xBB\xBF",
            {"\xEF\xBB\xBF"
             "a.com",
                "\xEF\xBB\xBF"}},
        LineCase {"ByteOrderMarkBeforeBytesThatAreNotUtf8", "a.com,\xEF\xBB\xBF\xFFx",
            {"a.com", "\xEF\xBB\xBF\xEF\xBF\xBDx"}},
        LineCase {"NonBreakingSpaceIsNoBlank",
            "a\xC2\xA0"
            "b.com",
            {"a\xC2\xA0"
             "b.com"}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// ---- whole files -------------------------------------------------------------------

// Hands out its bytes one at a time, so line ends fall across read boundaries.
class TrickleDevice : public QIODevice
{
public:
    explicit TrickleDevice(QByteArray bytes, qint64 failAfter = -1)
        : m_bytes(std::move(bytes))
        , m_failAfter(failAfter)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_failAfter >= 0 && m_pos >= m_failAfter) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        if (m_pos >= m_bytes.size() || maxSize <= 0)
            return 0;
        data[0] = m_bytes[m_pos++];
        return 1;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_failAfter;
    qint64 m_pos = 0;
};

struct Read
{
    DataFile::ReadOutcome outcome;
    QList<QStringList> rows;
    int batches = 0;
};

Read readAll(
    QIODevice &device, int batchRows = DataFile::DefaultBatchRows, qsizetype longestLine = DataFile::LongestLine)
{
    Read read;
    read.outcome = DataFile::read(
        device,
        [&](std::vector<PackedCells> &rows) {
            ++read.batches;
            for (const PackedCells &row : rows)
                read.rows.append(texts(DataFile::values(row)));
        },
        batchRows, longestLine);
    return read;
}

// Reads bytes whole and one byte at a time, so line ends fall across read boundaries.
void readWholeAndTrickled(const QByteArray &bytes, const std::function<void(QIODevice &)> &check)
{
    QBuffer whole;
    whole.setData(bytes);
    whole.open(QIODevice::ReadOnly);
    TrickleDevice trickle(bytes);
    check(whole);
    check(trickle);
}

QStringList names(const QList<QStringList> &rows)
{
    QStringList list;
    for (const QStringList &row : rows)
        list.append(row.value(0));
    return list;
}

TEST(DataFileRead, EveryKindOfLineEndReadsAlikeAcrossReadBoundaries)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        Utf8List names;
    } cases[] = {
        {"LF", "a.com,x\nb.com\n", {"a.com", "b.com"}},
        {"CR LF", "a.com,x\r\nb.com\r\n", {"a.com", "b.com"}},
        {"lone CR", "a.com,x\rb.com\r", {"a.com", "b.com"}},
        {"last line without end", "a.com,x\nb.com", {"a.com", "b.com"}},
        {"empty file", "", {}},
        {"one empty line", "\n", {""}},
        {"empty line inside, LF", "a.com\n\nb.com\n", {"a.com", "", "b.com"}},
        {"empty line inside, CR LF", "a.com\r\n\r\nb.com\r\n", {"a.com", "", "b.com"}},
        {"two lone CRs are two ends", "a.com\r\rb.com", {"a.com", "", "b.com"}},
        {"LF CR is two ends", "a.com\n\rb.com", {"a.com", "", "b.com"}},
        {"byte-order mark skipped",
            "\xEF\xBB\xBF"
            " a.com\n",
            {"a.com"}},
        {"byte-order mark alone", "\xEF\xBB\xBF", {}},
        {"only the file's own mark is skipped",
            "\xEF\xBB\xBF\xEF\xBB\xBF"
            "a.com\n\xEF\xBB\xBF"
            "b.com\n",
            {"\xEF\xBB\xBF"
             "a.com",
                "\xEF\xBB\xBF"
                "b.com"}},
        {"start like a byte-order mark", "\xEF\xBB", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
    };
    for (const auto &c : cases) {
        readWholeAndTrickled(c.bytes, [&](QIODevice &device) {
            const Read read = readAll(device);
            EXPECT_TRUE(read.outcome.ok) << c.name;
            EXPECT_EQ(read.outcome.lines, qint64(c.names.size())) << c.name;
            EXPECT_EQ(names(read.rows), list(c.names)) << c.name;
        });
    }
}

TEST(DataFileRead, HandsRowsOverInFileOrderABatchAtATime)
{
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        bytes += "d" + QByteArray::number(i) + ".com,Taken\n";
        expected.append(QStringLiteral("d%1.com").arg(i));
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const Read read = readAll(buffer, 4);
    EXPECT_EQ(names(read.rows), expected);
    EXPECT_EQ(read.batches, 3);
    EXPECT_EQ(read.rows[9], filled({QStringLiteral("d9.com"), QStringLiteral("Taken")}));
}

TEST(DataFileRead, AReadFailureKeepsTheLinesBeforeItAndReportsTheError)
{
    const QByteArray bytes = "a.com\nb.com\nc.c";
    TrickleDevice device(bytes, bytes.size() - 2); // fails inside the third line
    const Read read = readAll(device);
    EXPECT_FALSE(read.outcome.ok);
    EXPECT_EQ(names(read.rows), (QStringList {QStringLiteral("a.com"), QStringLiteral("b.com")}));
    EXPECT_TRUE(read.outcome.error.contains(QStringLiteral("Input/output error"))) << read.outcome.error.toStdString();
}

// A line longer than the bound (an endless source, a huge file without line ends) ends
// the reading as a read failure; the lines before it are kept, the long one is not.
TEST(DataFileRead, ALineLongerThanTheBoundFailsTheReadingAndKeepsTheLinesBefore)
{
    constexpr qsizetype bound = 16;
    const QByteArray atBound(bound, 'y');
    const QByteArray over(bound + 1, 'x');
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool ok;
        Utf8List names;
    } cases[] = {
        {"a line of the bound's length", "a.com\n" + atBound + "\r\nb.com", true,
            {"a.com", "yyyyyyyyyyyyyyyy", "b.com"}},
        {"a longer line inside", "a.com\nb.com\r\n" + over + "\nc.com\n", false, {"a.com", "b.com"}},
        {"a longer last line without end", "a.com\n" + over, false, {"a.com"}},
        {"a longer first line", over + "\na.com\n", false, {}},
    };
    for (const auto &c : cases) {
        readWholeAndTrickled(c.bytes, [&](QIODevice &device) {
            const Read read = readAll(device, DataFile::DefaultBatchRows, bound);
            EXPECT_EQ(read.outcome.ok, c.ok) << c.name;
            EXPECT_EQ(names(read.rows), list(c.names)) << c.name;
            if (!c.ok) {
                EXPECT_TRUE(read.outcome.error.contains(QStringLiteral("longer than 16 bytes")))
                    << c.name << ": " << read.outcome.error.toStdString();
            }
        });
    }
}

// ---- writing -----------------------------------------------------------------------

class DataFileWrite : public ::testing::Test
{
protected:
    QVariantList row(std::initializer_list<QVariant> values) { return QVariantList(values); }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    QStringList folderEntries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    DomainTableModel m_model;
    QTemporaryDir m_dir;
};

TEST_F(DataFileWrite, LinesHoldTwelveCommasCommasInCellsBecomeBlanksAndNoCheckBox)
{
    m_model.appendRow({QStringLiteral("never-scanned.com")});
    QVariantList full;
    for (int c = 0; c < 13; ++c)
        full.append(QStringLiteral("c%1").arg(c));
    full[11] = QStringLiteral("1,234");
    full[5] = QStringLiteral("ns1,ns2,");
    full.append(true);
    m_model.appendRow(full);
    m_model.appendRow({QStringLiteral("x.com"), QString(), QStringLiteral("")});

    EXPECT_EQ(DataFile::lineForRow(m_model, 0), QStringLiteral("never-scanned.com,,,,,,,,,,,,\n"));
    EXPECT_EQ(DataFile::lineForRow(m_model, 1), QStringLiteral("c0,c1,c2,c3,c4,ns1 ns2 ,c6,c7,c8,c9,c10,1 234,c12\n"));
    EXPECT_EQ(DataFile::lineForRow(m_model, 2), QStringLiteral("x.com,,,,,,,,,,,,\n"));
}

TEST_F(DataFileWrite, SavesUtf8LinesEndedByLineFeedsInModelOrder)
{
    m_model.appendRow({QStringLiteral("b\u00fccher.de"), QStringLiteral("Taken")});
    m_model.appendRow({QStringLiteral("a.com")});
    QString error;
    ASSERT_TRUE(DataFile::save(path("out.txt"), m_model, error)) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path("out.txt")),
        QByteArray("b\xC3\xBC"
                   "cher.de,Taken,,,,,,,,,,,\na.com,,,,,,,,,,,,\n"));
    EXPECT_EQ(folderEntries(), QStringList {QStringLiteral("out.txt")}); // no temporary left
}

TEST_F(DataFileWrite, SavingAnEmptyTableEmptiesTheFile)
{
    QFile earlier(path("out.txt"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("old content\n");
    earlier.close();
    QString error;
    ASSERT_TRUE(DataFile::save(path("out.txt"), m_model, error));
    EXPECT_TRUE(QFile::exists(path("out.txt")));
    EXPECT_EQ(QFileInfo(path("out.txt")).size(), 0);
}

TEST_F(DataFileWrite, SaveAndReadBackGivesEveryCellBackSaveForTheFileRules)
{
    const QList<QVariantList> rows {
        {QStringLiteral("never-scanned.com")},
        {QStringLiteral("full.com"), QStringLiteral("Taken"), QStringLiteral("Reg, Inc."), QStringLiteral("2030-01-01"),
            QStringLiteral("2001-02-03"), QStringLiteral("ns1.x.com ns2.x.com"), QStringLiteral("4"),
            QStringLiteral("LLLL"), QStringLiteral("4"), QStringLiteral("12,345"), QStringLiteral("-"),
            QStringLiteral("1,234"), QStringLiteral("?"), true},
        {QStringLiteral(" Spaced.COM tail"), QStringLiteral("Available"), QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral(""), QStringLiteral("Checking..."), QString(), QStringLiteral("x")},
        {QStringLiteral("\u00fcml\u00e4ut.de"), QStringLiteral("Unknown TLD")},
        {QStringLiteral("\ufeffmark.com"), QStringLiteral("\ufeffTaken"), QStringLiteral("\ufeff")},
    };
    m_model.appendRows(rows);
    QString error;
    ASSERT_TRUE(DataFile::save(path("round.txt"), m_model, error));

    DomainTableModel back;
    QFile file(path("round.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DataFile::ReadOutcome outcome
        = DataFile::read(file, [&](std::vector<PackedCells> &batch) { back.appendPackedRows(batch); });
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.lines, rows.size());
    ASSERT_EQ(back.rowCount(), rows.size());

    EXPECT_EQ(modelRow(back, 0), filled({QStringLiteral("never-scanned.com")}));
    EXPECT_EQ(modelRow(back, 1),
        (QStringList {QStringLiteral("full.com"), QStringLiteral("Taken"), QStringLiteral("Reg  Inc."),
            QStringLiteral("2030-01-01"), QStringLiteral("2001-02-03"), QStringLiteral("ns1.x.com ns2.x.com"),
            QStringLiteral("4"), QStringLiteral("LLLL"), QStringLiteral("4"), QStringLiteral("12 345"),
            QStringLiteral("-"), QStringLiteral("1 234"), QStringLiteral("?")}));
    EXPECT_EQ(modelRow(back, 2), filled({QStringLiteral("Spaced.COM"), QStringLiteral("Available")}));
    EXPECT_EQ(modelRow(back, 3),
        filled({QStringLiteral(""), QStringLiteral("Checking..."), QStringLiteral(""), QStringLiteral("x")}));
    EXPECT_EQ(modelRow(back, 4), filled({QStringLiteral("\u00fcml\u00e4ut.de"), QStringLiteral("Unknown TLD")}));
    EXPECT_EQ(modelRow(back, 5),
        filled({QStringLiteral("\ufeffmark.com"), QStringLiteral("\ufeffTaken"), QStringLiteral("\ufeff")}));
    EXPECT_EQ(back.data(back.index(5, 1)).toString(), QStringLiteral("\ufeffTaken")); // as the table shows it
    EXPECT_EQ(DataFile::lineForRow(back, 5), QStringLiteral("\ufeffmark.com,\ufeffTaken,\ufeff,?,?,?,?,?,?,?,?,?,?\n"));
    for (int row = 0; row < back.rowCount(); ++row)
        EXPECT_FALSE(back.valueAt(row, 13).isValid()) << row; // check boxes come back without value
}

// Cells of every length from none to three words' worth, with commas at the start, in
// the middle and at the end, some characters outside ASCII and some cells without value,
// over rows enough for several blocks of a save: every byte is kept, every comma in a
// cell becomes a blank, and the rows come in model order.
TEST_F(DataFileWrite, CellsOfEveryLengthKeepTheirBytesAndLoseTheirCommasInModelOrder)
{
    constexpr int Rows = 9000;
    QList<QVariantList> rows;
    QByteArray expected;
    for (int r = 0; r < Rows; ++r) {
        QVariantList values;
        for (int c = 0; c < DataFile::CellCount; ++c) {
            if (r % 11 == c) {
                values.append(QVariant());
                expected += c + 1 < DataFile::CellCount ? ',' : '\n';
                continue;
            }
            QString text;
            const int length = (r * 7 + c * 3) % 25;
            for (int k = 0; k < length; ++k)
                text += (r + c + k) % 5 == 0 ? u',' : (r + k) % 13 == 0 ? u'\u00fc' : QChar(u'a' + (r + k) % 26);
            if (r == c)
                text = QString(length, u','); // commas only
            values.append(text);
            expected += text.toUtf8().replace(',', ' ') + (c + 1 < DataFile::CellCount ? ',' : '\n');
        }
        rows.append(values);
    }
    m_model.appendRows(rows);
    QString error;
    ASSERT_TRUE(DataFile::save(path("lengths.txt"), m_model, error)) << error.toStdString();
    const QByteArray saved = TestSupport::readFile(path("lengths.txt"));
    EXPECT_EQ(saved.count('\n'), Rows);
    // The first line that differs, rather than the whole file of hundreds of kilobytes.
    const QList<QByteArray> savedLines = saved.split('\n');
    const QList<QByteArray> expectedLines = expected.split('\n');
    ASSERT_EQ(savedLines.size(), expectedLines.size());
    for (qsizetype line = 0; line < savedLines.size(); ++line)
        ASSERT_EQ(savedLines[line], expectedLines[line]) << "line " << line;
}

// Rows without one byte of text: an empty name and nothing more (Add Domain Names makes
// one of a text that starts with a line break), no value anywhere, empty texts only.
// Each is saved as twelve commas, between rows that do hold text, and reads back as a
// line of commas only: "?" in all thirteen cells.
TEST_F(DataFileWrite, RowsWithoutAnyTextSaveAsTwelveCommasAndReadBack)
{
    QVariantList emptyTexts;
    for (int c = 0; c < DataFile::CellCount; ++c)
        emptyTexts.append(QStringLiteral(""));
    m_model.appendRows({{QStringLiteral("")}, {}, {QStringLiteral("a.com")}, emptyTexts, {QString(), QString()}});
    std::vector<PackedCells> unset(1); // every cell without value
    m_model.appendPackedRows(unset);

    const QByteArray none = ",,,,,,,,,,,,\n";
    EXPECT_EQ(DataFile::lineForRow(m_model, 0), QString::fromLatin1(none));
    QString error;
    ASSERT_TRUE(DataFile::save(path("empty-rows.txt"), m_model, error)) << error.toStdString();
    EXPECT_EQ(TestSupport::readFile(path("empty-rows.txt")), none + none + "a.com,,,,,,,,,,,,\n" + none + none + none);

    DomainTableModel back;
    QFile file(path("empty-rows.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DataFile::ReadOutcome outcome
        = DataFile::read(file, [&](std::vector<PackedCells> &batch) { back.appendPackedRows(batch); });
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    ASSERT_EQ(back.rowCount(), 6);
    for (int row = 0; row < back.rowCount(); ++row)
        EXPECT_EQ(modelRow(back, row), row == 2 ? filled({QStringLiteral("a.com")}) : filled({})) << row;
}

// The line of a row of texts as a save writes it.
QByteArray expectedLine(const QList<QByteArray> &cells)
{
    QByteArray line;
    for (int cell = 0; cell < DataFile::CellCount; ++cell) {
        QByteArray text = cells.value(cell);
        line += text.replace(',', ' ') + (cell + 1 < DataFile::CellCount ? ',' : '\n');
    }
    return line;
}

// Text of the given size with commas and multi-byte characters all through it, different
// for every seed.
QByteArray busyText(qsizetype size, int seed)
{
    QByteArray text;
    text.reserve(size);
    for (int i = 0; text.size() < size; ++i)
        text += (i % 3 == 0 ? QByteArray(",") : QByteArray("x\xC3\xA9")) + QByteArray::number(seed * 1000 + i % 97);
    text.truncate(size);
    while (!QByteArrayView(text).isValidUtf8())
        text.chop(1); // not half a character
    return text;
}

// Rows of megabytes (bigger than the pieces a save makes its lines in) keep every byte,
// whichever cell a piece ends in, next to small rows and in model order.
TEST_F(DataFileWrite, RowsOfMegabytesKeepEveryByteAndSeparator)
{
    using Cells = QList<QByteArray>;
    QList<Cells> rows;
    rows.append(Cells {"small.com", "Taken"});
    rows.append(Cells {"big-cell.com", "Taken", busyText(5 << 20, 1), "2030-01-01"});
    Cells manyCells;
    for (int cell = 0; cell < DataFile::CellCount; ++cell)
        manyCells.append(busyText(300 * 1024 + cell * 7, cell + 2));
    rows.append(manyCells);
    rows.append(Cells {"after.com"});
    rows.append(Cells {"last-cell.com", "", "", "", "", "", "", "", "", "", "", "", busyText(3 << 20, 40)});
    QByteArray expected;
    for (const Cells &cells : std::as_const(rows)) {
        QVariantList values;
        for (const QByteArray &cell : cells)
            values.append(QString::fromUtf8(cell));
        m_model.appendRow(values);
        expected += expectedLine(cells);
    }
    QString error;
    ASSERT_TRUE(DataFile::save(path("big.txt"), m_model, error)) << error.toStdString();
    const QByteArray written = TestSupport::readFile(path("big.txt"));
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(written.count('\n'), rows.size());
}

// A save needs little room beyond the table, however big its rows: 2,000 rows of
// 100 KB each must not be copied whole, nor their lines made all at once.
TEST_F(DataFileWrite, ASaveOfBigRowsNeedsLittleRoomBeyondTheTable)
{
    if (TestSupport::threadSanitizerBuild())
        GTEST_SKIP() << "moving hundreds of megabytes takes too long under the thread sanitizer";
    const QByteArray cell = busyText(100 * 1000, 7);
    QList<QVariantList> rows;
    qint64 fileSize = 0;
    for (int i = 0; i < 2000; ++i) {
        rows.append({QStringLiteral("d%1.com").arg(i), QStringLiteral("Taken"), QString::fromUtf8(cell)});
        fileSize += rows.back().at(0).toString().size() + 5 + cell.size() + DataFile::CellCount;
    }
    m_model.appendRows(rows);
    rows.clear();
    if (!TestSupport::resetPeakResident())
        GTEST_SKIP() << "the peak resident size cannot be started over here";
    const qint64 before = TestSupport::peakResidentBytes();
    QString error;
    ASSERT_TRUE(DataFile::save(path("big.txt"), m_model, error)) << error.toStdString();
    const qint64 growth = TestSupport::peakResidentBytes() - before;
    RecordProperty("peak_growth_bytes", std::to_string(growth));
    const qint64 bound = qint64(64) << 20;
    EXPECT_LT(growth, bound + TestSupport::sanitizerOverheadBytes(bound)) << growth / (1 << 20) << " MB";
    EXPECT_EQ(QFileInfo(path("big.txt")).size(), fileSize);
}

// A save that cannot be written part-way through must leave the earlier file as it was.
// A file-size limit (ulimit -f, which binds root too) fails the writes here, in a child
// that starts and sets itself up as the program does: the limit must not end it.
TEST_F(DataFileWrite, AFileSizeLimitFailsTheSaveLeavingTheEarlierFileIntactAndNoTemporary)
{
    const QByteArray earlier = "earlier.com,Taken,,,,,,,,,,,\n";
    QFile file(path("keep.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(earlier);
    file.close();

    QList<QVariantList> rows;
    for (int i = 0; i < 20000; ++i)
        rows.append({QStringLiteral("domain-number-%1.com").arg(i), QStringLiteral("Available"),
            QStringLiteral("Unable to find Info")});
    m_model.appendRows(rows); // about 1 MB of text

    const ForkedChild::Outcome child = ForkedChild::runAsTheProgramUnderFileSizeLimit(64 * 1024, [&] {
        QString error;
        const bool saved = DataFile::save(path("keep.txt"), m_model, error);
        return (saved ? QByteArray("saved ") : QByteArray("failed ")) + error.toUtf8();
    });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.exited) << "the save ended the process by signal " << child.signal;
    EXPECT_EQ(child.report, "failed Write error: " + QFile::encodeName(path("keep.txt")) + " (File too large)");
    EXPECT_EQ(TestSupport::readFile(path("keep.txt")), earlier);
    EXPECT_EQ(folderEntries(), QStringList {QStringLiteral("keep.txt")});
}

TEST_F(DataFileWrite, PlacesThatCannotHoldTheFileFailWithTheReason)
{
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    m_model.appendRow({QStringLiteral("a.com")});

    const struct
    {
        const char *name;
        QString target;
    } cases[] = {
        {"inside a regular file", path("plain") + QStringLiteral("/out.txt")},
        {"a folder", path("folder")},
        {"missing folder", path("missing") + QStringLiteral("/out.txt")},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(DataFile::save(c.target, m_model, error)) << c.name;
        EXPECT_TRUE(error.contains(QFileInfo(c.target).fileName())) << c.name << ": " << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    EXPECT_EQ(QFileInfo(path("plain")).size(), 0);
}

// ---- a full disk -------------------------------------------------------------------

// Fills the file system under path to its last byte, then gives room back down to about
// room bytes; false when it cannot.
bool leaveRoom(const QString &path, qint64 room)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    filler.close();
    return filler.resize(qMax<qint64>(0, filler.size() - room));
}

// The disk fills up while the table is written: a small tmpfs, mounted inside a private
// mount namespace that ends with the test. However much of the table fits, the save
// fails as a write failure with the system's reason, and the earlier file stays as it
// was with no temporary file left beside it.
TEST(DataFileFullDisk, WritingOntoAFullFileSystemFailsWithTheSystemsReason)
{
    if (!PrivateNamespace::inside()) {
        PrivateNamespace::runCurrentTestInside();
        return;
    }
    const struct
    {
        const char *name;
        qint64 room; // bytes left free before the save; -1: all the file system's room
        int rows;
    } cases[] = {
        {"no room at all", 0, 100},
        {"room for part of the first block", 8 * 1024, 2000},
        {"a table twice the size of the file system", -1, 60000},
    };
    const QByteArray earlier = "earlier.com,Taken,,,,,,,,,,,\n";
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        const QString path = dir.filePath(QStringLiteral("data.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(earlier), earlier.size());
        file.close();
        QStringList entries {QStringLiteral("data.csv")};
        if (c.room >= 0) {
            ASSERT_TRUE(leaveRoom(dir.filePath(QStringLiteral("filler")), c.room)) << c.name;
            entries.append(QStringLiteral("filler"));
        }

        DomainTableModel model;
        QList<QVariantList> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.append({QStringLiteral("domain-number-%1.com").arg(i), QStringLiteral("Available")});
        model.appendRows(rows);
        QString error;
        EXPECT_FALSE(DataFile::save(path, model, error)) << c.name;
        EXPECT_EQ(error, QStringLiteral("Write error: ") + path + QStringLiteral(" (No space left on device)"))
            << c.name;
        EXPECT_EQ(TestSupport::readFile(path), earlier) << c.name;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries)
            << c.name;
        ::umount(QFile::encodeName(dir.path()).constData());
    }
}

// A file system mounted read-only (a tmpfs remounted so, inside a private mount
// namespace that ends with the test): a save there fails with the system's reason, the
// same for a file that exists and for a new one, and changes nothing.
TEST(DataFileReadOnly, SavingOntoAReadOnlyFileSystemGivesTheSystemsReason)
{
    if (!PrivateNamespace::inside()) {
        PrivateNamespace::runCurrentTestInside();
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    const QString existing = dir.filePath(QStringLiteral("data.csv"));
    const QByteArray earlier = "earlier.com,Taken,,,,,,,,,,,\n";
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(earlier), earlier.size());
    file.close();
    ASSERT_EQ(::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    DomainTableModel model;
    model.appendRow({QStringLiteral("a.com"), QStringLiteral("Taken")});
    for (const QString &path : {existing, dir.filePath(QStringLiteral("new.csv"))}) {
        QString error;
        EXPECT_FALSE(DataFile::save(path, model, error)) << path.toStdString();
        EXPECT_EQ(error, QStringLiteral("Open error: ") + path + QStringLiteral(" (Read-only file system)"));
    }
    EXPECT_EQ(TestSupport::readFile(existing), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {QStringLiteral("data.csv")});
    ::umount(mountPoint.constData());
}

// ---- saving as a user who may not write the folder ----------------------------------

// A user's view of a file's identity: a file written in place keeps its inode, one
// replaced by a renamed temporary file gets a new one.
ino_t inodeOf(const QString &path)
{
    struct stat info
    { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// What a save in the child process reported: whether it succeeded, and its error.
struct ChildSave
{
    bool ok = false;
    QString error;
};

// Saves model to each of paths in a child process that holds no more rights than an
// ordinary user: root drops to `nobody` there (CI runs as root, who may write every
// folder), any other user is one already. skip is set when the child cannot drop.
QList<ChildSave> saveAsUnprivileged(const DomainTableModel &model, const QStringList &paths, QString &skip)
{
    const passwd *nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;
    if (::geteuid() == 0 && !nobody) {
        skip = QStringLiteral("there is no user nobody to drop to");
        return {};
    }
    const ForkedChild::Outcome child = ForkedChild::run([&] {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            const QByteArray report = "cannot drop to nobody: " + QByteArray(std::strerror(errno));
            (void)!::write(ForkedChild::reportFd(), report.constData(), size_t(report.size()));
            ::_exit(3);
        }
        QByteArray report;
        for (const QString &path : paths) {
            QString error;
            const bool ok = DataFile::save(path, model, error);
            report += (ok ? "ok " : "failed ") + error.toUtf8() + '\n';
        }
        return report;
    });
    if (!child.started) {
        skip = QStringLiteral("no child process");
        return {};
    }
    if (child.exited && child.exitStatus == 3) {
        skip = QString::fromUtf8(child.report);
        return {};
    }
    QList<ChildSave> saves;
    for (const QByteArray &line : child.report.split('\n')) {
        if (line.startsWith("ok "))
            saves.append({true, QString::fromUtf8(line.mid(3))});
        else if (line.startsWith("failed "))
            saves.append({false, QString::fromUtf8(line.mid(7))});
    }
    return saves;
}

// A folder the user may not write, holding a file the user may write: the file is
// written in place (no temporary file can go beside it). Files the user may not write,
// and new files, still fail there and change nothing. In a folder the user may write,
// the file is still replaced whole by a temporary one.
TEST(DataFileUnprivileged, AWritableFileInAFolderTheUserMayNotWriteIsWrittenInPlace)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0); // the user must reach in
    const QString locked = base.filePath(QStringLiteral("locked"));
    const QString open = base.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(locked) && QDir().mkdir(open));
    const QByteArray earlier = "earlier.com,Taken,,,,,,,,,,,\n";
    const QString mine = locked + QStringLiteral("/mine.csv");
    const QString theirs = locked + QStringLiteral("/theirs.csv");
    const QString fresh = locked + QStringLiteral("/new.csv");
    const QString replaced = open + QStringLiteral("/mine.csv");
    for (const QString &path : {mine, theirs, replaced}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const bool root = ::geteuid() == 0;
    const passwd *nobody = ::getpwnam("nobody");
    auto encoded = [](const QString &path) { return QFile::encodeName(path); };
    if (root && nobody) {
        // Root owns the locked folder and theirs.csv; nobody owns the rest.
        for (const QString &path : {mine, open, replaced})
            ASSERT_EQ(::chown(encoded(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    } else if (!root) {
        ASSERT_EQ(::chmod(encoded(theirs).constData(), 0444), 0);
        ASSERT_EQ(::chmod(encoded(locked).constData(), 0555), 0);
    }
    const ino_t mineBefore = inodeOf(mine);
    const ino_t replacedBefore = inodeOf(replaced);

    DomainTableModel model;
    model.appendRows({{QStringLiteral("a.com"), QStringLiteral("Taken")}, {QStringLiteral("b.com")}});
    const QByteArray saved = "a.com,Taken,,,,,,,,,,,\nb.com,,,,,,,,,,,,\n";
    QString skip;
    const QList<ChildSave> saves = saveAsUnprivileged(model, {mine, theirs, fresh, replaced}, skip);
    ::chmod(encoded(locked).constData(), 0755); // the temporary folder must go again
    if (!skip.isEmpty())
        GTEST_SKIP() << skip.toStdString();
    ASSERT_EQ(saves.size(), 4);

    EXPECT_TRUE(saves[0].ok) << saves[0].error.toStdString();
    EXPECT_EQ(TestSupport::readFile(mine), saved);
    EXPECT_EQ(inodeOf(mine), mineBefore);

    EXPECT_FALSE(saves[1].ok);
    EXPECT_EQ(saves[1].error, QStringLiteral("Open error: ") + theirs + QStringLiteral(" (Permission denied)"));
    EXPECT_EQ(TestSupport::readFile(theirs), earlier);

    EXPECT_FALSE(saves[2].ok);
    EXPECT_EQ(saves[2].error, QStringLiteral("Open error: ") + fresh + QStringLiteral(" (Permission denied)"));
    EXPECT_EQ(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        (QStringList {QStringLiteral("mine.csv"), QStringLiteral("theirs.csv")}));

    EXPECT_TRUE(saves[3].ok) << saves[3].error.toStdString();
    EXPECT_EQ(TestSupport::readFile(replaced), saved);
    EXPECT_NE(inodeOf(replaced), replacedBefore);
    EXPECT_EQ(QDir(open).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {QStringLiteral("mine.csv")});
}

} // namespace
