/*
 * Tests for PreferencesDialog, which is built from a ProgramState and a QTableView. It shows the
 * five scan switches, the thread limit and one box per table column, checked when that column's
 * width is not zero. The dialog reports the user's choices only through public fields (cancelled,
 * the five flags, columnShown, threadLimit) once Save is pressed, and it never writes to the state
 * itself. The fixture sets every column to 100 wide, turns all scan switches on and sets
 * maxThreads to 4. Each call to open() builds a new dialog from the current state and discards the
 * previous one.
 */
#include "DomainTableModel.h"
#include "PreferencesDialog.h"
#include "ProgramState.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A results table with every column 100 wide, and the values at their stored defaults.
class PreferencesDialogTest : public ::testing::Test
{
protected:
    PreferencesDialogTest()
    {
        // The model is set before the widths, because setColumnWidth only affects columns that the
        // model provides.
        m_table.setModel(&m_model);
        for (int c = 0; c < m_model.columnCount(); ++c)
            m_table.setColumnWidth(c, 100);
        for (std::atomic<bool> *on : scanSwitches())
            *on = true;
        m_state.maxThreads = 4;
    }

    // The same order as scanBoxes() and scanFlags(): Alexa rank, Alexa links, Google page rank,
    // Google links, Yahoo links. Tests can therefore compare them index by index.
    std::array<std::atomic<bool> *, 5> scanSwitches()
    {
        return {&m_state.scanAlexaRank, &m_state.scanAlexaBl, &m_state.scanGooglePr, &m_state.scanGoogleBl,
            &m_state.scanYahooBl};
    }

    PreferencesDialog &open()
    {
        // The previous dialog is destroyed when the pointer is replaced. The returned reference
        // stays valid only until the next call to open().
        m_dialog = std::make_unique<PreferencesDialog>(&m_parent, false, m_state, m_table);
        return *m_dialog;
    }

    std::array<bool, 5> scanFlags() const
    {
        return {m_dialog->alexaRankFlag, m_dialog->alexaBlFlag, m_dialog->googlePrFlag, m_dialog->googleBlFlag,
            m_dialog->yahooBlFlag};
    }

    // Members are destroyed in reverse order, so m_dialog goes first while the table and state it
    // was built from still exist.
    QWidget m_parent;
    DomainTableModel m_model;
    QTableView m_table;
    ProgramState m_state;
    std::unique_ptr<PreferencesDialog> m_dialog;
};

TEST_F(PreferencesDialogTest, BuildsTwoTabsWithTheirBoxesSpinnerAndEqualButtons)
{
    PreferencesDialog &d = open();
    EXPECT_TRUE(d.isModal()); // whatever the flag said
    EXPECT_TRUE(d.windowTitle().isEmpty());
    EXPECT_EQ(d.parentWidget(), &m_parent);
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    ASSERT_EQ(d.tabs()->count(), 2);
    EXPECT_EQ(d.tabs()->tabText(0), QStringLiteral("Scan Settings"));
    EXPECT_EQ(d.tabs()->tabText(1), QStringLiteral("Columns View"));
    EXPECT_EQ(d.tabs()->currentIndex(), 0);
    EXPECT_GE(d.tabs()->width(), 446);
    EXPECT_GE(d.tabs()->height(), 329);

    const QStringList scanTexts {
        u"Alexa Rank"_qs, u"Alexa Links"_qs, u"Google Page Rank"_qs, u"Google Back Links"_qs, u"Yahoo Back Links"_qs};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.scanBoxes()[size_t(i)]->text(), scanTexts[i]);
    EXPECT_NE(d.tabs()->widget(0)->findChild<QLabel *>(), nullptr);
    EXPECT_EQ(d.tabs()->widget(0)->findChild<QLabel *>()->text(),
        QStringLiteral("Maximum threads for scanning (default : 4) :"));
    EXPECT_EQ(d.threadSpinner()->width(), 42);
    EXPECT_EQ(d.threadSpinner()->minimum(), 1);
    // The maximum is the largest int, so in effect the spinner has no upper bound.
    EXPECT_EQ(d.threadSpinner()->maximum(), std::numeric_limits<int>::max());
    EXPECT_EQ(d.threadSpinner()->singleStep(), 1);

    EXPECT_EQ(d.tabs()->widget(1)->findChild<QLabel *>()->text(), QStringLiteral("Show / Hide Columns"));
    const QStringList columnTexts {u"Domain Name"_qs, u"Availability"_qs, u"Registrar"_qs, u"Expiration"_qs,
        u"Creation"_qs, u"Name Servers"_qs, u"Page Rank"_qs, u"Type"_qs, u"Length"_qs, u"Alexa Rank"_qs, u"Alexa BL"_qs,
        u"Yahoo BL"_qs, u"Google BL"_qs};
    auto *grid = d.tabs()->widget(1)->findChild<QGridLayout *>();
    ASSERT_NE(grid, nullptr);
    // Worked example: i = 9 ("Alexa Rank") must sit at row 1, column 1. Indexes 0 to 7 fill column
    // 0, and 8 to 12 sit in column 1 beside rows 0 to 4.
    for (int i = 0; i < 13; ++i) {
        QCheckBox *box = d.columnBoxes()[size_t(i)];
        EXPECT_EQ(box->text(), columnTexts[i]);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rowSpan, &columnSpan);
        // Eight down the left, the last five beside the first five.
        EXPECT_EQ(row, i < 8 ? i : i - 8) << box->text().toStdString();
        EXPECT_EQ(column, i < 8 ? 0 : 1) << box->text().toStdString();
    }

    EXPECT_EQ(d.saveButton()->text(), QStringLiteral("&Save"));
    EXPECT_EQ(d.cancelButton()->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(d.saveButton()->width(), d.cancelButton()->width());
    EXPECT_TRUE(d.cancelled);
}

