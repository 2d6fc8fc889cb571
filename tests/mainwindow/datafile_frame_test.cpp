/*
 * Drives opening and saving data files through the main window, with the user's replies queued in
 * advance on the scripted prompts and checked afterwards in the prompts' record, the model's rows
 * and the status pane. Each action needs its file name and any overwrite answer queued before
 * openDataFile or saveDataFile is called. SetUp leaves the status at "before", so a test can tell
 * whether an action touched it. The save that must fail part-way runs in a forked child under a
 * file-size limit, and the child sends its findings back as a text report.
 */
#include "DomainTableModel.h"
#include "ForkedChild.h"
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "StatusPane.h"
#include "UserPrompts.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A main window with the terms accepted, prompts scripted and a folder for data files.
class DataFileFrameTest : public MainFrameTest
{
protected:
    DataFileFrameTest()
        : MainFrameTest(false)
    { }

    void SetUp() override
    {
        // The base SetUp has to run first: it builds m_frame, which the model pointer is taken
        // from.
        MainFrameTest::SetUp();
        m_model = m_frame->model();
        m_frame->setStatusText(QStringLiteral("before"));
    }

    // Every file the tests create lives in the temporary folder, which is removed along with the
    // fixture.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString status() const { return m_frame->statusPane()->toPlainText(); }
    // A cell without a value reads as an empty string here; tests that need to tell the two apart
    // call valueAt directly.
    QString cell(int row, int column) const { return m_model->valueAt(row, column).toString(); }

    void open(const QString &file)
    {
        // The name must be queued before the dialog opens. With nothing queued the chooser comes
        // back cancelled, as the cancel test below relies on.
        m_prompts.answerFileName(file);
        m_frame->openDataFile();
    }

    // Saves to file; answer is the reply to the overwrite question, if one comes.
    void save(const QString &file, std::optional<bool> answer = std::nullopt)
    {
        m_prompts.answerFileName(file);
        // With no answer queued, an overwrite question behaves like a closed box; the "close box"
        // case below depends on that.
        if (answer)
            m_prompts.answerQuestion(*answer);
        m_frame->saveDataFile();
    }

    // Keeps the order in which things were asked, so a test can take mid(before) to see only what
    // one action raised.
    QList<UserPrompts::Asked> askedOf(UserPrompts::Kind kind) const
    {
        QList<UserPrompts::Asked> list;
        for (const UserPrompts::Asked &a : m_prompts.asked()) {
            if (a.kind == kind)
                list.append(a);
        }
        return list;
    }

    DomainTableModel *m_model = nullptr;
    QTemporaryDir m_dir;
};

