/*
 * Tests two things: the text report box on its own, and the main window's statistics action that
 * shows its counts in that box. The first fixture shows a sized parent, opens the box over it and
 * waits until the box is the active window, so that key and mouse input reach it. The second
 * fixture fills the frame's model with rows and scripts an answer for the box before it calls
 * showStatistics. That answer reads the report text and clicks Ok. The test then compares the text
 * with expectedReport, whose total is always the number of rows added.
 */
#include "../mainwindow/FrameTestSupport.h"
#include "DomainTableModel.h"
#include "ResultTexts.h"
#include "TextReportDialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// ---- The text report box itself ------------------------------------------------------

class TextReportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(900, 600);
        m_parent.show();
        m_dialog = new TextReportDialog(&m_parent, false);
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
    }
    // Deleting here, before the fixture's members are destroyed, takes the box out of m_parent's
    // children, so the parent does not delete it a second time.
    void TearDown() override { delete m_dialog; }

    QWidget m_parent;
    TextReportDialog *m_dialog = nullptr;
};

TEST_F(TextReportDialogTest, BuildsAnUntitledModalBoxWithAnEditableAreaAndOneOkButton)
{
    EXPECT_TRUE(m_dialog->isModal()); // whatever the flag said
    EXPECT_EQ(m_dialog->parentWidget(), &m_parent);
    EXPECT_TRUE(m_dialog->windowTitle().isEmpty());
    // The ampersand makes O the mnemonic, which is where the Alt+O shortcut checked next comes
    // from.
    EXPECT_EQ(m_dialog->okButton()->text(), QStringLiteral("  &Ok  "));
    EXPECT_EQ(m_dialog->okButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    // The report area is its own scroll area, so both accessors return one object.
    EXPECT_EQ(m_dialog->reportScroll(), m_dialog->reportArea());
    EXPECT_FALSE(m_dialog->reportArea()->isReadOnly());

    m_dialog->setText(QStringLiteral("first\nreport"));
    m_dialog->setText(QStringLiteral("second"));
    EXPECT_EQ(m_dialog->reportArea()->toPlainText(), QStringLiteral("second")); // replaced, not added

    // Typing changes only the area; Enter breaks the line instead of closing the box.
    m_dialog->reportArea()->setFocus();
    // A Return typed into the area must add a line break and must not trigger the default Ok
    // button, hence the visibility check after it.
    QTest::keyClicks(m_dialog->reportArea(), QStringLiteral("x"));
    QTest::keyClick(m_dialog->reportArea(), Qt::Key_Return);
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(TextReportDialogTest, PlacesTheButtonBelowTheAreaAndGrowsOnlyInWidth)
{
    const QRect area = m_dialog->reportArea()->geometry();
    const QRect ok = m_dialog->okButton()->geometry();
    // QRect::bottom() is inclusive, so ok.top() - area.bottom() - 1 is the gap in pixels. An area
    // from y=10 with height 230 has bottom 239, and a button at y=259 leaves a gap of exactly 19.
    EXPECT_GE(area.width(), 376);
    EXPECT_EQ(area.height(), 230);
    EXPECT_EQ(ok.left() - area.left(), 163);
    EXPECT_GE(ok.top() - area.bottom() - 1, 19);

    const QPoint dialogCentre = m_dialog->frameGeometry().center();
    const QPoint parentCentre = m_parent.frameGeometry().center();
    // Allows up to 40 pixels of combined horizontal and vertical offset between the two centres.
    EXPECT_LE((dialogCentre - parentCentre).manhattanLength(), 40);

    // Resizable: wider widens the area; taller keeps its height, and area and button
    // stay where they were at the top, the extra room going below them.
    const QSize start = m_dialog->size();
    m_dialog->resize(start.width() + 150, start.height() + 80);
    // Lets the pending resize and layout events run before geometries are read.
    QTest::qWait(1);
    EXPECT_EQ(m_dialog->size(), QSize(start.width() + 150, start.height() + 80));
    EXPECT_EQ(m_dialog->reportArea()->width(), area.width() + 150);
    EXPECT_EQ(m_dialog->reportArea()->height(), 230);
    EXPECT_EQ(m_dialog->reportArea()->geometry().topLeft(), area.topLeft());
    EXPECT_EQ(m_dialog->okButton()->geometry().topLeft(), ok.topLeft());
}

// One way of closing the box; name labels the parameterised test through PrintTo and the name
// generator below.
struct CloseCase
{
    const char *name;
    std::function<void(TextReportDialog &)> close;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class TextReportCloseTest : public TextReportDialogTest, public ::testing::WithParamInterface<CloseCase>
{ };

TEST_P(TextReportCloseTest, ClosesTheBox)
{
    GetParam().close(*m_dialog);
    // Closing may go through queued events, so this polls for up to 3000 ms instead of checking at
    // once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_dialog->isVisible(); }, 3000));
}

INSTANTIATE_TEST_SUITE_P(Ways, TextReportCloseTest,
    ::testing::Values(
        CloseCase {"OkClick", [](TextReportDialog &d) { QTest::mouseClick(d.okButton(), Qt::LeftButton); }},
        CloseCase {"Mnemonic", [](TextReportDialog &d) { QTest::keyClick(&d, Qt::Key_O, Qt::AltModifier); }},
        CloseCase {"CloseBox", [](TextReportDialog &d) { d.close(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The statistics action of the main window ----------------------------------------

// Availability cell of a row; nullopt adds the row with its domain name only.
using Cell = std::optional<QString>;

// Expected counts per group for a table whose availability cells are given in order; the total
// comes from the list's size.
struct StatisticsCase
{
    const char *name;
    QList<Cell> availability;
    int available;
    int registered;
    int other;
};

void PrintTo(const StatisticsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Each arg() fills the lowest remaining marker, so expectedReport(1, 1, 3, 5) yields "Available
// domain(s) : 1", then 1, then 3, the 42-dash line, a blank line and "Total domains : 5".
QString expectedReport(int available, int registered, int other, int total)
{
    return QStringLiteral("Available domain(s) : %1\nRegistered domain(s) : %2\nUnknown / not scanned : %3\n"
                          "------------------------------------------\n\nTotal domains : %4")
        .arg(available)
        .arg(registered)
        .arg(other)
        .arg(total);
}

class StatisticsActionTest : public MainFrameTest
{
protected:
    StatisticsActionTest()
        : MainFrameTest(false)
    { }

    // Builds one row per cell, named name0.com, name1.com and so on. A nullopt cell gives a
    // one-column row, so {"Available", nullopt} adds [name0.com, Available] and [name1.com]. n
    // starts at zero on each call, so a second call repeats names.
    void addRows(const QList<Cell> &cells)
    {
        QList<QVariantList> rows;
        int n = 0;
        for (const Cell &cell : cells) {
            QVariantList row {QStringLiteral("name%1.com").arg(n++)};
            if (cell)
                row.append(*cell);
            rows.append(row);
        }
        m_frame->model()->appendRows(rows);
    }

    // Runs the action; the scripted box records what it showed and is closed by Ok.
    QString runStatistics()
    {
        QString shown;
        // The box runs modally inside showStatistics, so the answer must be registered first. It
        // checks modality and parent, copies the text and clicks Ok to end the modal run,
        // returning early if the dialog is of another type.
        m_prompts.answerDialog([&](QDialog &dialog) {
            auto *report = qobject_cast<TextReportDialog *>(&dialog);
            EXPECT_NE(report, nullptr);
            if (!report)
                return;
            EXPECT_TRUE(report->isModal());
            EXPECT_EQ(report->parentWidget(), m_frame.get());
            shown = report->reportArea()->toPlainText();
            report->okButton()->click();
        });
        m_frame->showStatistics();
        // No answer left over means the scripted box was actually shown and answered.
        EXPECT_EQ(m_prompts.pendingAnswers(), 0);
        const auto asked = m_prompts.asked();
        EXPECT_FALSE(asked.isEmpty());
        if (!asked.isEmpty()) {
            EXPECT_EQ(asked.last().kind, UserPrompts::Kind::Dialog);
            EXPECT_EQ(asked.last().title, QStringLiteral("Scan results statistics"));
        }
        return shown;
    }
};

class StatisticsCountTest : public StatisticsActionTest, public ::testing::WithParamInterface<StatisticsCase>
{ };

TEST_P(StatisticsCountTest, CountsEachRowInExactlyOneGroup)
{
    const StatisticsCase &c = GetParam();
    addRows(c.availability);
    EXPECT_EQ(runStatistics(), expectedReport(c.available, c.registered, c.other, int(c.availability.size())));
}

// Mixed: "Available" and "Taken" count once each, while "Unknown TLD", "?" and the missing cell go
// to the third group, 1+1+3=5. OnlyExactTextsCount: case or blank variants, "Checking..." and an
// empty string all fall in the third group.
INSTANTIATE_TEST_SUITE_P(Tables, StatisticsCountTest,
    ::testing::Values(StatisticsCase {"Empty", {}, 0, 0, 0},
        StatisticsCase {"Mixed",
            {QStringLiteral("Available"), QStringLiteral("Taken"), QStringLiteral("Unknown TLD"), QStringLiteral("?"),
                std::nullopt},
            1, 1, 3},
        StatisticsCase {"OnlyExactTextsCount",
            {QStringLiteral("taken"), QStringLiteral("AVAILABLE"), QStringLiteral("Taken "),
                QStringLiteral(" Available"), QStringLiteral("Checking..."), QString()},
            0, 0, 6},
        StatisticsCase {"Repeats",
            {QStringLiteral("Taken"), QStringLiteral("Taken"), QStringLiteral("Available"), QStringLiteral("Taken"),
                QStringLiteral("Error!")},
            1, 3, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatisticsActionTest, ReportEndsWithTheTotalAndIsTakenAfreshEachTime)
{
    addRows({QStringLiteral("Available")});
    const QString first = runStatistics();
    EXPECT_TRUE(first.endsWith(QStringLiteral("Total domains : 1")));
    // Six lines: three counts, the dashes, the blank line and the total.
    const QStringList lines = first.split(u'\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[3], QString(42, u'-'));
    EXPECT_TRUE(lines[4].isEmpty());

    // A later use counts the table as it is then.
    m_frame->model()->setValueAt(QStringLiteral("Taken"), 0, Column::Availability);
    addRows({std::nullopt});
    EXPECT_EQ(runStatistics(), expectedReport(0, 1, 1, 2));
}

} // namespace