TEST_F(PreferencesDialogTest, ShowsTheCurrentValuesAndColumnWidths)
{
    {
        SCOPED_TRACE("defaults");
        PreferencesDialog &d = open();
        for (QCheckBox *box : d.scanBoxes())
            EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
        for (QCheckBox *box : d.columnBoxes())
            EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
        EXPECT_EQ(d.threadSpinner()->value(), 4);
    }
    // Each box alone on or off catches a box wired to another switch or column.
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        for (int s = 0; s < 5; ++s)
            *scanSwitches()[size_t(s)] = (s == i % 5);
        for (int c = 0; c < 13; ++c)
            m_table.setColumnWidth(c, c == i ? 0 : 100 + c);
        m_state.maxThreads = 10 + i;
        PreferencesDialog &d = open();
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(d.scanBoxes()[size_t(s)]->isChecked(), s == i % 5) << s;
        for (int c = 0; c < 13; ++c)
            EXPECT_EQ(d.columnBoxes()[size_t(c)]->isChecked(), c != i) << c;
        EXPECT_EQ(d.threadSpinner()->value(), 10 + i);
    }
}

// Stored values of 0 and -3 both show as 1, the spinner's minimum.
TEST_F(PreferencesDialogTest, ALimitBelowOneFromTheStoreShowsAsOne)
{
    for (int stored : {0, -3}) {
        m_state.maxThreads = stored;
        EXPECT_EQ(open().threadSpinner()->value(), 1) << stored;
    }
}

TEST_F(PreferencesDialogTest, SaveReportsEveryControlItsOwnField)
{
    // For i below 5 a scan box and a column box are each toggled off. From i = 5 on, only a column
    // box changes, so all five flags stay true.
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        PreferencesDialog &d = open();
        if (i < 5)
            d.scanBoxes()[size_t(i)]->click();
        d.columnBoxes()[size_t(i)]->click();
        d.threadSpinner()->setValue(20 + i);
        d.saveButton()->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(d.cancelled);
        const std::array<bool, 5> flags = scanFlags();
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ(flags[size_t(s)], s != i) << s;
        for (int c = 0; c < 13; ++c)
            EXPECT_EQ(d.columnShown[size_t(c)], c != i) << c;
        EXPECT_EQ(d.threadLimit, 20 + i);
        // The dialog only reports; the caller applies.
        EXPECT_TRUE(m_state.scanAlexaRank.load());
        EXPECT_EQ(m_state.maxThreads.load(), 4);
    }
}

TEST_F(PreferencesDialogTest, CancelAndCloseBoxLeaveCancelledSet)
{
    for (bool useCloseBox : {false, true}) {
        SCOPED_TRACE(useCloseBox);
        PreferencesDialog &d = open();
        d.show();
        // Every control is changed before closing, so the test confirms that changes alone do not
        // clear cancelled.
        for (QCheckBox *box : d.scanBoxes())
            box->click();
        d.columnBoxes()[0]->click();
        d.threadSpinner()->setValue(9);
        if (useCloseBox)
            d.close();
        else
            d.cancelButton()->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(d.cancelled);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
}

// Typed text and the value the spinner must settle on.
struct SpinnerCase
{
    const char *name;
    QString typed; // typed over the whole text, then Enter; refused keys are dropped
    int expected;
};

void PrintTo(const SpinnerCase &c, std::ostream *os)
{
    *os << c.name;
}

class PreferencesSpinner : public PreferencesDialogTest, public ::testing::WithParamInterface<SpinnerCase>
{ };

TEST_P(PreferencesSpinner, TakesOnlyWholeNumbersFromOne)
{
    PreferencesDialog &d = open();
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QSpinBox *spinner = d.threadSpinner();
    // selectAll makes the first accepted key replace the whole current value of 4.
    spinner->setFocus();
    spinner->selectAll();
    QTest::keyClicks(spinner, GetParam().typed);
    QTest::keyClick(spinner, Qt::Key_Return);
    // Leaving the field settles whatever was typed.
    d.saveButton()->setFocus();
    EXPECT_EQ(spinner->value(), GetParam().expected);
    d.saveButton()->click();
    EXPECT_EQ(d.threadLimit, GetParam().expected);
}

// Worked examples: "-2" has the minus refused, leaving 2. "7.5" has the point refused, leaving 75.
// "0" is below the minimum and "ab" is refused entirely, so both keep the earlier value of 4.
INSTANTIATE_TEST_SUITE_P(Typed, PreferencesSpinner,
    ::testing::Values(SpinnerCase {"Forty", u"40"_qs, 40}, SpinnerCase {"One", u"1"_qs, 1},
        SpinnerCase {"ZeroKeepsLast", u"0"_qs, 4}, SpinnerCase {"MinusSignRefused", u"-2"_qs, 2},
        SpinnerCase {"LettersKeepLast", u"ab"_qs, 4}, SpinnerCase {"DecimalPointRefused", u"7.5"_qs, 75}),
    [](const ::testing::TestParamInfo<SpinnerCase> &info) { return std::string(info.param.name); });

TEST_F(PreferencesDialogTest, SpinnerDoesNotStepBelowOne)
{
    m_state.maxThreads = 2;
    PreferencesDialog &d = open();
    // Three steps down from 2 stop at the minimum of 1, and one step up then gives 2.
    d.threadSpinner()->stepDown();
    d.threadSpinner()->stepDown();
    d.threadSpinner()->stepDown();
    EXPECT_EQ(d.threadSpinner()->value(), 1);
    d.threadSpinner()->stepUp();
    EXPECT_EQ(d.threadSpinner()->value(), 2);
}

} // namespace
