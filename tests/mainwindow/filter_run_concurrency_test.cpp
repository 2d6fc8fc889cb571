#include "DomainFilterWorker.h"
#include "DomainTableModel.h"
#include "FIlterUpDialog.h"
#include "FrameTestSupport.h"
#include "ResultTexts.h"
#include "ScanFrameTest.h"
#include "StatusPane.h"
#include "WhoisChecker.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

// The filter run from the main window: dialog, background walk, completion step.

namespace {

struct Choice
{
    QStringList boxes; // texts of the "By Type" boxes to tick
    QString keywords;
    bool removeMode = false;
};

class FilterRunTest : public MainFrameTest
{
protected:
    FilterRunTest()
        : MainFrameTest(true)
    { }

    DomainTableModel &model() { return *m_frame->model(); }
    QString status() const { return m_frame->statusPane()->toPlainText(); }

    // Rows with a name and a mark: 1 marked, 0 unmarked, -1 no value.
    void addRows(const QList<QPair<QString, int>> &rows)
    {
        for (const auto &[name, mark] : rows) {
            const ResultTable::RowId id = model().appendRow({name});
            if (mark >= 0)
                model().setValueAt(mark == 1, model().indexOf(id), Column::Selected);
        }
    }

    void answerDialog(const Choice &choice)
    {
        m_prompts.answerDialog([choice](QDialog &shown) {
            auto &dialog = static_cast<FIlterUpDialog &>(shown);
            for (const QString &text : choice.boxes)
                dialog.typeBox(text)->click();
            dialog.keywordsArea()->setPlainText(choice.keywords);
            if (choice.removeMode)
                dialog.removeModeButton()->click();
            dialog.okButton()->click();
        });
    }

    // Runs the filter with the choice and waits for the completion step.
    void filter(const Choice &choice)
    {
        answerDialog(choice);
        m_frame->filterList();
        ASSERT_NE(m_frame->filterWorker(), nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_frame->filterWorker()->isRunning(); }, 10000));
    }

    // name:mark per row, the mark as "1", "0" or "" (no value).
    QStringList table()
    {
        QStringList rows;
        for (int i = 0; i < model().rowCount(); ++i) {
            const QVariant mark = model().valueAt(i, Column::Selected);
            rows << model().valueAt(i, Column::DomainName).toString() + u':'
                    + (mark.isValid() ? QString::number(mark.toBool() ? 1 : 0) : QString());
        }
        return rows;
    }
};

TEST_F(FilterRunTest, AnEmptyTableOnlyShowsTheMessage)
{
    answerDialog({{QStringLiteral("COM")}, {}, false});
    m_frame->filterList();
    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Information);
    EXPECT_EQ(asked[0].text, QStringLiteral("Please add some domain first into the table"));
    EXPECT_EQ(asked[0].parent, m_frame.get());
    EXPECT_EQ(m_prompts.pendingAnswers(), 1); // the dialog never opened
    EXPECT_EQ(m_frame->filterWorker(), nullptr);
}

TEST_F(FilterRunTest, CancelledDialogOrNoTldLeavesTheTableAlone)
{
    addRows({{QStringLiteral("a.com"), 1}, {QStringLiteral("b.net"), -1}});
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);

    m_prompts.answerDialog([](QDialog &shown) {
        static_cast<FIlterUpDialog &>(shown).typeBox(QStringLiteral("COM"))->click();
        static_cast<FIlterUpDialog &>(shown).cancelButton()->click();
    });
    m_frame->filterList();
    answerDialog({{QStringLiteral("LLL")}, {}, true}); // no TLD chosen
    m_frame->filterList();

    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Dialog);
    EXPECT_EQ(asked[0].title, QStringLiteral("Filter List"));
    EXPECT_EQ(asked[0].parent, m_frame.get());
    EXPECT_EQ(asked[2].kind, UserPrompts::Kind::Error);
    EXPECT_EQ(asked[2].title, QStringLiteral("Invalid input"));
    EXPECT_EQ(asked[2].text, QStringLiteral("At least 1 TLD must be selected"));
    EXPECT_EQ(m_frame->filterWorker(), nullptr);
    EXPECT_EQ(table(), (QStringList {QStringLiteral("a.com:1"), QStringLiteral("b.net:")}));
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), 0); // still sorted
    // The refused criteria were still taken over.
    EXPECT_TRUE(m_frame->filterCriteria().typeLLL);
    EXPECT_TRUE(m_frame->filterCriteria().removeMode);
}