TEST_F(DataFileFrameTest, OpenAppendsTheFileRowsAfterTheTableAndCountsItsLines)
{
    QAbstractItemModelTester tester(m_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // CRLF line ends, a blank line, and a name with blanks around it and a word after it. Three
    // lines, so three domains. Missing cells read as "?", except column 13.
    FreshHome::writeFile(path("list.txt"), "b.com,Taken,Reg\r\n\r\n a.com extra ,Available\r\n");
    // Fourteen values. The last one, true in column 13, marks the row, as isMarked(0) checks.
    m_model->appendRow({QStringLiteral("first.com"), QStringLiteral("x"), QString(), QString(), QString(), QString(),
        QString(), QString(), QString(), QString(), QString(), QString(), QString(), true});
    // A descending sort, so the check after the open can show that the sort was reset: indicator
    // -1 and model order in the view.
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);

    open(path("list.txt"));
    EXPECT_EQ(status(), QStringLiteral("Added 3 domains"));
    ASSERT_EQ(m_model->rowCount(), 4);
    EXPECT_EQ(cell(0, 0), QStringLiteral("first.com"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("b.com"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("Reg"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("?"));
    // The blank line becomes a row of its own, with an empty name and "?" in its other cells.
    EXPECT_EQ(cell(2, 0), QStringLiteral(""));
    EXPECT_EQ(cell(2, 1), QStringLiteral("?"));
    EXPECT_EQ(cell(3, 0), QStringLiteral("a.com"));
    EXPECT_EQ(cell(3, 12), QStringLiteral("?"));
    EXPECT_FALSE(m_model->valueAt(1, 13).isValid()); // unmarked, without value
    EXPECT_TRUE(m_model->isMarked(0));
    // Sorting is on again with a fresh sorter: the view shows model order.
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(m_frame->view()->model()->index(1, 0).data().toString(), QStringLiteral("b.com"));

    // Opening appends and never replaces: 4 rows plus the file's 3 gives 7.
    open(path("list.txt")); // the same file again: its rows once more
    EXPECT_EQ(m_model->rowCount(), 7);
    EXPECT_EQ(cell(6, 0), QStringLiteral("a.com"));

    FreshHome::writeFile(path("empty.txt"), "");
    // An empty file still updates the status, and adds no rows.
    open(path("empty.txt"));
    EXPECT_EQ(status(), QStringLiteral("Added 0 domains"));
    EXPECT_EQ(m_model->rowCount(), 7);
}

TEST_F(DataFileFrameTest, FilesThatCannotBeReadShowWhatWentWrongAndChangeNothing)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    m_model->appendRow({QStringLiteral("keep.com")});
    // Both a missing path and a folder must end in exactly one information box, with the rows and
    // the status left as they were.
    const struct
    {
        const char *name;
        QString file;
    } cases[] = {{"missing file", path("missing.txt")}, {"a folder", path("folder")}};
    for (const auto &c : cases) {
        // The count taken first lets mid(before) skip the boxes raised by earlier cases.
        const qsizetype before = askedOf(UserPrompts::Kind::Information).size();
        open(c.file);
        const QList<UserPrompts::Asked> boxes = askedOf(UserPrompts::Kind::Information).mid(before);
        ASSERT_EQ(boxes.size(), 1) << c.name;
        EXPECT_TRUE(boxes[0].title.isEmpty()) << c.name;
        EXPECT_EQ(boxes[0].parent, m_frame.get());
        EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Something was not right "))) << c.name;
        EXPECT_TRUE(boxes[0].text.contains(c.file)) << boxes[0].text.toStdString();
        // The text has to be longer than the prefix plus the path plus a few separators, so some
        // reason follows the path.
        EXPECT_GT(boxes[0].text.size(), QStringLiteral("Something was not right ").size() + c.file.size() + 4);
        EXPECT_EQ(m_model->rowCount(), 1) << c.name;
        EXPECT_EQ(status(), QStringLiteral("before")) << c.name;
    }
}

// An endless source without line ends fails as a read failure once a line passes the
// bound, instead of taking all memory; the table keeps its rows.
TEST_F(DataFileFrameTest, AnEndlessSourceFailsTheOpenAndKeepsTheTable)
{
    // /dev/zero gives zero bytes forever and never a line end.
    if (!QFileInfo::exists(QStringLiteral("/dev/zero")))
        GTEST_SKIP() << "no /dev/zero";
    m_model->appendRow({QStringLiteral("keep.com")});
    open(QStringLiteral("/dev/zero"));
    const QList<UserPrompts::Asked> boxes = askedOf(UserPrompts::Kind::Information);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Something was not right Read error: /dev/zero ")))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("longer than"))) << boxes[0].text.toStdString();
    EXPECT_EQ(m_model->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QStringLiteral("keep.com"));
    EXPECT_EQ(status(), QStringLiteral("before"));
}

TEST_F(DataFileFrameTest, SaveWritesModelOrderEvenWhenTheViewIsSorted)
{
    // "1,234" comes out as "1 234" because a comma inside a cell is written as a blank, which
    // keeps every line at thirteen fields and twelve commas.
    m_model->appendRow({QStringLiteral("b.com"), QStringLiteral("1,234")});
    m_model->appendRow({QStringLiteral("a.com")});
    // An ascending sort would show a.com first. The file must still start with b.com.
    m_frame->view()->sortByColumn(0, Qt::AscendingOrder);
    save(path("out.txt"));
    EXPECT_EQ(TestSupport::readFile(path("out.txt")), QByteArray("b.com,1 234,,,,,,,,,,,\na.com,,,,,,,,,,,,\n"));
    EXPECT_EQ(status(), QStringLiteral("Data Saved successfully"));
    EXPECT_TRUE(askedOf(UserPrompts::Kind::Question).isEmpty()); // a new file: no question

    m_model->removeAllRows();
    // With no rows left, the save still creates the file, empty.
    save(path("empty.txt"));
    EXPECT_TRUE(QFile::exists(path("empty.txt")));
    EXPECT_EQ(TestSupport::readFile(path("empty.txt")), QByteArray());
}

TEST_F(DataFileFrameTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysYes)
{
    m_model->appendRow({QStringLiteral("new.com")});
    const struct
    {
        const char *name;
        std::optional<bool> answer;
        QByteArray content;
        QString status;
    } cases[] = {
        {"No", false, "old\n", QStringLiteral("before")},
        {"close box", std::nullopt, "old\n", QStringLiteral("before")},
        {"Yes", true, "new.com,,,,,,,,,,,,\n", QStringLiteral("Data Saved successfully")},
    };
    for (const auto &c : cases) {
        // The file and the status are reset for each case, so the three start alike and differ
        // only in their answer.
        FreshHome::writeFile(path("there.txt"), "old\n");
        m_frame->setStatusText(QStringLiteral("before"));
        const qsizetype before = askedOf(UserPrompts::Kind::Question).size();
        save(path("there.txt"), c.answer);
        const QList<UserPrompts::Asked> questions = askedOf(UserPrompts::Kind::Question).mid(before);
        ASSERT_EQ(questions.size(), 1) << c.name;
        EXPECT_EQ(questions[0].title, QStringLiteral("File Exist"));
        EXPECT_EQ(questions[0].text, QStringLiteral("File exist, do you want to overwrite ?"));
        EXPECT_EQ(questions[0].parent, m_frame.get());
        EXPECT_EQ(TestSupport::readFile(path("there.txt")), c.content) << c.name;
        EXPECT_EQ(status(), c.status) << c.name;
    }
}

TEST_F(DataFileFrameTest, CancellingEitherFileDialogChangesNothing)
{
    m_model->appendRow({QStringLiteral("a.com")});
    // Neither dialog gets a name. Two prompts are recorded, and no file appears in the folder.
    m_frame->openDataFile(); // no file name queued: cancelled
    m_frame->saveDataFile();
    EXPECT_EQ(m_model->rowCount(), 1);
    EXPECT_EQ(status(), QStringLiteral("before"));
    EXPECT_EQ(m_prompts.asked().size(), 2);
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(DataFileFrameTest, TheFileChooserStartsWhereTheLastOpenOrSaveEnded)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("sub"));
    FreshHome::writeFile(path("sub/list.txt"), "a.com\n");
    // The cancelled open leaves the start at home. The expected list is home, home, then the file
    // just opened, then the file just saved.
    m_frame->openDataFile(); // cancelled: the start stays
    open(path("sub/list.txt"));
    save(path("saved.txt"));
    m_frame->openDataFile();

    QStringList starts;
    for (const UserPrompts::Asked &a : m_prompts.asked()) {
        if (a.kind == UserPrompts::Kind::OpenFile || a.kind == UserPrompts::Kind::SaveFile)
            starts.append(a.text);
    }
    EXPECT_EQ(starts, (QStringList {QDir::homePath(), QDir::homePath(), path("sub/list.txt"), path("saved.txt")}));
}

// A save that fails part-way (the disk fills up; simulated by a file-size limit, which
// binds root too) keeps the earlier file, prints the failure and tells the user. The
// save past the limit runs in a child that starts and sets itself up as the program
// does; the window there must be left as the failure leaves it.
TEST_F(DataFileFrameTest, AFailedSaveKeepsTheEarlierFileAndShowsTheErrorBox)
{
    const QByteArray earlier = "earlier.com,Taken,,,,,,,,,,,\n";
    FreshHome::writeFile(path("keep.txt"), earlier);
    QList<QVariantList> rows;
    // At about 45 bytes a line, for example "domain-number-19999.com,Available" and eleven commas,
    // 20000 rows make around 900,000 bytes, far beyond the 64 KiB limit.
    for (int i = 0; i < 20000; ++i)
        rows.append({QStringLiteral("domain-number-%1.com").arg(i), QStringLiteral("Available")});
    m_model->appendRows(rows);

    CapturedErrors errors; // the child's error stream is the same
    const ForkedChild::Outcome child = ForkedChild::runAsTheProgramUnderFileSizeLimit(64 * 1024, [&] {
        // Answers yes to the overwrite question, so the save actually starts writing and fails
        // past the limit.
        save(path("keep.txt"), true);
        QByteArray report;
        for (const UserPrompts::Asked &box : askedOf(UserPrompts::Kind::Information)) {
            report += "box " + box.text.toUtf8() + (box.title.isEmpty() ? "" : " titled")
                + (box.parent == m_frame.get() ? "" : " elsewhere") + '\n';
        }
        // The report is built inside the child, since the prompts it recorded and the window it
        // changed stay in that process.
        return report + "status " + status().toUtf8() + " rows " + QByteArray::number(m_model->rowCount());
    });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.exited) << "the save ended the process by signal " << child.signal;
    // One untitled box in the frame whose text starts with a blank, the status still "before" and
    // all 20000 rows kept.
    EXPECT_EQ(child.report, "box  Error saving data !\nstatus before rows 20000");
    // Back in this process, a save into a missing folder fails as well. This save produces the one
    // box checked below, and the "no-such-folder" line that gets printed.
    save(path("no-such-folder/out.txt"));

    EXPECT_EQ(TestSupport::readFile(path("keep.txt")), earlier);
    // Hidden files are counted too: neither failed save may leave any file besides keep.txt.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("keep.txt")});
    const QList<UserPrompts::Asked> boxes = askedOf(UserPrompts::Kind::Information);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, QStringLiteral(" Error saving data !"));
    EXPECT_TRUE(boxes[0].title.isEmpty());
    EXPECT_EQ(boxes[0].parent, m_frame.get());
    EXPECT_EQ(status(), QStringLiteral("before"));
    const QString printed = errors.text();
    // The write failed, and the system said why.
    EXPECT_TRUE(
        printed.contains(QStringLiteral("Write error: ") + path("keep.txt") + QStringLiteral(" (File too large)")))
        << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("no-such-folder"))) << printed.toStdString();
}

