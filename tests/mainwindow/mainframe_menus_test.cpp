/*
 * Checks the frame's menu bar, pop-up menu, accelerators and tool bar as built at construction,
 * and then drives them with real key presses. The fixture marks the agreement as accepted in the
 * stored settings before it builds the frame. It finds menus and items by their exact text,
 * ampersand included. KeyboardTest also shows and activates the window and puts the focus in the
 * results table, so that key clicks take the same way a user's would.
 */
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "UserPrompts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The members below are declared before m_frame, so they are built before the frame and outlive
// it.
class MenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}});
        m_frame = std::make_unique<MainFrame>();
    }

    // Matches the whole text with its mnemonic marker, such as "&Edit"; returns null when no
    // top-level menu has that text.
    QMenu *menu(const QString &title) const
    {
        for (QAction *a : m_frame->menuBar()->actions()) {
            if (a->menu() && a->text() == title)
                return a->menu();
        }
        return nullptr;
    }

    // Separators become "-" so the expected lists can show where they sit.
    static QStringList texts(const QMenu *menu)
    {
        QStringList list;
        for (const QAction *a : menu->actions())
            list.append(a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    }

    // Only the menu's own actions are searched, not submenus; gives the first exact match or null.
    static QAction *item(const QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    FreshHome m_home;
    LoopbackStartPage m_startPage;
    UserPrompts::Script m_prompts;
    std::unique_ptr<MainFrame> m_frame;
};

// Texts with their mnemonic marked, accelerators and separators, top to bottom.
TEST_F(MenusTest, MenuBarHoldsTheFourMenusWithTheirItems)
{
    QStringList titles;
    for (QAction *a : m_frame->menuBar()->actions())
        titles.append(a->text());
    EXPECT_EQ(titles,
        (QStringList {
            QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&Tools"), QStringLiteral("&Help")}));

    EXPECT_EQ(texts(menu(QStringLiteral("&File"))),
        (QStringList {QStringLiteral("&Open Domain List (Analyze)"), QStringLiteral("&Save Domain List(Analyze)"),
            QStringLiteral("-"), QStringLiteral("&Print"), QStringLiteral("-"), QStringLiteral("E&xit")}));
    EXPECT_EQ(texts(menu(QStringLiteral("&Edit"))),
        (QStringList {QStringLiteral("&Add Domain"), QStringLiteral("&Clear Table"),
            QStringLiteral("&Delete Highlighted"), QStringLiteral("Update &Highlighted"),
            QStringLiteral("&Update Selected Items"), QStringLiteral("&Remove Selected Items"),
            QStringLiteral("Se&lect All"), QStringLiteral("Select &None"), QStringLiteral("&Invert Selection"),
            QStringLiteral("-"), QStringLiteral("&Filter list")}));
    EXPECT_EQ(texts(menu(QStringLiteral("&Tools"))),
        (QStringList {QStringLiteral("&Whois"), QStringLiteral("&Results Statistics"), QStringLiteral("-"),
            QStringLiteral("&Proxy Settings"), QStringLiteral("Preference&s")}));
    EXPECT_EQ(texts(menu(QStringLiteral("&Help"))), QStringList {QStringLiteral("&About")});
    // The context menu has its own texts and mnemonics, for example "Upda&te highlighted" and not
    // "Update &Highlighted".
    EXPECT_EQ(texts(m_frame->popupMenu()),
        (QStringList {QStringLiteral("Full &Whois"), QStringLiteral("-"), QStringLiteral("&Add domains"),
            QStringLiteral("Upda&te highlighted"), QStringLiteral("R&emove highlighted"),
            QStringLiteral("&Clear Table"), QStringLiteral("Update &selected"), QStringLiteral("&Remove selected"),
            QStringLiteral("Se&lect All"), QStringLiteral("Select &None"), QStringLiteral("&Invert Selection"),
            QStringLiteral("-"), QStringLiteral("&Filter list")}));
}

// Six menu items must carry the listed keys, and no other action in the frame may have any
// shortcut.
TEST_F(MenusTest, AcceleratorsAreTheGivenKeysAndNoOthers)
{
    struct Accel
    {
        const char *menu;
        const char *item;
        QKeySequence keys;
    };
    const Accel accelerators[] = {
        {"&File", "&Open Domain List (Analyze)", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"&File", "&Save Domain List(Analyze)", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"&File", "&Print", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"&Edit", "&Add Domain", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {"&Edit", "&Delete Highlighted", QKeySequence(Qt::Key_Delete)},
        {"&Edit", "Update &Highlighted", QKeySequence(Qt::Key_U)},
    };
    int withKeys = 0;
    // The search is recursive, so actions of the menus, the pop-up menu and the tool bar all
    // count.
    for (const QAction *a : m_frame->findChildren<QAction *>()) {
        if (!a->shortcut().isEmpty())
            ++withKeys;
    }
    // Equal to 6 only when no action outside the table has a key.
    EXPECT_EQ(withKeys, int(std::size(accelerators)));
    for (const Accel &a : accelerators) {
        const QAction *action = item(menu(QString::fromLatin1(a.menu)), QString::fromLatin1(a.item));
        // Stops at the first item that cannot be found, and the message names it.
        ASSERT_NE(action, nullptr) << a.item;
        EXPECT_EQ(action->shortcut(), a.keys) << a.item;
    }
}

TEST_F(MenusTest, ToolBarButtonsAreIconOnlyWithTheirTipsAndStates)
{
    QStringList tips;
    // Only the bar's direct child buttons are taken, in child order, which gives the order of the
    // expected tips.
    QList<QToolButton *> buttons = m_frame->toolBar()->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    buttons.removeIf([](const QToolButton *b) { return b->toolTip().isEmpty(); }); // the bar's extension button
    for (const QToolButton *b : std::as_const(buttons)) {
        tips.append(b->toolTip());
        // Every button has a fixed size of 32 by 26 pixels, whatever its icon.
        EXPECT_EQ(b->size(), QSize(32, 26)) << b->toolTip().toStdString();
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_TRUE(b->autoRaise());
        EXPECT_TRUE(b->text().isEmpty() || b->toolButtonStyle() == Qt::ToolButtonIconOnly);
    }
    EXPECT_EQ(tips,
        (QStringList {QStringLiteral("Start Update"), QStringLiteral("Stop Update"), QStringLiteral("Open data file"),
            QStringLiteral("Save Data File"), QStringLiteral("Add domains")}));
    // The start button is also found by this accessible name.
    EXPECT_EQ(m_frame->startButton()->accessibleName(), QStringLiteral("btnUpdate"));
    // At start an update can be begun but not stopped.
    EXPECT_TRUE(m_frame->startButton()->isEnabled());
    EXPECT_FALSE(m_frame->stopButton()->isEnabled());
    // Positions 2 to 4 are the open, save and add buttons, which must not take the focus; the
    // focus policy of start and stop is left unchecked.
    for (const QToolButton *b : buttons.mid(2, 3))
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->toolTip().toStdString();
}

// Keys pressed in the running window, with the focus in the results table.
class KeyboardTest : public MenusTest
{
protected:
    // A fatal failure here skips the test body, so no key is sent to a window that is not active.
    void SetUp() override
    {
        MenusTest::SetUp();
        m_frame->show();
        QApplication::setActiveWindow(m_frame.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
        // With the focus in the table, keys go through the table before any shortcut is matched.
        m_frame->view()->setFocus();
    }

    // Both helpers pass the item text as given, so the ampersand has to be part of it.
    QAction *edit(const char *text) const { return item(menu(QStringLiteral("&Edit")), QString::fromLatin1(text)); }
    QAction *file(const char *text) const { return item(menu(QStringLiteral("&File")), QString::fromLatin1(text)); }
};

TEST_F(KeyboardTest, AcceleratorsFireTheirItemsWithoutOpeningMenus)
{
    // expected is the number of triggered signals one key press must give.
    struct Press
    {
        const char *name;
        QAction *action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Ctrl+U must not fire the plain U shortcut, and Ctrl+A must reach Add Domain even though the
    // table has the focus.
    const Press presses[] = {
        {"U alone", edit("Update &Highlighted"), Qt::Key_U, Qt::NoModifier, 1},
        {"Ctrl+U is not U", edit("Update &Highlighted"), Qt::Key_U, Qt::ControlModifier, 0},
        {"Delete", edit("&Delete Highlighted"), Qt::Key_Delete, Qt::NoModifier, 1},
        {"Ctrl+A", edit("&Add Domain"), Qt::Key_A, Qt::ControlModifier, 1},
        {"Ctrl+O", file("&Open Domain List (Analyze)"), Qt::Key_O, Qt::ControlModifier, 1},
        {"Ctrl+S", file("&Save Domain List(Analyze)"), Qt::Key_S, Qt::ControlModifier, 1},
        {"Ctrl+P", file("&Print"), Qt::Key_P, Qt::ControlModifier, 1},
    };
    for (const Press &p : presses) {
        ASSERT_NE(p.action, nullptr) << p.name;
        // A new spy for each press keeps counts from adding up across presses.
        QSignalSpy fired(p.action, &QAction::triggered);
        QTest::keyClick(m_frame->view(), p.key, p.modifiers);
        EXPECT_EQ(fired.count(), p.expected) << p.name;
    }
}

// With the Edit menu open, U picks "&Update Selected Items" by its mnemonic. The item whose
// shortcut is U is not fired, and the menu closes after its pick.
TEST_F(KeyboardTest, WithTheEditMenuOpenUPicksItsMnemonic)
{
    QMenu *editMenu = menu(QStringLiteral("&Edit"));
    QSignalSpy highlighted(edit("Update &Highlighted"), &QAction::triggered);
    QSignalSpy selected(edit("&Update Selected Items"), &QAction::triggered);
    // Opens the menu near the window's top-left corner, given in screen coordinates.
    editMenu->popup(m_frame->mapToGlobal(QPoint(10, 10)));
    // The key is sent only once the menu is on screen, so the menu gets it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editMenu));
    QTest::keyClick(editMenu, Qt::Key_U);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(highlighted.count(), 0);
    EXPECT_FALSE(editMenu->isVisible());
}

} // namespace