struct RunCase
{
    std::string name;
    Choice choice;
    QList<QPair<QString, int>> rows;
    QStringList after;
};

void PrintTo(const RunCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRunCases : public FilterRunTest, public ::testing::WithParamInterface<RunCase>
{ };

TEST_P(FilterRunCases, LeavesTheTableAsExpected)
{
    const RunCase &c = GetParam();
    addRows(c.rows);
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);
    ASSERT_NO_FATAL_FAILURE(filter(c.choice));
    EXPECT_EQ(table(), c.after);
    EXPECT_EQ(status(), QStringLiteral("Finished filtering"));
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), -1); // model order
    EXPECT_FALSE(m_frame->filterWorker()->wasCancelled());
    EXPECT_FALSE(m_frame->filterWorker()->progress()->isVisible());
}

const QString kCom = QStringLiteral("COM");

INSTANTIATE_TEST_SUITE_P(Modes, FilterRunCases,
    ::testing::Values(RunCase {"SelectModeMarksAndUnmarks", {{kCom}, {}, false},
                          {{QStringLiteral("a.com"), -1}, {QStringLiteral("b.net"), 1}, {QStringLiteral("c.com"), 0}},
                          {QStringLiteral("a.com:1"), QStringLiteral("b.net:0"), QStringLiteral("c.com:1")}},
        RunCase {"RemoveModeKeepsMarksOfKeptRows", {{QStringLiteral("NET")}, {}, true},
            {{QStringLiteral("a.com"), 1}, {QStringLiteral("b.net"), 1}, {QStringLiteral("c.net"), -1}},
            {QStringLiteral("b.net:1"), QStringLiteral("c.net:")}},
        RunCase {"RemoveModeRemovesAdjacentRejectedRows", {{kCom, QStringLiteral("LLL")}, {}, true},
            {{QStringLiteral("abc.com"), 0}, {QStringLiteral("abcd.com"), 1}, {QStringLiteral("ab1.com"), 1},
                {QStringLiteral("x.b.com"), 1}, {QStringLiteral("xyz.com"), 1}, {QStringLiteral("noDot"), 1},
                {QStringLiteral("x"), 1}},
            {QStringLiteral("abc.com:0"), QStringLiteral("xyz.com:1")}},
        RunCase {"KeywordsInSelectMode", {{kCom}, QStringLiteral("ab"), false},
            {{QStringLiteral("xaby.com"), -1}, {QStringLiteral("xa-by.com"), 1}, {QStringLiteral("AB.com"), 1},
                {QStringLiteral("ab.net"), 1}},
            {QStringLiteral("xaby.com:1"), QStringLiteral("xa-by.com:0"), QStringLiteral("AB.com:0"),
                QStringLiteral("ab.net:0")}},
        RunCase {"KeywordsInRemoveModeUnmarkKeptRows", {{kCom}, QStringLiteral("ab\n"), true},
            {{QStringLiteral("ab.com"), 1}, {QStringLiteral("cd.com"), 1}, {QStringLiteral("abab.com"), -1}},
            {QStringLiteral("ab.com:0"), QStringLiteral("abab.com:0")}},
        RunCase {"OnlyLineBreaksRemoveEveryRow", {{kCom}, QStringLiteral("\n\n"), true},
            {{QStringLiteral("ab.com"), 1}, {QStringLiteral("cd.com"), 0}}, {}},
        RunCase {"EmptyKeywordBetweenFindsEveryName", {{kCom}, QStringLiteral("zz\n\nyy"), false},
            {{QStringLiteral("ab.com"), 0}, {QStringLiteral("cd.org"), 1}},
            {QStringLiteral("ab.com:1"), QStringLiteral("cd.org:0")}}),
    [](const auto &info) { return info.param.name; });