// A million lines open in a few insert notifications and every row is in place.
TEST_F(DataFileFrameTest, AMillionLineFileOpensCompletely)
{
    constexpr int Lines = 1000000;
    {
        QFile file(path("big.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray chunk;
        for (int i = 0; i < Lines; ++i) {
            chunk += "d" + QByteArray::number(i) + ".com,Taken,Registrar Inc,2030-01-01,2001-01-01,ns1 ns2,-,LLL,"
                + QByteArray::number(i % 60) + ",123,45,6,7\n";
            // Writes in pieces of a little over 1 MiB instead of building the whole file, about 75
            // MB, in memory.
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    }
    QSignalSpy inserts(m_model, &QAbstractItemModel::rowsInserted);
    open(path("big.txt"));
    EXPECT_EQ(status(), QStringLiteral("Added 1000000 domains"));
    ASSERT_EQ(m_model->rowCount(), Lines);
    // A million rows in no more than 100 rowsInserted signals, so rows go in by blocks.
    EXPECT_LE(inserts.count(), 100);
    for (int row : {0, 1, 499999, Lines - 1}) {
        EXPECT_EQ(cell(row, 0), QStringLiteral("d%1.com").arg(row));
        EXPECT_EQ(cell(row, 8), QString::number(row % 60));
        EXPECT_EQ(cell(row, 12), QStringLiteral("7"));
    }
    // The view's model sees every row too, and sorting is still on after the open.
    EXPECT_EQ(m_frame->view()->model()->rowCount(), Lines);
    EXPECT_TRUE(m_frame->isSortingOn());
}

} // namespace
