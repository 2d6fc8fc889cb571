// The Whois Info dialog on its own: its controls, a check against a loopback registry,
// the result area's read-only text, copying from it, and closing.
#include "LoopbackRegistry.h"
#include "ProgramState.h"
#include "ServiceEndpoints.h"
#include "TestSupport.h"
#include "WhoisInfoDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A registered com name whose registrar answers with a long record, a second one with
// a short record, all on one loopback service.
QByteArray answer(const QByteArray &query)
{
    // Sends queries beginning "domain " a one-line record and queries beginning "=" a referral
    // line naming 127.0.0.1. Only the exact query "long.com\r\n" gets the long record; any other
    // query gets a short record echoing itself.
    if (query.startsWith("domain "))
        return "Domain Name: X\r\n";
    if (query.startsWith("="))
        return "Whois Server: 127.0.0.1\r\n";
    if (query == "long.com\r\n") {
        QByteArray record;
        for (int i = 1; i <= 200; ++i)
            record += "Record line " + QByteArray::number(i) + " " + QByteArray(300, 'x') + "\r\n";
        return record;
    }
    // trimmed() drops the leading blank and the CRLF, so " Short.COM\r\n" comes back as "Short
    // record of Short.COM\r\n". The tests expect the shown text to end in a single "\n".
    return "Short record of " + query.trimmed() + "\r\n";
}

class WhoisInfoDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry must be listening before the current endpoints are pointed at it. TearDown
        // restores the saved endpoints so that later tests are not left on the loopback service.
        ASSERT_TRUE(m_registry.start());
        ServiceEndpoints::setCurrent(m_registry.endpointsFor(m_saved));
        m_parent.resize(900, 700);
        m_parent.show();
        m_dialog = new WhoisInfoDialog(&m_parent, false, m_state);
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
    }
    void TearDown() override
    {
        delete m_dialog;
        ServiceEndpoints::setCurrent(m_saved);
    }

    // Types a name and clicks Check! with the field focused, as a user would.
    void check(const QString &name)
    {
        m_dialog->domainField()->setFocus();
        m_dialog->domainField()->setText(name);
        QTest::mouseClick(m_dialog->checkButton(), Qt::LeftButton);
    }
    QString result() const { return m_dialog->resultArea()->toPlainText(); }
    QAction *menuItem(int index) const { return m_dialog->resultMenu()->actions().at(index); }

    // Members are initialised in declaration order, so the endpoints are saved at construction,
    // before SetUp replaces them.
    const ServiceEndpoints m_saved = ServiceEndpoints::current();
    LoopbackRegistry m_registry {&answer};
    ProgramState m_state;
    QWidget m_parent;
    WhoisInfoDialog *m_dialog = nullptr;
};

TEST_F(WhoisInfoDialogTest, OpensEmptyWithItsTextsMnemonicsAndFixedLayout)
{
    EXPECT_TRUE(m_dialog->isModal()); // whatever the flag said
    EXPECT_EQ(m_dialog->parentWidget(), &m_parent);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Whois Info"));
    EXPECT_EQ(m_dialog->domainLabel()->text(), QStringLiteral("Domain name:"));
    EXPECT_EQ(m_dialog->checkButton()->text(), QStringLiteral("&Check!"));
    EXPECT_EQ(m_dialog->okButton()->text(), QStringLiteral("  &Ok  "));
    EXPECT_EQ(m_dialog->checkButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_EQ(m_dialog->okButton()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    // menuItem relies on this order: index 0 is Copy and index 1 is Select All.
    ASSERT_EQ(m_dialog->resultMenu()->actions().size(), 2);
    EXPECT_EQ(menuItem(0)->text(), QStringLiteral("&Copy"));
    EXPECT_EQ(menuItem(1)->text(), QStringLiteral("Select &All"));
    EXPECT_TRUE(m_dialog->domainField()->text().isEmpty());
    EXPECT_TRUE(result().isEmpty());
    EXPECT_TRUE(m_dialog->resultArea()->isReadOnly());
    // No wrapping, so long record lines scroll sideways instead of folding.
    EXPECT_EQ(m_dialog->resultArea()->lineWrapMode(), QPlainTextEdit::NoWrap);
    // The area reports context-menu requests rather than showing Qt's default menu; resultMenu
    // holds the dialog's own two items.
    EXPECT_EQ(m_dialog->resultArea()->contextMenuPolicy(), Qt::CustomContextMenu);

    // Not resizable, sized to its contents, centred over its parent.
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->maximumSize());
    EXPECT_EQ(m_dialog->size(), m_dialog->sizeHint());
    const QPoint offset = m_dialog->frameGeometry().center() - m_parent.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 40);

    // Label, field and button in one row above the result area; Ok below it, 222 pixels in.
    const QRect label = m_dialog->domainLabel()->geometry();
    const QRect field = m_dialog->domainField()->geometry();
    const QRect button = m_dialog->checkButton()->geometry();
    const QRect area = m_dialog->resultArea()->geometry();
    const QRect ok = m_dialog->okButton()->geometry();
    EXPECT_EQ(field.width(), 325);
    EXPECT_EQ(area.size(), QSize(551, 330));
    EXPECT_LT(label.right(), field.left());
    EXPECT_LT(field.right(), button.left());
    EXPECT_GE(field.left() - label.right(), 64);
    EXPECT_GE(area.top() - std::max({label.bottom(), field.bottom(), button.bottom()}), 18);
    EXPECT_GT(ok.top(), area.bottom());
    EXPECT_EQ(ok.left(), 222);
}