// Rows removed by the run never pass the highlight on to a row the user did not click;
// a highlighted row the run keeps stays highlighted. Rows rejected in a few runs and
// rows scattered over many runs are told to the view in different ways.
TEST_F(FilterRunTest, RemoveModeLeavesNoRowHighlightedThatTheUserDidNotClick)
{
    const struct
    {
        const char *name;
        int copies; // of the three rows a.com, b.net, c.com
        int clickedRow;
        QString highlighted; // empty: no row highlighted
    } cases[] = {{"highlighted row removed", 1, 0, {}}, {"highlighted row kept", 1, 1, QStringLiteral("b.net")},
        {"scattered, highlighted row removed", 40, 60, {}},
        {"scattered, highlighted row kept", 40, 61, QStringLiteral("b.net")}};
    for (const auto &c : cases) {
        model().removeAllRows();
        for (int i = 0; i < c.copies; ++i)
            addRows({{QStringLiteral("a.com"), 0}, {QStringLiteral("b.net"), 0}, {QStringLiteral("c.com"), 0}});
        m_frame->view()->selectRow(c.clickedRow);
        ASSERT_NO_FATAL_FAILURE(filter({{QStringLiteral("NET")}, {}, true}));
        EXPECT_EQ(table(), QStringList(c.copies, QStringLiteral("b.net:0"))) << c.name;
        EXPECT_EQ(m_frame->view()->verticalHeader()->count(), c.copies) << c.name;
        const int row = m_frame->highlightedModelRow();
        EXPECT_EQ(row < 0 ? QString() : model().valueAt(row, Column::DomainName).toString(), c.highlighted) << c.name;
        // The very row that was clicked, not another copy of it.
        if (!c.highlighted.isEmpty()) {
            EXPECT_EQ(row, c.clickedRow / 3) << c.name;
        }
    }
}

