/*
 * Checks that the Proxy Settings and Preferences dialogs, opened from the main frame, apply their
 * values to the program state and the table on OK or Save, and change nothing on Cancel or the
 * close box. Each test queues a handler with m_prompts that drives the dialog once the frame shows
 * it, then opens it through the frame or its menu item and compares the state afterwards. Proxy
 * state is compared as one text built by proxySnapshot. Preferences are checked through the atomic
 * scan switches, maxThreads and the table's column widths.
 */
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "PreferencesDialog.h"
#include "ProxySettingsDialog.h"
#include "ResultTexts.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>

namespace {

class SettingsDialogsTest : public MainFrameTest
{
protected:
    SettingsDialogsTest()
        : MainFrameTest(false)
    { }

    ProgramState &state() { return m_frame->state(); }

    void setProxies(const QStringList &entries)
    {
        state().proxies.setEntries(entries);
        // The active lists are rebuilt from the new entries so that the snapshot taken before a
        // dialog opens already holds the derived lists the dialog's OK is expected to rebuild.
        m_frame->buildActiveProxyLists();
    }

    // The proxy values that the Proxy Settings action may change, in one comparable text.
    QString proxySnapshot()
    {
        const ProgramState &s = state();
        // This order sets the digit positions. For example, "000001" means only the whois switch
        // is on.
        const bool switches[] = {s.useProxyAlexaRank, s.useProxyAlexaBl, s.useProxyGooglePr, s.useProxyGoogleBl,
            s.useProxyYahooBl, s.useProxyWhois};
        QString text;
        for (bool on : switches)
            text += on ? u'1' : u'0';
        // Each of the four lists adds a '|' even when it is empty, so with all of them empty the
        // text ends in "||||" after the six digits.
        for (const QStringList &list : {s.proxies.entries(), s.proxies.activeProxies(), s.proxies.activeSocksProxies(),
                 s.proxies.activeHttpProxies()})
            text += u'|' + list.join(u';');
        return text;
    }

    // The menu item with this text (mnemonic marks ignored), anywhere in the menu bar.
    QAction *menuItem(const QString &text)
    {
        for (QMenu *menu : m_frame->menuBar()->findChildren<QMenu *>()) {
            for (QAction *action : menu->actions()) {
                // Every '&' is stripped, so "&Preferences" matches "Preferences". The first match
                // in findChildren order is returned.
                if (QString(action->text()).remove(u'&') == text)
                    return action;
            }
        }
        return nullptr;
    }

    template<typename Dialog>
    void answer(std::function<void(Dialog &)> handler)
    {
        // The reference dynamic_cast throws std::bad_cast if the shown dialog is of another type,
        // so a wrong dialog fails the test instead of being driven.
        m_prompts.answerDialog([handler](QDialog &d) { handler(dynamic_cast<Dialog &>(d)); });
    }

    QTableView *table() { return m_frame->view(); }
};

// ---- Proxy Settings ---------------------------------------------------------------

TEST_F(SettingsDialogsTest, ProxyOkAppliesSwitchesAndLinesAndRebuildsTheActiveLists)
{
    state().useProxyAlexaRank = true;
    // Entries read host, port, type and enabled. px2 is disabled and, in the expected snapshot,
    // appears in no active list.
    setProxies({u"px1,80,1,true"_qs, u"px2,8,0,false"_qs});
    answer<ProxySettingsDialog>([](ProxySettingsDialog &d) {
        // The box indexes follow the snapshot's switch order: 0 is Alexa Rank and 5 is whois,
        // which gives "000001".
        d.useBoxes()[0]->click(); // Alexa Rank off
        d.useBoxes()[5]->click(); // whois on
        d.appendProxyRow(u"127.0.0.1"_qs, u"3128"_qs, u"HTTP"_qs, true);
        d.okButton()->click();
    });
    QAction *item = menuItem(u"Proxy Settings"_qs);
    ASSERT_NE(item, nullptr);
    item->trigger();

    const QList<UserPrompts::Asked> asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, QStringLiteral("Proxy Settings"));
    EXPECT_EQ(asked[0].parent, m_frame.get());
    EXPECT_EQ(proxySnapshot(),
        u"000001"
        u"|px1,80,1,true;px2,8,0,false;127.0.0.1,3128,0,true"
        u"|px1,80,1,true;127.0.0.1,3128,0,true"
        u"|px1,80,1,true"
        u"|127.0.0.1,3128,0,true"_qs);
}