// Tab and Shift+Tab follow the on-screen order: field, Check!, result area, Ok.
TEST_F(WhoisInfoDialogTest, TabFollowsTheOnScreenOrder)
{
    const QList<QPair<QWidget *, QString>> controls {{m_dialog->domainField(), QStringLiteral("field")},
        {m_dialog->checkButton(), QStringLiteral("Check!")}, {m_dialog->resultArea(), QStringLiteral("result")},
        {m_dialog->okButton(), QStringLiteral("Ok")}};
    // Names the focused control, or "other" if focus left the four, so that a stray focus shows up
    // in the failure message.
    auto focused = [&] {
        for (const auto &[widget, name] : controls) {
            if (QApplication::focusWidget() == widget)
                return name;
        }
        return QStringLiteral("other");
    };
    // Four presses over four controls return focus to its starting point, which the last expected
    // entry checks.
    auto walk = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            visited.append(focused());
        }
        return visited;
    };
    m_dialog->domainField()->setFocus();
    ASSERT_EQ(focused(), QStringLiteral("field"));
    EXPECT_EQ(walk(Qt::Key_Tab, Qt::NoModifier),
        (QStringList {
            QStringLiteral("Check!"), QStringLiteral("result"), QStringLiteral("Ok"), QStringLiteral("field")}));
    EXPECT_EQ(walk(Qt::Key_Backtab, Qt::ShiftModifier),
        (QStringList {
            QStringLiteral("Ok"), QStringLiteral("result"), QStringLiteral("Check!"), QStringLiteral("field")}));
}

// "Check!" and Enter in the field run the same lookup; each check replaces the whole
// text and leaves the caret at its start with nothing selected and the first line shown.
TEST_F(WhoisInfoDialogTest, CheckButtonAndEnterReplaceTheTextAndShowItsStart)
{
    const std::vector<std::pair<const char *, std::function<void()>>> triggers {
        {"button", [this] { QTest::mouseClick(m_dialog->checkButton(), Qt::LeftButton); }},
        {"enter", [this] { QTest::keyClick(m_dialog->domainField(), Qt::Key_Return); }},
    };
    // Runs the same short-then-long sequence once for the button and once for Enter.
    for (const auto &[how, trigger] : triggers) {
        SCOPED_TRACE(how);
        m_dialog->domainField()->setFocus();
        m_dialog->domainField()->setText(QStringLiteral("short.com"));
        trigger();
        EXPECT_EQ(result(), QStringLiteral("Short record of short.com\n"));
        EXPECT_TRUE(m_dialog->isVisible()); // Enter checks; it does not close the dialog

        m_dialog->resultArea()->verticalScrollBar()->setValue(0);
        m_dialog->domainField()->setText(QStringLiteral("long.com"));
        trigger();
        const QString text = result();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Record line 1 "))) << text.left(40).toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Short record")));
        const QTextCursor cursor = m_dialog->resultArea()->textCursor();
        EXPECT_EQ(cursor.position(), 0);
        EXPECT_FALSE(cursor.hasSelection());
        EXPECT_EQ(m_dialog->resultArea()->verticalScrollBar()->value(), 0);
        EXPECT_EQ(m_dialog->resultArea()->horizontalScrollBar()->value(), 0);
        EXPECT_GT(m_dialog->resultArea()->horizontalScrollBar()->maximum(), 0); // long lines scroll sideways
    }
    // Each check sends three queries, as CheckTakesTheFieldAsTyped lists, with two checks per
    // trigger and two triggers: 2*2*3 = 12.
    EXPECT_EQ(m_registry.queryCount(), 2 * 2 * 3);
}