// A long run: the progress box opens, stays usable while the window is disabled, and
// its Cancel stops the walk before the next row.
TEST_F(FilterRunTest, CancelInTheProgressBoxStopsTheWalk)
{
    constexpr int kRows = 2000;
    QList<QVariantList> rows;
    for (int i = 0; i < kRows; ++i)
        rows.append(QVariantList {QStringLiteral("name%1.com").arg(i)});
    model().appendRows(rows);
    m_frame->selectAll();

    // Another thread reads the table for a while (as a save or a sort does): the walk
    // cannot write its first mark until that ends, so the start is slow and the
    // estimate is long.
    std::atomic<bool> readerIn {false};
    std::atomic<bool> release {false};
    std::thread reader([&] {
        std::as_const(model()).visitRows(0, 1, [&](const PackedCells &) {
            readerIn = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (!readerIn.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Every row is rejected and unmarked.
    answerDialog({{QStringLiteral("NET")}, {}, false});
    m_frame->filterList();
    EXPECT_FALSE(m_frame->isEnabled());
    // The pane shows its text as HTML, which folds the two blanks into one.
    EXPECT_EQ(status(), QStringLiteral("Processing ...  Please wait ...").simplified());
    EXPECT_FALSE(m_frame->isSortingOn());

    DomainFilterWorker *worker = m_frame->filterWorker();
    QProgressDialog *progress = worker->progress();
    const bool shown = TestSupport::waitUntil([&] { return progress->isVisible(); }, 5000);
    EXPECT_TRUE(shown);
    EXPECT_EQ(progress->labelText(), QStringLiteral("I'm working now, please wait..."));
    EXPECT_EQ(progress->maximum(), kRows);
    EXPECT_EQ(progress->parentWidget(), m_frame.get());
    EXPECT_TRUE(progress->isEnabled());
    EXPECT_FALSE(m_frame->isEnabled());
    EXPECT_TRUE(worker->isRunning());

    QPushButton *cancel = progress->findChild<QPushButton *>();
    EXPECT_NE(cancel, nullptr);
    if (cancel) {
        EXPECT_TRUE(cancel->isEnabled());
        cancel->click();
    }
    release = true;
    reader.join();
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !worker->isRunning(); }, 10000));

    EXPECT_TRUE(worker->wasCancelled());
    EXPECT_EQ(status(), QStringLiteral("Operation was interrupted"));
    EXPECT_TRUE(m_frame->isEnabled());
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_FALSE(progress->isVisible());
    // The row being judged when Cancel came was finished; the rest are untouched.
    ASSERT_EQ(worker->handledRows(), 1);
    ASSERT_EQ(model().rowCount(), kRows);
    EXPECT_FALSE(model().isMarked(0));
    for (int i = 1; i < kRows; ++i)
        EXPECT_TRUE(model().isMarked(i)) << i;
}

// ---- the table after a run, against a plain walk of the filter's steps ---------------

using Rows = QList<QPair<QString, int>>; // name and mark: 1 marked, 0 unmarked, -1 no value

bool tldChosen(const FilterCriteria &c, const QString &tld)
{
    const QList<QPair<QString, bool>> tlds {{QStringLiteral("com"), c.tldCom}, {QStringLiteral("net"), c.tldNet},
        {QStringLiteral("org"), c.tldOrg}, {QStringLiteral("us"), c.tldUs}, {QStringLiteral("info"), c.tldInfo},
        {QStringLiteral("biz"), c.tldBiz}, {QStringLiteral("cc"), c.tldCc}, {QStringLiteral("mobi"), c.tldMobi}};
    for (const auto &[name, chosen] : tlds) {
        if (chosen && name == tld)
            return true;
    }
    return false;
}

// The run's steps one row at a time, on a plain list, judging at most `most` rows.
Rows referenceWalk(Rows rows, const FilterCriteria &c, qsizetype most)
{
    // Every row is judged once, in order: the rows after the first `most` are never
    // reached, so the walk over the first ones alone gives the same table.
    if (most < rows.size())
        return referenceWalk(rows.first(most), c, most) + rows.mid(most);
    const QList<QPair<QString, bool>> patterns {{QStringLiteral("LLL"), c.typeLLL},
        {QStringLiteral("LLLL"), c.typeLLLL}, {QStringLiteral("LLLLL"), c.typeLLLLL},
        {QStringLiteral("L-L"), c.typeL_L}, {QStringLiteral("L-L-L"), c.typeL_L_L}, {QStringLiteral("NNN"), c.typeNNN},
        {QStringLiteral("NNNN"), c.typeNNNN}, {QStringLiteral("NNNNN"), c.typeNNNNN},
        {QStringLiteral("LL-L"), c.typeLL_L}, {QStringLiteral("L-LL"), c.typeL_LL}};
    qsizetype count = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (count == most)
            break;
        const QString domain = rows[i].first;
        ++count;
        const QString tld = WhoisChecker::getTld(domain);
        const QString pattern = WhoisChecker::getNamePattern(domain);
        const QString name = WhoisChecker::getName(domain);
        if (c.selectMode)
            rows[i].second = 1;
        bool keep = false;
        if (!c.keywords.isEmpty()) {
            rows[i].second = 0;
            QStringList keywords = c.keywords.split(u'\n');
            while (!keywords.isEmpty() && keywords.last().isEmpty())
                keywords.removeLast();
            bool found = false;
            for (const QString &keyword : keywords) {
                if (name.contains(keyword)) {
                    found = true;
                    if (c.selectMode)
                        rows[i].second = 1;
                }
            }
            keep = found && tldChosen(c, tld);
        } else {
            bool anyPattern = false;
            bool equalsOne = false;
            for (const auto &[text, chosen] : patterns) {
                anyPattern = anyPattern || chosen;
                equalsOne = equalsOne || (chosen && text == pattern);
            }
            if (c.lettersOnly && (pattern.contains(u'N') || pattern.contains(u'-')))
                keep = false;
            else if (c.numbersOnly && (pattern.contains(u'L') || pattern.contains(u'-')))
                keep = false;
            else if (anyPattern && !equalsOne)
                keep = false;
            else
                keep = tldChosen(c, tld);
        }
        if (!keep) {
            if (c.removeMode) {
                rows.removeAt(i);
                --i;
            } else {
                rows[i].second = 0;
            }
        }
    }
    return rows;
}

// Rows in stretches: some of names picked one by one, some of one kind all along (so
// that whole runs of rows are kept or rejected together); marks of every kind.
Rows generatedRows(int count, quint32 seed)
{
    std::mt19937 random(seed);
    const auto below = [&](int n) { return int(random() % quint32(n)); };
    const QStringList tlds {QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"), QStringLiteral("biz"),
        QStringLiteral("COM"), QStringLiteral("xyz")};
    const QString letters = QStringLiteral("ab1-");
    Rows rows;
    rows.reserve(count);
    while (rows.size() < count) {
        const int stretch = below(4) == 0 ? 50 + below(400) : 1 + below(12);
        const bool mixed = below(2) == 0;
        const QString stretchTld = tlds[below(int(tlds.size()))];
        for (int i = 0; i < stretch && rows.size() < count; ++i) {
            QString name;
            for (int length = below(6); length > 0; --length)
                name += letters[below(int(letters.size()))];
            const int shape = below(20);
            const QString tld = mixed ? tlds[below(int(tlds.size()))] : stretchTld;
            QString domain = name;
            if (shape == 1)
                domain = QStringLiteral("x.") + name + u'.' + tld; // the top-level domain is "name"
            else if (shape != 0)
                domain = name + u'.' + tld; // shape 0: no dot at all
            rows.append({domain, below(3) - 1});
        }
    }
    return rows;
}

QStringList shown(const Rows &rows)
{
    QStringList out;
    out.reserve(rows.size());
    for (const auto &[name, mark] : rows)
        out << name + u':' + (mark < 0 ? QString() : QString::number(mark));
    return out;
}

struct WalkCase
{
    std::string name;
    Choice choice;
    bool cancelled;
};

void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterRunWalk : public FilterRunTest, public ::testing::WithParamInterface<WalkCase>
{ };

// Every row removed, marked, unmarked or left alone exactly as the walk one row at a
// time gives; cancelled part-way, the rows judged so far as the walk over that many
// rows gives and the rest untouched.
TEST_P(FilterRunWalk, TableMatchesTheWalkRowByRow)
{
    const WalkCase &c = GetParam();
    // A cancelled run needs enough rows to still be going when Cancel comes.
    const Rows rows = generatedRows(c.cancelled ? 150000 : 4000, 20261213);
    QList<QVariantList> values;
    values.reserve(rows.size());
    for (const auto &[name, mark] : rows)
        values.append(mark < 0 ? QVariantList {name}
                               : QVariantList {name, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, mark == 1});
    model().appendRows(values);
    values.clear();
    ASSERT_EQ(table(), shown(rows));
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);

    answerDialog(c.choice);
    m_frame->filterList();
    DomainFilterWorker *worker = m_frame->filterWorker();
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->progress()->maximum(), rows.size());
    if (c.cancelled) {
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return worker->handledRows() >= 3000 || !worker->isRunning(); }, 30000));
        QPushButton *cancel = worker->progress()->findChild<QPushButton *>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !worker->isRunning(); }, 60000));

    const int handled = worker->handledRows();
    if (c.cancelled) {
        ASSERT_LT(handled, rows.size()) << "the run ended before Cancel came";
        EXPECT_GT(handled, 0);
        EXPECT_EQ(status(), QStringLiteral("Operation was interrupted"));
    } else {
        EXPECT_EQ(handled, rows.size());
        EXPECT_EQ(status(), QStringLiteral("Finished filtering"));
    }
    const Rows expected = referenceWalk(rows, m_frame->filterCriteria(), handled);
    EXPECT_EQ(expected.size() < rows.size(), c.choice.removeMode); // the case removes rows
    const QStringList actual = table();
    const QStringList wanted = shown(expected);
    EXPECT_EQ(actual.size(), wanted.size());
    const auto [mismatch, _] = std::mismatch(actual.begin(), actual.end(), wanted.begin(), wanted.end());
    EXPECT_TRUE(mismatch == actual.end())
        << "first difference at row " << (mismatch - actual.begin()) << ": " << mismatch->toStdString()
        << " instead of " << wanted.value(mismatch - actual.begin()).toStdString();
    // The view was told of every removal.
    EXPECT_EQ(m_frame->view()->model()->rowCount(), expected.size());
    EXPECT_EQ(m_frame->view()->verticalHeader()->count(), expected.size());
    EXPECT_TRUE(m_frame->isSortingOn());
    EXPECT_EQ(m_frame->view()->horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_TRUE(m_frame->isEnabled());
}

