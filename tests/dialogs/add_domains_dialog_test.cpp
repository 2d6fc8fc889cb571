/*
 * Tests AddDomainNamesDialog: its texts and mnemonics, its layout and resizing, that Enter only
 * breaks lines while OK hands the text over unchanged in enteredText, the four ways of rejecting,
 * and the turning of every kind of pasted line end into a line feed. The fixture shows the dialog
 * over a 900 by 600 parent, waits until it is active and puts the focus in the domains area, so
 * typed text and keys land where a user's would; TearDown deletes the dialog.
 */
#include "AddDomainNamesDialog.h"
#include "TestSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Shows a fresh dialog over a parent window; the area has the focus.
class AddDomainsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(900, 600);
        m_parent.show();
        m_dialog = new AddDomainNamesDialog(&m_parent, false);
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
        // Typing and Return then act on the area, as when a user types into the opened dialog.
        m_dialog->domainsArea()->setFocus();
    }
    void TearDown() override { delete m_dialog; }

    void type(const QString &text) { QTest::keyClicks(m_dialog->domainsArea(), text); }
    void pressEnter() { QTest::keyClick(m_dialog->domainsArea(), Qt::Key_Return); }

    QWidget m_parent;
    AddDomainNamesDialog *m_dialog = nullptr;
};

TEST_F(AddDomainsDialogTest, BuildsTitledModalDialogWithItsTextsAndMnemonics)
{
    EXPECT_TRUE(m_dialog->isModal()); // whatever the flag said
    EXPECT_EQ(m_dialog->parentWidget(), &m_parent);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Add Domain Names"));
    EXPECT_TRUE(m_dialog->enteredText.isEmpty());
    EXPECT_EQ(m_dialog->inputPanel()->title(), QStringLiteral("Add domains"));
    EXPECT_EQ(m_dialog->promptLabel()->text(), QStringLiteral("Enter Domain Names (One domain per line) :"));
    EXPECT_EQ(m_dialog->okButton()->text(), QStringLiteral("  &Ok  "));
    EXPECT_EQ(m_dialog->cancelButton()->text(), QStringLiteral("&Cancel"));
    EXPECT_EQ(m_dialog->okButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    EXPECT_EQ(m_dialog->cancelButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_TRUE(m_dialog->domainsArea()->toPlainText().isEmpty());
    EXPECT_FALSE(m_dialog->domainsArea()->isReadOnly());
    // The text edit serves as its own scroll area, so both accessors return the same widget.
    EXPECT_EQ(m_dialog->domainsScroll(), m_dialog->domainsArea());
}

TEST_F(AddDomainsDialogTest, LaysOutThePanelAboveRightAlignedButtonsAndStaysResizable)
{
    const QRect panel = m_dialog->inputPanel()->geometry();
    const QRect ok = m_dialog->okButton()->geometry();
    const QRect cancel = m_dialog->cancelButton()->geometry();
    EXPECT_EQ(m_dialog->domainsArea()->size(), QSize(445, 301));
    EXPECT_LT(m_dialog->promptLabel()->geometry().bottom(), m_dialog->domainsArea()->geometry().top());
    EXPECT_GT(ok.top(), panel.bottom());
    EXPECT_LT(ok.right(), cancel.left());
    EXPECT_EQ(ok.top(), cancel.top());
    // At least 30 free pixels remain right of Cancel; right() is the last pixel column inside the
    // button, hence the extra 1.
    EXPECT_GE(m_dialog->width() - cancel.right() - 1, 30); // the gap after Cancel

    // Centred over its parent.
    const QPoint dialogCentre = m_dialog->frameGeometry().center();
    const QPoint parentCentre = m_parent.frameGeometry().center();
    EXPECT_LE((dialogCentre - parentCentre).manhattanLength(), 40);

    // Resizable: a wider dialog widens the area; a taller one keeps the panel's height.
    const QSize start = m_dialog->size();
    m_dialog->resize(start.width() + 200, start.height() + 100);
    // Lets the layout apply the new size before the sizes are read.
    QTest::qWait(1);
    EXPECT_EQ(m_dialog->size(), QSize(start.width() + 200, start.height() + 100));
    // 200 pixels wider gives 445 + 200 = 645; the 100 extra pixels of height do not reach the
    // area, which stays 301 high.
    EXPECT_EQ(m_dialog->domainsArea()->size(), QSize(645, 301));
}

TEST_F(AddDomainsDialogTest, EnterBreaksTheLineAndOkHandsOverTheTextUnchanged)
{
    // Leading and trailing spaces and upper case are typed on purpose: the handed-over text must
    // keep them exactly.
    type(QStringLiteral("  Alpha.COM "));
    pressEnter();
    pressEnter();
    type(QStringLiteral("beta.net"));
    pressEnter();
    pressEnter();
    EXPECT_TRUE(m_dialog->isVisible()); // Enter is no default button
    EXPECT_TRUE(m_dialog->enteredText.isEmpty());

    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    // Typed "  Alpha.COM ", two Enters, "beta.net", two Enters, so the text has two line feeds
    // after each name and nothing trimmed or lowered.
    EXPECT_EQ(m_dialog->enteredText, QStringLiteral("  Alpha.COM \n\nbeta.net\n\n"));
}

TEST_F(AddDomainsDialogTest, OkWithAnEmptyAreaGivesEmptyText)
{
    // Alt+O presses OK with nothing typed.
    QTest::keyClick(m_dialog, Qt::Key_O, Qt::AltModifier);
    // A mnemonic presses its button with a short animation, so the dialog closes a moment later.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_dialog->isVisible(); }, 3000));
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(m_dialog->enteredText.isEmpty());
}

struct CloseCase
{
    const char *name;
    std::function<void(AddDomainNamesDialog &)> close;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddDomainsClose : public AddDomainsDialogTest, public ::testing::WithParamInterface<CloseCase>
{ };

TEST_P(AddDomainsClose, LeavesTheResultEmptyAfterTyping)
{
    // Something is typed first so an empty enteredText proves that rejecting discards it.
    type(QStringLiteral("typed.com"));
    GetParam().close(*m_dialog);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_dialog->isVisible(); }, 3000));
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(m_dialog->enteredText.isEmpty());
}

