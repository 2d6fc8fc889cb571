// The Whois Info dialog as the main window opens it: empty from the Tools menu, and from
// the pop-up's full whois filled by a lookup thread whose text reaches the dialog on the
// GUI thread before the dialog is shown.
#include "../mainwindow/FrameTestSupport.h"
#include "DomainTableModel.h"
#include "LoopbackRegistry.h"
#include "WhoisInfoDialog.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every name registered at the registry, which names the registrar on the same service;
// the registrar's record names the domain it was asked for.
QByteArray answer(const QByteArray &query)
{
    if (query.startsWith("domain "))
        return "Domain Name: X\r\n";
    if (query.startsWith("="))
        return "Whois Server: 127.0.0.1\r\n";
    return "Record of " + query.trimmed() + "\r\n";
}

// What a shown dialog held when it came up, and after a check typed into it.
struct Seen
{
    QString title;
    QWidget *parent = nullptr;
    bool onGuiThread = false;
    QString field;
    QString resultAtShow;
    QString resultAfterCheck;
};

class WhoisInfoFrameTest : public MainFrameTest
{
protected:
    WhoisInfoFrameTest()
        : MainFrameTest(true)
    { }

    void SetUp() override
    {
        MainFrameTest::SetUp();
        ASSERT_TRUE(m_registry.start());
        ServiceEndpoints::setCurrent(m_registry.endpointsFor(ServiceEndpoints::current()));
    }

    // The next dialog is recorded in m_seen; with checkName set, a check is typed into it.
    void answerNextDialog(const QString &checkName = QString())
    {
        m_prompts.answerDialog([this, checkName](QDialog &dialog) {
            Seen seen;
            seen.title = dialog.windowTitle();
            seen.parent = dialog.parentWidget();
            seen.onGuiThread = QThread::currentThread() == dialog.thread();
            auto *whois = qobject_cast<WhoisInfoDialog *>(&dialog);
            if (whois) {
                seen.field = whois->domainField()->text();
                seen.resultAtShow = whois->resultArea()->toPlainText();
                if (!checkName.isEmpty()) {
                    whois->domainField()->setText(checkName);
                    whois->checkButton()->click();
                    seen.resultAfterCheck = whois->resultArea()->toPlainText();
                }
                whois->okButton()->click();
            }
            m_seen.push_back(seen);
        });
    }

    int dialogsAsked() const
    {
        int count = 0;
        for (const UserPrompts::Asked &asked : m_prompts.asked())
            count += asked.kind == UserPrompts::Kind::Dialog ? 1 : 0;
        return count;
    }

    QAction *action(const QList<QAction *> &actions, const QString &text) const
    {
        for (QAction *item : actions) {
            if (QString(item->text()).remove(u'&') == text)
                return item;
        }
        return nullptr;
    }
    QAction *toolsWhois() const
    {
        for (QMenu *menu : m_frame->menuBar()->findChildren<QMenu *>()) {
            if (QAction *item = action(menu->actions(), QStringLiteral("Whois")))
                return item;
        }
        return nullptr;
    }

    LoopbackRegistry m_registry {&answer};
    std::vector<Seen> m_seen;
};

TEST_F(WhoisInfoFrameTest, ToolsWhoisOpensAnEmptyDialogThatChecksAndLeavesTheWindowAsItWas)
{
    m_frame->model()->appendRow({QStringLiteral("row.com")});
    m_frame->setStatusText(QStringLiteral("before"));
    answerNextDialog(QStringLiteral("typed.com"));
    QAction *item = toolsWhois();
    ASSERT_NE(item, nullptr);
    item->trigger(); // returns once the dialog is closed

    ASSERT_EQ(m_seen.size(), 1u);
    EXPECT_EQ(m_seen[0].title, QStringLiteral("Whois Info"));
    EXPECT_EQ(m_seen[0].parent, m_frame.get());
    EXPECT_TRUE(m_seen[0].field.isEmpty());
    EXPECT_TRUE(m_seen[0].resultAtShow.isEmpty());
    EXPECT_EQ(m_seen[0].resultAfterCheck, QStringLiteral("Record of typed.com\n"));
    EXPECT_EQ(m_frame->model()->rowCount(), 1);
    EXPECT_EQ(m_frame->model()->valueAt(0, 0).toString(), QStringLiteral("row.com"));
    EXPECT_TRUE(m_frame->findChildren<WhoisInfoDialog *>().isEmpty()); // disposed
}