TEST_F(SettingsDialogsTest, ProxyCancelOrCloseBoxChangesNothing)
{
    state().useProxyGoogleBl = true;
    setProxies({u"px1,80,1,true"_qs, u"px2,8,0,true"_qs});
    const QString before = proxySnapshot();
    // Both ways of dismissing are tried against the same starting snapshot. SCOPED_TRACE shows
    // which one failed.
    for (bool useCloseBox : {false, true}) {
        SCOPED_TRACE(useCloseBox);
        answer<ProxySettingsDialog>([useCloseBox](ProxySettingsDialog &d) {
            for (QCheckBox *box : d.useBoxes())
                box->click();
            // Clearing every row inside the dialog must not reach the state when the dialog is
            // dismissed.
            d.proxyModel()->removeRows(0, d.proxyModel()->rowCount());
            if (useCloseBox)
                d.close();
            else
                d.cancelButton()->click();
        });
        m_frame->showProxySettings();
        EXPECT_EQ(proxySnapshot(), before);
    }
}

TEST_F(SettingsDialogsTest, RemovingEveryRowEmptiesTheListAndEveryActiveList)
{
    state().useProxyWhois = true;
    setProxies({u"px1,80,1,true"_qs, u"px2,8,0,true"_qs});
    answer<ProxySettingsDialog>([](ProxySettingsDialog &d) {
        d.proxyTable()->selectAll();
        d.removeButton()->click();
        d.okButton()->click();
    });
    m_frame->showProxySettings();
    // Every entry and every active list is now empty, while the whois switch keeps its 1.
    EXPECT_EQ(proxySnapshot(), u"000001||||"_qs);
    // The switch stays on, but nothing is there to draw: requests go out directly.
    EXPECT_FALSE(m_frame->pickRandomProxy(ProxyLists::Socks).has_value());
}

TEST_F(SettingsDialogsTest, AHostWithACommaIsReadBackAsFiveFieldsWhenReopened)
{
    answer<ProxySettingsDialog>([](ProxySettingsDialog &d) {
        // The saved line has five comma fields ("a,b,80,1,true") because the host's comma is
        // stored as it is, and SOCKS is stored as type 1.
        d.appendProxyRow(u"a,b"_qs, u"80"_qs, u"SOCKS"_qs, true);
        d.okButton()->click();
    });
    QStringList reopened;
    // This second handler is used by the second showProxySettings. It captures reopened by
    // reference to read the first row's cells.
    answer<ProxySettingsDialog>([&reopened](ProxySettingsDialog &d) {
        for (int c = 0; c < 3; ++c)
            reopened.append(d.proxyModel()->index(0, c).data().toString());
        reopened.append(
            d.proxyModel()->index(0, 3).data(Qt::CheckStateRole).toInt() == Qt::Checked ? u"on"_qs : u"off"_qs);
        d.cancelButton()->click();
    });
    m_frame->showProxySettings();
    EXPECT_EQ(state().proxies.entries(), QStringList {u"a,b,80,1,true"_qs});
    m_frame->showProxySettings();
    EXPECT_EQ(reopened, (QStringList {u"a"_qs, u"b"_qs, u"HTTP"_qs, u"off"_qs}));
}

// ---- Preferences --------------------------------------------------------------------