// Four ways of rejecting: the Cancel button, Alt+C, closing the window and Escape pressed in the
// area.
INSTANTIATE_TEST_SUITE_P(Ways, AddDomainsClose,
    ::testing::Values(CloseCase {"CancelButton",
                          [](AddDomainNamesDialog &d) { QTest::mouseClick(d.cancelButton(), Qt::LeftButton); }},
        CloseCase {"CancelMnemonic", [](AddDomainNamesDialog &d) { QTest::keyClick(&d, Qt::Key_C, Qt::AltModifier); }},
        CloseCase {"CloseBox", [](AddDomainNamesDialog &d) { d.close(); }},
        CloseCase {"Escape", [](AddDomainNamesDialog &d) { QTest::keyClick(d.domainsArea(), Qt::Key_Escape); }}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// Pasted text from other systems: every kind of line end becomes one line break, so
// no carriage return reaches a domain name.
TEST_F(AddDomainsDialogTest, PastedLineEndsOfEveryKindBecomeLineFeeds)
{
    const struct
    {
        const char *name;
        QString pasted;
        QString handedOver;
    } cases[] = {
        {"CR LF", QStringLiteral("a.com\r\nb.com\r\n"), QStringLiteral("a.com\nb.com\n")},
        {"lone CR", QStringLiteral("a.com\rb.com"), QStringLiteral("a.com\nb.com")},
        {"mixed with empty lines", QStringLiteral("a.com\r\n\r\rb.com\n"), QStringLiteral("a.com\n\n\nb.com\n")},
        {"non-breaking space kept", QStringLiteral("a\u00a0b.com"), QStringLiteral("a\u00a0b.com")},
    };
    // Each case uses a fresh, unshown dialog, pastes through the clipboard and accepts with OK, so
    // cases cannot leak text into one another.
    for (const auto &c : cases) {
        AddDomainNamesDialog dialog(&m_parent, true);
        QApplication::clipboard()->setText(c.pasted);
        dialog.domainsArea()->paste();
        // Checked on the area itself as well as on the handed-over text, so the conversion already
        // happens on paste.
        EXPECT_FALSE(dialog.domainsArea()->toPlainText().contains(u'\r')) << c.name;
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        // For the mixed case "a.com\r\n\r\rb.com\n", the CR LF, each lone CR and the LF each
        // become one line feed, giving three between the names and one at the end.
        EXPECT_EQ(dialog.enteredText, c.handedOver) << c.name;
    }
}

TEST(AddDomainsLineEnds, ShiftEnterAndParagraphEndsAreHandedOverAsLineFeeds)
{
    // The paragraph separator U+2029, the line separator U+2028, CR LF and a lone CR each turn
    // into a single line feed.
    EXPECT_EQ(AddDomainNamesDialog::textWithLineFeeds(QStringLiteral("a\u2029b\u2028c\r\nd\re")),
        QStringLiteral("a\nb\nc\nd\ne"));
}

} // namespace
