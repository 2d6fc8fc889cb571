/*
 * Tests for FIlterUpDialog that drive its boxes, radio buttons and keyword field with real mouse
 * and key events, then check its layout and the FilterCriteria it leaves in its public criteria
 * member. Each fixture test gets a new dialog, shown and made active over a shown parent window;
 * some tests build a local dialog of their own instead. All mouse clicks go through userClick,
 * which spaces clicks apart in time and aims at a box's indicator. The criteria start out
 * cancelled and are filled in only by Ok, while every way of closing without Ok must leave them
 * cancelled. The rules checked include pattern boxes and character-class boxes clearing each
 * other, the TLD boxes on the two tabs mirroring each other, and keywords being copied exactly as
 * typed.
 */
#include "FIlterUpDialog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// A user's click. Clicks that follow each other closely on one spot would make a
// double click (which toggles twice), so each comes one double-click interval later.
// A box takes clicks on its indicator and text only, so the click goes near its left end.
QPoint clickSpot(QWidget *widget)
{
    // For a 20-pixel-high box the spot is (6, 10), which lands on the indicator at the left edge.
    // Any other widget is clicked at the centre of its rect.
    return qobject_cast<QCheckBox *>(widget) ? QPoint(6, widget->height() / 2) : widget->rect().center();
}

void userClick(QWidget *widget)
{
    // The last argument is a delay applied before the event. Setting it to the double-click
    // interval plus 1 ms makes two clicks on the same box arrive as two single clicks, so each one
    // toggles the box once.
    QTest::mouseClick(widget, Qt::LeftButton, {}, clickSpot(widget), QApplication::doubleClickInterval() + 1);
}

// The texts of the ten pattern boxes on the By Type tab, each looked up through typeBox.
const QStringList kPatterns = {QStringLiteral("LLL"), QStringLiteral("LLLL"), QStringLiteral("LLLLL"),
    QStringLiteral("L-L"), QStringLiteral("L-L-L"), QStringLiteral("NNN"), QStringLiteral("NNNN"),
    QStringLiteral("NNNNN"), QStringLiteral("LL-L"), QStringLiteral("L-LL")};
// The eight TLD texts. Each has a box on the type tab and a box on the keywords tab, so box() and
// keywordTldBox() both accept these texts.
const QStringList kTlds = {QStringLiteral("COM"), QStringLiteral("NET"), QStringLiteral("ORG"), QStringLiteral("INFO"),
    QStringLiteral("US"), QStringLiteral("BIZ"), QStringLiteral("CC"), QStringLiteral("MOBI")};
const QString kLetters = QStringLiteral("Letters Only");
const QString kNumbers = QStringLiteral("Numbers Only");

// A fresh dialog shown over a parent window.
class FilterListDialogTest : public ::testing::Test
{
protected:
    // Keyboard tests such as Space and Alt mnemonics need the dialog to be the active window. The
    // ASSERT ends the test at once if activation never happens.
    void SetUp() override
    {
        m_parent.resize(900, 600);
        m_parent.show();
        // The second argument is false, yet the opening test still expects isModal() to be true.
        m_dialog = new FIlterUpDialog(&m_parent, false);
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
    }
    // The dialog is a child of m_parent. Deleting it here, before the fixture's members are
    // destroyed, takes it out of the parent's child list, so the parent's destructor does not
    // reach it.
    void TearDown() override { delete m_dialog; }

    // A missing box is reported as a non-fatal failure that names the text, and the function then
    // returns null. EXPECT is used because gtest's ASSERT macros can only be used in functions
    // that return void.
    QCheckBox *box(const QString &text) const
    {
        QCheckBox *found = m_dialog->typeBox(text);
        EXPECT_NE(found, nullptr) << text.toStdString();
        return found;
    }
    // A user's click: the mouse on the box.
    void click(const QString &text) { userClick(box(text)); }
    // Clicks the copy of a TLD box on the By Keywords tab, whereas box() finds the copy on the By
    // Type tab.
    void clickKeywordTld(const QString &text) { userClick(m_dialog->keywordTldBox(text)); }
    void pressOk() { userClick(m_dialog->okButton()); }

    // Declared before m_dialog, because the dialog is created with this widget as its parent.
    QWidget m_parent;
    FIlterUpDialog *m_dialog = nullptr;
};