const QStringList kTypeBoxes {QStringLiteral("COM"), QStringLiteral("NET"), QStringLiteral("LLL"),
    QStringLiteral("L-L"), QStringLiteral("LL-L"), QStringLiteral("NNN")};
const QString kKeywords = QStringLiteral("ab\n\n1-\nb1\n\n");
const QStringList kKeywordBoxes {QStringLiteral("COM"), QStringLiteral("ORG")};

INSTANTIATE_TEST_SUITE_P(ModesAndTests, FilterRunWalk,
    ::testing::Values(WalkCase {"SelectType", {kTypeBoxes, {}, false}, false},
        WalkCase {"SelectKeywords", {kKeywordBoxes, QStringLiteral("ab\n1-\nb1"), false}, false},
        WalkCase {"SelectEmptyKeyword", {kKeywordBoxes, kKeywords, false}, false},
        WalkCase {"RemoveType", {kTypeBoxes, {}, true}, false},
        WalkCase {"RemoveLettersOnly", {{QStringLiteral("Letters Only"), QStringLiteral("NET")}, {}, true}, false},
        WalkCase {"RemoveKeywords", {kKeywordBoxes, QStringLiteral("ab\n1-\nb1"), true}, false},
        WalkCase {"SelectTypeCancelled", {kTypeBoxes, {}, false}, true},
        WalkCase {"SelectKeywordsCancelled", {kKeywordBoxes, QStringLiteral("ab\n1-\nb1"), false}, true},
        WalkCase {"RemoveTypeCancelled", {kTypeBoxes, {}, true}, true},
        WalkCase {"RemoveKeywordsCancelled", {kKeywordBoxes, QStringLiteral("ab\n1-\nb1"), true}, true}),
    [](const auto &info) { return info.param.name; });