// The field is taken as typed: an empty field reaches no registry, a leading blank goes out.
TEST_F(WhoisInfoDialogTest, CheckTakesTheFieldAsTyped)
{
    // An empty field produces the unknown-TLD message without contacting the registry.
    check(QString());
    EXPECT_EQ(result(), QStringLiteral("Don't know about this TLD"));
    EXPECT_EQ(m_registry.queryCount(), 0);

    check(QStringLiteral(" Short.COM"));
    EXPECT_EQ(result(), QStringLiteral("Short record of Short.COM\n"));
    // The name goes out unchanged in case and spacing, so the "domain " prefix plus the leading
    // blank gives two spaces. The three queries arrive in this order.
    EXPECT_EQ(m_registry.queries(), (QList<QByteArray> {"domain  Short.COM\r\n", "= Short.COM\r\n", " Short.COM\r\n"}));
}

TEST_F(WhoisInfoDialogTest, ResultAreaIgnoresTypingButSelects)
{
    m_dialog->setResultText(QStringLiteral("first line\nsecond line"));
    QPlainTextEdit *area = m_dialog->resultArea();
    area->setFocus();
    // Typing, Backspace and Ctrl+V must all leave the read-only text unchanged.
    QTest::keyClicks(area, QStringLiteral("typed"));
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(result(), QStringLiteral("first line\nsecond line"));

    // Ctrl+Home puts the caret at the start and Shift+End extends the selection to the end of the
    // first line.
    QTest::keyClick(area, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(area, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(area->textCursor().selectedText(), QStringLiteral("first line"));
}

TEST_F(WhoisInfoDialogTest, CopyPutsTheSelectionOnTheClipboard)
{
    // This is the application's shared clipboard, so the test seeds it with a known value first.
    QClipboard *clipboard = QGuiApplication::clipboard();
    m_dialog->setResultText(QStringLiteral("alpha beta\ngamma\n"));
    QPlainTextEdit *area = m_dialog->resultArea();

    // Nothing selected: the clipboard keeps what it held.
    clipboard->setText(QStringLiteral("held before"));
    menuItem(0)->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("held before"));

    // Part of the text, across a line end.
    QTextCursor cursor = area->textCursor();
    // In "alpha beta\ngamma\n" position 6 is the 'b', and 6 to 14 covers the 8 characters
    // "beta\ngam", including the line end.
    cursor.setPosition(6);
    cursor.setPosition(14, QTextCursor::KeepAnchor);
    area->setTextCursor(cursor);
    menuItem(0)->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("beta\ngam"));

    // Select All, then Copy: the whole text, and the area has the focus.
    m_dialog->okButton()->setFocus();
    menuItem(1)->trigger();
    EXPECT_TRUE(area->hasFocus());
    menuItem(0)->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("alpha beta\ngamma\n"));
}

TEST_F(WhoisInfoDialogTest, OkAndCloseBoxBothCloseTheDialog)
{
    // Escape is tried as a third way, beyond the two in the test's name.
    const std::vector<std::pair<const char *, std::function<void(WhoisInfoDialog &)>>> closers {
        {"ok", [](WhoisInfoDialog &d) { QTest::mouseClick(d.okButton(), Qt::LeftButton); }},
        {"close box", [](WhoisInfoDialog &d) { d.close(); }},
        {"escape", [](WhoisInfoDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }},
    };
    for (const auto &[how, closeIt] : closers) {
        SCOPED_TRACE(how);
        // A fresh dialog with the flag true for each way, destroyed at the end of its iteration.
        // The fixture's dialog stays open meanwhile.
        WhoisInfoDialog dialog(&m_parent, true, m_state);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        closeIt(dialog);
        EXPECT_FALSE(dialog.isVisible());
    }
    // Closing a dialog must leave its parent shown.
    EXPECT_TRUE(m_parent.isVisible());
}

} // namespace