TEST_F(SettingsDialogsTest, PreferencesSaveAppliesEachScanSwitchAndTheLimit)
{
    // The switches are listed in the order of the dialog's scanBoxes, so index i of one matches
    // index i of the other.
    std::atomic<bool> *switches[] = {&state().scanAlexaRank, &state().scanAlexaBl, &state().scanGooglePr,
        &state().scanGoogleBl, &state().scanYahooBl};
    for (int cleared = 0; cleared < 5; ++cleared) {
        SCOPED_TRACE(cleared);
        // Every switch is reset to true on each round, so the switch cleared in the round before
        // does not carry over.
        for (std::atomic<bool> *on : switches)
            *on = true;
        answer<PreferencesDialog>([cleared](PreferencesDialog &d) {
            d.scanBoxes()[size_t(cleared)]->click();
            // The limit differs on each round. For example, cleared = 2 expects only scanGooglePr
            // false and maxThreads 42.
            d.threadSpinner()->setValue(40 + cleared);
            d.saveButton()->click();
        });
        QAction *item = menuItem(u"Preferences"_qs);
        ASSERT_NE(item, nullptr);
        item->trigger();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(switches[i]->load(), i != cleared) << i;
        EXPECT_EQ(state().maxThreads.load(), 40 + cleared);
    }
}

TEST_F(SettingsDialogsTest, PreferencesSaveHidesAndShowsColumnsAndKeepsUntouchedWidths)
{
    // A width of 0 shows up as an unchecked column box. A Save that touches nothing must keep both
    // 0 and the custom 77.
    table()->setColumnWidth(Column::Registrar, 0);
    table()->setColumnWidth(Column::Length, 77);
    bool registrarBoxShown = true;
    answer<PreferencesDialog>([&](PreferencesDialog &d) {
        registrarBoxShown = d.columnBoxes()[Column::Registrar]->isChecked();
        d.saveButton()->click(); // nothing touched
    });
    m_frame->showPreferences();
    EXPECT_FALSE(registrarBoxShown);
    EXPECT_EQ(table()->columnWidth(Column::Registrar), 0);
    EXPECT_EQ(table()->columnWidth(Column::Length), 77);

    answer<PreferencesDialog>([](PreferencesDialog &d) {
        for (QCheckBox *box : d.columnBoxes())
            box->setChecked(false);
        d.saveButton()->click();
    });
    m_frame->showPreferences();
    for (int c = 0; c < 13; ++c)
        EXPECT_EQ(table()->columnWidth(c), 0) << c;
    // Column::Selected has no box among columnBoxes, so it stays visible after every box is
    // unchecked.
    EXPECT_GT(table()->columnWidth(Column::Selected), 0); // only the selection column is left

    answer<PreferencesDialog>([](PreferencesDialog &d) {
        for (QCheckBox *box : d.columnBoxes())
            box->setChecked(true);
        d.saveButton()->click();
    });
    m_frame->showPreferences();
    // Columns shown again come back at 120, not at their earlier widths, such as 77 for Length.
    for (int c = 0; c < 13; ++c)
        EXPECT_EQ(table()->columnWidth(c), 120) << c;
}

TEST_F(SettingsDialogsTest, PreferencesCancelOrCloseBoxChangesNothing)
{
    state().scanGooglePr = true;
    state().scanAlexaRank = false;
    state().maxThreads = 6;
    // The Type column is hidden, so the recorded widths include a 0 that a wrongly applied Cancel
    // would change.
    table()->setColumnWidth(Column::Type, 0);
    std::vector<int> widths;
    for (int c = 0; c < Column::Count; ++c)
        widths.push_back(table()->columnWidth(c));
    for (bool useCloseBox : {false, true}) {
        SCOPED_TRACE(useCloseBox);
        answer<PreferencesDialog>([useCloseBox](PreferencesDialog &d) {
            for (QCheckBox *box : d.scanBoxes())
                box->click();
            for (QCheckBox *box : d.columnBoxes())
                box->click();
            d.threadSpinner()->setValue(30);
            if (useCloseBox)
                d.close();
            else
                d.cancelButton()->click();
        });
        m_frame->showPreferences();
        EXPECT_TRUE(state().scanGooglePr.load());
        EXPECT_FALSE(state().scanAlexaRank.load());
        EXPECT_EQ(state().maxThreads.load(), 6);
        for (int c = 0; c < Column::Count; ++c)
            EXPECT_EQ(table()->columnWidth(c), widths[size_t(c)]) << c;
    }
}

} // namespace