// A big table whose rejected half lies scattered and in long runs is filtered in Remove
// Mode in about the time of a walk, not one view update per removed row.
TEST_F(FilterRunTest, RemoveModeOnABigTableEndsInWalkTime)
{
    constexpr int kRows = 200000;
    QList<QVariantList> values;
    values.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // Rows 100000 to 149999 all rejected, the rest every other row.
        const bool rejected = (i >= 100000 && i < 150000) || (i < 100000 ? i % 2 == 1 : i % 2 == 0 && i >= 150000);
        values.append(QVariantList {QStringLiteral("n%1.").arg(i) + QLatin1StringView(rejected ? "net" : "com")});
    }
    model().appendRows(values);
    values.clear();
    answerDialog({{QStringLiteral("COM")}, {}, true});
    m_frame->filterList();
    DomainFilterWorker *worker = m_frame->filterWorker();
    ASSERT_NE(worker, nullptr);
    // A generous bound: one removal per row takes many minutes here.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !worker->isRunning(); }, 60000));
    EXPECT_EQ(status(), QStringLiteral("Finished filtering"));
    ASSERT_EQ(model().rowCount(), 75000);
    for (int i = 0; i < model().rowCount(); ++i) {
        if (!model().valueAt(i, Column::DomainName).toString().endsWith(QStringLiteral(".com")))
            FAIL() << "row " << i << " should have been removed";
    }
    EXPECT_EQ(m_frame->view()->verticalHeader()->count(), 75000);
}