TEST_F(FilterListDialogTest, OpensWithEverythingClearedAndSelectModeChosen)
{
    EXPECT_TRUE(m_dialog->isModal());
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Filter List"));
    EXPECT_EQ(m_dialog->parentWidget(), &m_parent);
    EXPECT_EQ(m_dialog->tabs()->count(), 2);
    EXPECT_EQ(m_dialog->tabs()->tabText(0), QStringLiteral("By Type"));
    EXPECT_EQ(m_dialog->tabs()->tabText(1), QStringLiteral("By Keywords"));
    EXPECT_EQ(m_dialog->tabs()->currentIndex(), 0);
    // The lists are joined into 20 texts: 10 patterns, 8 TLDs and the two character classes. Every
    // box must start clear.
    for (const QString &text : kPatterns + kTlds + QStringList {kLetters, kNumbers})
        EXPECT_FALSE(box(text)->isChecked()) << text.toStdString();
    for (const QString &text : kTlds)
        EXPECT_FALSE(m_dialog->keywordTldBox(text)->isChecked()) << text.toStdString();
    EXPECT_TRUE(m_dialog->keywordsArea()->toPlainText().isEmpty());
    EXPECT_TRUE(m_dialog->selectModeButton()->isChecked());
    EXPECT_FALSE(m_dialog->removeModeButton()->isChecked());
    EXPECT_EQ(m_dialog->okButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(m_dialog->cancelButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    // Before any button is pressed, the criteria already read as cancelled. A caller that reads
    // them without Ok therefore sees a cancel.
    EXPECT_TRUE(m_dialog->criteria.cancelled);

    // Not resizable: the window keeps its size.
    const QSize size = m_dialog->size();
    // The resize request is followed by qWait so the event loop can run. The fixed size constraint
    // must then hold the window at its old size.
    m_dialog->resize(size + QSize(200, 200));
    QTest::qWait(1);
    EXPECT_EQ(m_dialog->size(), size);
}

TEST_F(FilterListDialogTest, LaysOutTheTypeBoxesAndTheBottomRow)
{
    // One column, with LL-L beside LLL and L-LL beside LLLL.
    const QStringList column = {QStringLiteral("LLL"), QStringLiteral("LLLL"), QStringLiteral("LLLLL"),
        QStringLiteral("L-L"), QStringLiteral("L-L-L"), QStringLiteral("NNN"), QStringLiteral("NNNN"),
        QStringLiteral("NNNNN"), kNumbers, kLetters};
    // Each box's y must be strictly greater than the y of the box before it. This also fixes the
    // order of the last two: Numbers Only comes before Letters Only.
    for (int i = 1; i < column.size(); ++i)
        EXPECT_GT(box(column[i])->y(), box(column[i - 1])->y()) << column[i].toStdString();
    EXPECT_EQ(box(QStringLiteral("LL-L"))->y(), box(QStringLiteral("LLL"))->y());
    EXPECT_GT(box(QStringLiteral("LL-L"))->x(), box(QStringLiteral("LLL"))->x());
    EXPECT_EQ(box(QStringLiteral("L-LL"))->y(), box(QStringLiteral("LLLL"))->y());
    for (int i = 1; i < kTlds.size(); ++i)
        EXPECT_GT(box(kTlds[i])->y(), box(kTlds[i - 1])->y()) << kTlds[i].toStdString();
    // The TLD boxes and the pattern boxes sit in different containers, and x() is relative to each
    // widget's own parent. Both are therefore mapped into dialog coordinates before the
    // comparison.
    EXPECT_GT(box(QStringLiteral("COM"))->mapTo(m_dialog, QPoint()).x(),
        box(QStringLiteral("LL-L"))->mapTo(m_dialog, QPoint()).x());

    // Modes left, Ok and Cancel right, Ok wider than Cancel.
    const QRect select = m_dialog->selectModeButton()->geometry();
    const QRect remove = m_dialog->removeModeButton()->geometry();
    const QRect ok = m_dialog->okButton()->geometry();
    const QRect cancel = m_dialog->cancelButton()->geometry();
    // Comparing each button's right edge with the next one's left edge proves there is no overlap
    // and fixes the order from left to right: select, remove, Ok, Cancel.
    EXPECT_LT(select.right(), remove.left());
    EXPECT_LT(remove.right(), ok.left());
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_GT(ok.top(), m_dialog->tabs()->geometry().bottom());
    EXPECT_GT(ok.width(), cancel.width());
}

TEST_F(FilterListDialogTest, OkWithNothingChosenGivesTheDefaults)
{
    pressOk();
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    const FilterCriteria &c = m_dialog->criteria;
    EXPECT_FALSE(c.cancelled);
    EXPECT_TRUE(c.selectMode);
    EXPECT_FALSE(c.removeMode);
    // anyTld() being false means no TLD field was set.
    EXPECT_FALSE(c.anyTld());
    EXPECT_FALSE(c.typeLLL || c.typeLLLL || c.typeLLLLL || c.typeL_L || c.typeL_L_L || c.typeNNN || c.typeNNNN
        || c.typeNNNNN || c.typeLL_L || c.typeL_LL || c.lettersOnly || c.numbersOnly);
    EXPECT_TRUE(c.keywords.isEmpty());
}

// Uses a table of pointers to members, pairing each of the 20 box texts with the field Ok must
// set. Each round gets its own dialog, clicks one box through QAbstractButton::click (no mouse, so
// the dialog need not be shown) and presses Ok. It then checks that all 20 fields are false except
// the chosen one, which makes 400 checks in total.
TEST_F(FilterListDialogTest, OkCopiesEveryBoxIntoItsOwnField)
{
    const struct
    {
        QString text;
        bool FilterCriteria::*field;
    } boxes[] = {{QStringLiteral("LLL"), &FilterCriteria::typeLLL}, {QStringLiteral("LLLL"), &FilterCriteria::typeLLLL},
        {QStringLiteral("LLLLL"), &FilterCriteria::typeLLLLL}, {QStringLiteral("L-L"), &FilterCriteria::typeL_L},
        {QStringLiteral("L-L-L"), &FilterCriteria::typeL_L_L}, {QStringLiteral("NNN"), &FilterCriteria::typeNNN},
        {QStringLiteral("NNNN"), &FilterCriteria::typeNNNN}, {QStringLiteral("NNNNN"), &FilterCriteria::typeNNNNN},
        {QStringLiteral("LL-L"), &FilterCriteria::typeLL_L}, {QStringLiteral("L-LL"), &FilterCriteria::typeL_LL},
        {kLetters, &FilterCriteria::lettersOnly}, {kNumbers, &FilterCriteria::numbersOnly},
        {QStringLiteral("COM"), &FilterCriteria::tldCom}, {QStringLiteral("NET"), &FilterCriteria::tldNet},
        {QStringLiteral("ORG"), &FilterCriteria::tldOrg}, {QStringLiteral("BIZ"), &FilterCriteria::tldBiz},
        {QStringLiteral("US"), &FilterCriteria::tldUs}, {QStringLiteral("INFO"), &FilterCriteria::tldInfo},
        {QStringLiteral("CC"), &FilterCriteria::tldCc}, {QStringLiteral("MOBI"), &FilterCriteria::tldMobi}};
    for (const auto &chosen : boxes) {
        // A new dialog each round keeps earlier choices from carrying over. The dialog is
        // destroyed at the end of the loop body.
        FIlterUpDialog dialog(&m_parent, true);
        dialog.typeBox(chosen.text)->click();
        dialog.okButton()->click();
        for (const auto &other : boxes)
            EXPECT_EQ(dialog.criteria.*other.field, other.field == chosen.field)
                << chosen.text.toStdString() << " chosen, field of " << other.text.toStdString();
    }
}

// Worked example, "deselecting a pattern still clears": Letters Only on; NNN on, which clears
// Letters Only; LLL on; LLL off again. Only NNN stays checked, so turning a box off still clears
// the other group.
TEST_F(FilterListDialogTest, PatternsAndCharacterClassesClearEachOther)
{
    const struct
    {
        const char *name;
        QStringList clicks;
        QStringList checked; // every other box of the type panel is clear
    } cases[] = {
        {"class clears patterns", {QStringLiteral("LLL"), QStringLiteral("NNN"), kLetters}, {kLetters}},
        {"pattern clears both classes", {kLetters, kNumbers, QStringLiteral("LLLL")}, {QStringLiteral("LLLL")}},
        {"classes go together", {kLetters, kNumbers}, {kLetters, kNumbers}},
        {"deselecting a class still clears", {QStringLiteral("L-L"), kNumbers, kNumbers}, {}},
        {"deselecting a pattern still clears",
            {kLetters, QStringLiteral("NNN"), QStringLiteral("LLL"), QStringLiteral("LLL")}, {QStringLiteral("NNN")}},
        {"patterns go together", {QStringLiteral("LLL"), QStringLiteral("L-LL")},
            {QStringLiteral("LLL"), QStringLiteral("L-LL")}},
    };
    for (const auto &c : cases) {
        FIlterUpDialog dialog(&m_parent, true);
        // Shown because userClick sends real mouse events, and those need laid-out, visible
        // widgets.
        dialog.show();
        for (const QString &text : c.clicks)
            userClick(dialog.typeBox(text));
        // Checks all 12 boxes of the type panel: every box in c.checked must be set and every
        // other box clear.
        for (const QString &text : kPatterns + QStringList {kLetters, kNumbers})
            EXPECT_EQ(dialog.typeBox(text)->isChecked(), c.checked.contains(text))
                << c.name << ": " << text.toStdString();
        dialog.okButton()->click();
        // After Ok, the three fields read back must match the box states checked above.
        EXPECT_EQ(dialog.criteria.lettersOnly, c.checked.contains(kLetters)) << c.name;
        EXPECT_EQ(dialog.criteria.numbersOnly, c.checked.contains(kNumbers)) << c.name;
        EXPECT_EQ(dialog.criteria.typeLLL, c.checked.contains(QStringLiteral("LLL"))) << c.name;
    }
}

TEST_F(FilterListDialogTest, TheSpaceKeyTogglesAndClearsLikeAClick)
{
    click(QStringLiteral("NNN"));
    // Space only reaches a focused box, so the focus is set first. The key must toggle the box and
    // clear the pattern group just as a mouse click does.
    box(kNumbers)->setFocus();
    QTest::keyClick(box(kNumbers), Qt::Key_Space);
    EXPECT_TRUE(box(kNumbers)->isChecked());
    EXPECT_FALSE(box(QStringLiteral("NNN"))->isChecked());
}

TEST_F(FilterListDialogTest, TldPairsStayInStepOnBothTabs)
{
    m_dialog->tabs()->setCurrentIndex(1);
    clickKeywordTld(QStringLiteral("MOBI"));
    EXPECT_TRUE(box(QStringLiteral("MOBI"))->isChecked());
    m_dialog->tabs()->setCurrentIndex(0);
    click(QStringLiteral("MOBI")); // deselected on the other tab
    EXPECT_FALSE(m_dialog->keywordTldBox(QStringLiteral("MOBI"))->isChecked());
    // Changes by the program couple too.
    m_dialog->keywordTldBox(QStringLiteral("CC"))->setChecked(true);
    EXPECT_TRUE(box(QStringLiteral("CC"))->isChecked());
    m_dialog->tabs()->setCurrentIndex(1);
    clickKeywordTld(QStringLiteral("MOBI"));
    // MOBI went on, off and on again, so it ends checked, and CC was set by setChecked. All other
    // TLD boxes must be clear on both tabs.
    for (const QString &text : kTlds) {
        const bool chosen = text == QStringLiteral("MOBI") || text == QStringLiteral("CC");
        EXPECT_EQ(box(text)->isChecked(), chosen) << text.toStdString();
        EXPECT_EQ(m_dialog->keywordTldBox(text)->isChecked(), chosen) << text.toStdString();
    }
    pressOk();
    EXPECT_TRUE(m_dialog->criteria.tldMobi);
    EXPECT_TRUE(m_dialog->criteria.tldCc);
    EXPECT_FALSE(m_dialog->criteria.tldCom);
}

TEST_F(FilterListDialogTest, ModesAreExclusiveAndTheChosenOneStays)
{
    userClick(m_dialog->selectModeButton());
    EXPECT_TRUE(m_dialog->selectModeButton()->isChecked());
    // Clicking the checked remove button a second time must leave it checked, because a click
    // never unchecks a radio button that is already chosen.
    userClick(m_dialog->removeModeButton());
    userClick(m_dialog->removeModeButton());
    EXPECT_TRUE(m_dialog->removeModeButton()->isChecked());
    EXPECT_FALSE(m_dialog->selectModeButton()->isChecked());
    pressOk();
    EXPECT_TRUE(m_dialog->criteria.removeMode);
    EXPECT_FALSE(m_dialog->criteria.selectMode);
}

TEST_F(FilterListDialogTest, ManyClicksCountOnlyByTheFinalState)
{
    // Seven rounds give NET seven clicks and ORG seven press-and-release pairs. An odd count
    // leaves both checked.
    for (int i = 0; i < 7; ++i) {
        QCheckBox *org = box(QStringLiteral("ORG"));
        QTest::mouseMove(box(QStringLiteral("NET")));
        click(QStringLiteral("NET"));
        // A separate press and release on ORG together make one click. The pair is split so that a
        // press can also be sent alone for BIZ below.
        QTest::mousePress(org, Qt::LeftButton, {}, clickSpot(org), QApplication::doubleClickInterval() + 1);
        QTest::mouseRelease(org, Qt::LeftButton, {}, clickSpot(org));
    }
    QCheckBox *biz = box(QStringLiteral("BIZ"));
    // A press with no release must not toggle the box, so BIZ stays clear when Ok is pressed.
    QTest::mousePress(
        biz, Qt::LeftButton, {}, clickSpot(biz), QApplication::doubleClickInterval() + 1); // never released
    pressOk();
    EXPECT_TRUE(m_dialog->criteria.tldNet);
    EXPECT_TRUE(m_dialog->criteria.tldOrg);
    EXPECT_FALSE(m_dialog->criteria.tldBiz);
}

TEST_F(FilterListDialogTest, KeywordsAreHandedOverExactlyAsTyped)
{
    m_dialog->tabs()->setCurrentIndex(1);
    m_dialog->keywordsArea()->setFocus();
    // The text is typed as " ab ", Return, Return, "Cd", Return. The expected result " ab
    // \n\nCd\n" keeps the blanks, the empty line and the final newline.
    QTest::keyClicks(m_dialog->keywordsArea(), QStringLiteral(" ab "));
    QTest::keyClick(m_dialog->keywordsArea(), Qt::Key_Return);
    QTest::keyClick(m_dialog->keywordsArea(), Qt::Key_Return);
    QTest::keyClicks(m_dialog->keywordsArea(), QStringLiteral("Cd"));
    QTest::keyClick(m_dialog->keywordsArea(), Qt::Key_Return);
    // The plain text field takes Return as a newline, so no default button fires and the dialog
    // stays open.
    EXPECT_TRUE(m_dialog->isVisible()); // Enter is no default button
    pressOk();
    EXPECT_EQ(m_dialog->criteria.keywords, QStringLiteral(" ab \n\nCd\n"));
}

// One way of closing the dialog: a name for the test suffix and a function. The lambdas below
// capture nothing, so they convert to the function pointer.
struct CloseCase
{
    const char *name;
    void (*close)(FIlterUpDialog &);
};

// Lets gtest print a case by its name instead of as raw bytes when it reports a failure.
void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class FilterListClose : public FilterListDialogTest, public ::testing::WithParamInterface<CloseCase>
{ };

TEST_P(FilterListClose, LeavesTheCriteriaCancelled)
{
    // A TLD and a pattern are chosen first, so any state that leaked into the criteria after
    // closing would show up.
    click(QStringLiteral("COM"));
    click(QStringLiteral("LLL"));
    GetParam().close(*m_dialog);
    // The dialog may hide only once the close has been processed, so the test waits for it with a
    // limit of 3000 instead of checking at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_dialog->isVisible(); }, 3000));
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(m_dialog->criteria.cancelled);
    EXPECT_FALSE(m_dialog->criteria.tldCom);
}

// The last lambda builds the test names from the case names, for example
// Ways/FilterListClose.LeavesTheCriteriaCancelled/CancelMnemonic.
INSTANTIATE_TEST_SUITE_P(Ways, FilterListClose,
    ::testing::Values(
        CloseCase {"CancelButton", [](FIlterUpDialog &d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); }},
        CloseCase {"CancelMnemonic", [](FIlterUpDialog &d) { QTest::keyClick(&d, Qt::Key_C, Qt::AltModifier); }},
        CloseCase {"CloseBox", [](FIlterUpDialog &d) { d.close(); }}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

TEST_F(FilterListDialogTest, EveryOpeningStartsFromTheDefaults)
{
    click(QStringLiteral("US"));
    click(kNumbers);
    userClick(m_dialog->removeModeButton());
    m_dialog->keywordsArea()->setPlainText(QStringLiteral("x"));
    pressOk();

    // A second dialog, built after the first one was accepted with changes, must show none of
    // those changes and must again start out cancelled.
    FIlterUpDialog next(&m_parent, true);
    EXPECT_FALSE(next.typeBox(QStringLiteral("US"))->isChecked());
    EXPECT_FALSE(next.typeBox(kNumbers)->isChecked());
    EXPECT_TRUE(next.selectModeButton()->isChecked());
    EXPECT_TRUE(next.keywordsArea()->toPlainText().isEmpty());
    EXPECT_TRUE(next.criteria.cancelled);
}

} // namespace