TEST_F(WhoisInfoFrameTest, FullWhoisWithoutHighlightedRowOpensNothing)
{
    m_frame->model()->appendRow({QStringLiteral("row.com")});
    m_frame->showFullWhois();
    QTest::qWait(100);
    EXPECT_EQ(dialogsAsked(), 0);
    EXPECT_EQ(m_registry.queryCount(), 0);
    EXPECT_TRUE(m_frame->findChildren<WhoisInfoDialog *>().isEmpty());
}

// The pop-up item returns at once; the window keeps working while the lookup waits; the
// dialog then comes up on the GUI thread with the record and an empty field, and a check
// typed into it works as from the Tools menu.
TEST_F(WhoisInfoFrameTest, FullWhoisShowsTheRecordOnceTheLookupIsDone)
{
    m_frame->model()->appendRow({QStringLiteral("first.com")});
    m_frame->model()->appendRow({QStringLiteral("Second.COM")});
    m_frame->view()->selectRow(1);
    answerNextDialog(QStringLiteral("typed.com"));
    m_registry.holdAnswers();
    QAction *item = action(m_frame->popupMenu()->actions(), QStringLiteral("Full Whois"));
    ASSERT_NE(item, nullptr);
    item->trigger();

    EXPECT_EQ(m_frame->findChildren<WhoisInfoDialog *>().size(), 1); // built, not shown
    m_frame->setStatusText(QStringLiteral("still working"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_registry.queryCount() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(dialogsAsked(), 0);
    EXPECT_TRUE(m_frame->isEnabled());

    m_registry.releaseAnswers();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_seen.size() == 1; }, 10000));
    EXPECT_TRUE(m_seen[0].onGuiThread);
    EXPECT_EQ(m_seen[0].parent, m_frame.get());
    EXPECT_TRUE(m_seen[0].field.isEmpty());
    EXPECT_EQ(m_seen[0].resultAtShow, QStringLiteral("Record of Second.COM\n"));
    EXPECT_EQ(m_seen[0].resultAfterCheck, QStringLiteral("Record of typed.com\n"));
    EXPECT_EQ(m_registry.queries().mid(0, 3),
        (QList<QByteArray> {"domain Second.COM\r\n", "=Second.COM\r\n", "Second.COM\r\n"}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_frame->findChildren<WhoisInfoDialog *>().isEmpty(); }, 2000));
}

// Lookups started one after the other run at once, each with its own dialog and text;
// in a sorted view the highlighted row is the one the user sees.
TEST_F(WhoisInfoFrameTest, SeveralLookupsEachShowTheirOwnDialog)
{
    const QStringList names {QStringLiteral("b.com"), QStringLiteral("c.com"), QStringLiteral("a.com")};
    for (const QString &name : names)
        m_frame->model()->appendRow({name});
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder); // c, b, a
    for (int i = 0; i < 3; ++i)
        answerNextDialog();
    m_registry.holdAnswers();
    for (int viewRow = 0; viewRow < 3; ++viewRow) {
        m_frame->view()->selectRow(viewRow);
        m_frame->showFullWhois();
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_registry.queryCount() == 3; }, 5000));
    EXPECT_EQ(m_frame->findChildren<WhoisInfoDialog *>().size(), 3);
    m_registry.releaseAnswers();

    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_seen.size() == 3; }, 10000));
    QStringList shown;
    for (const Seen &seen : m_seen) {
        EXPECT_TRUE(seen.onGuiThread);
        EXPECT_TRUE(seen.field.isEmpty());
        shown.append(seen.resultAtShow);
    }
    shown.sort();
    EXPECT_EQ(shown,
        (QStringList {QStringLiteral("Record of a.com\n"), QStringLiteral("Record of b.com\n"),
            QStringLiteral("Record of c.com\n")}));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_frame->findChildren<WhoisInfoDialog *>().isEmpty(); }, 2000));
}

} // namespace