// Closing the window while a run still goes stops it cleanly.
TEST_F(FilterRunTest, DestroyingTheWindowDuringARunStopsIt)
{
    QList<QVariantList> rows;
    for (int i = 0; i < 300; ++i)
        rows.append(QVariantList {QStringLiteral("name%1.com").arg(i)});
    model().appendRows(rows);
    answerDialog({{QStringLiteral("NET")}, {}, true});
    m_frame->filterList();
    ASSERT_TRUE(m_frame->filterWorker()->isRunning());
    m_frame.reset();
    SUCCEED();
}

// ---- a scan going on while the filter runs ------------------------------------------

using FilterDuringScanTest = ScanFrameTest;

// The scan's checks go on writing into their own rows while the filter removes others
// in batches: the filter's outcome is exact, and every row holds either nothing from the
// scan or its own name's results, never those of a row that was removed or moved.
TEST_F(FilterDuringScanTest, ChecksKeepWritingIntoTheirOwnRows)
{
    constexpr int kRows = 300;
    QList<QVariantList> rows;
    QStringList kept;
    for (int i = 0; i < kRows; ++i) {
        // Every third row and a long run in the middle are rejected.
        const bool rejected = i % 3 == 0 || (i >= 100 && i < 170);
        const QString name = QStringLiteral("scan%1.").arg(i) + QLatin1StringView(rejected ? "net" : "com");
        rows.append(QVariantList {name});
        if (!rejected)
            kept << name;
    }
    m_frame->model()->appendRows(rows);
    m_frame->selectAll();
    m_registry.setDelay(2); // the scan lasts well beyond the filter's start
    m_frame->updateSelected();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_registry.queryCount() > 0; }, 10000));

    m_prompts.answerDialog([](QDialog &shown) {
        auto &dialog = static_cast<FIlterUpDialog &>(shown);
        dialog.typeBox(QStringLiteral("COM"))->click();
        dialog.removeModeButton()->click();
        dialog.okButton()->click();
    });
    m_frame->filterList();
    DomainFilterWorker *worker = m_frame->filterWorker();
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !worker->isRunning(); }, 30000));
    EXPECT_GT(ScanThread::liveThreads() + DomainCheckTask::liveThreads(), 0) << "the scan ended before the filter";
    ASSERT_TRUE(ScanTestSupport::waitForAllScans(60000));
    QApplication::processEvents();

    const DomainTableModel &model = *m_frame->model();
    QStringList names;
    for (int i = 0; i < model.rowCount(); ++i)
        names << model.valueAt(i, Column::DomainName).toString();
    EXPECT_EQ(names, kept);
    int checked = 0;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QVariant registrar = model.valueAt(i, Column::Registrar);
        if (!registrar.isValid())
            continue;
        ++checked;
        const QStringList expected = ScanTestSupport::expectedRegistryCells(names[i]);
        EXPECT_EQ(registrar.toString(), expected[0]) << names[i].toStdString();
        EXPECT_EQ(model.valueAt(i, Column::Availability).toString(), expected[1]) << names[i].toStdString();
    }
    EXPECT_GT(checked, 0);
    EXPECT_EQ(m_frame->view()->model()->rowCount(), kept.size());
    EXPECT_TRUE(m_frame->isEnabled());
}

} // namespace
