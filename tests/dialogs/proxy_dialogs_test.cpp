/*
 * Tests for the two proxy dialogs. AddProxyDialog collects a host, a port and an HTTP or SOCKS
 * choice, and copies them into enteredHost, enteredPort and enteredType only when Ok is pressed.
 * ProxySettingsDialog loads the "host,port,type,enabled" entries from ProgramState::proxies into a
 * four-column QStandardItemModel and shows six use-proxy boxes taken from the state's switches. Ok
 * turns every row back into a line in proxyLines and reports the boxes as flags, while the state
 * itself is left unchanged. Its plus button opens AddProxyDialog, whose answers are scripted here
 * through UserPrompts::Script.
 */
#include "AddProxyDialog.h"
#include "ProgramState.h"
#include "ProxySettingsDialog.h"
#include "TestSupport.h"
#include "UserPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// ---- Add proxy ------------------------------------------------------------------

class AddProxyDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_parent.resize(800, 600);
        m_parent.show();
        m_dialog = new AddProxyDialog(&m_parent, false);
        m_dialog->show();
        QApplication::setActiveWindow(m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
    }
    void TearDown() override { delete m_dialog; }

    QWidget m_parent;
    AddProxyDialog *m_dialog = nullptr;
};

// Collects the texts of all QLabel descendants, searched recursively, in the order that
// findChildren returns them.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        texts.append(label->text());
    return texts;
}

TEST_F(AddProxyDialogTest, BuildsItsFieldsChoiceAndButtonsWithStartValues)
{
    EXPECT_TRUE(m_dialog->isModal());
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Add proxy"));
    EXPECT_EQ(m_dialog->parentWidget(), &m_parent);
    EXPECT_EQ(labelTexts(*m_dialog),
        (QStringList {QStringLiteral("Host:"), QStringLiteral("Port :"), QStringLiteral("Type :")}));
    EXPECT_EQ(m_dialog->hostField()->width(), 212);
    EXPECT_EQ(m_dialog->portField()->width(), 57);
    EXPECT_TRUE(m_dialog->hostField()->text().isEmpty());
    EXPECT_TRUE(m_dialog->portField()->text().isEmpty());
    EXPECT_FALSE(m_dialog->typeChoice()->isEditable());
    ASSERT_EQ(m_dialog->typeChoice()->count(), 2);
    EXPECT_EQ(m_dialog->typeChoice()->itemText(0), QStringLiteral("HTTP"));
    EXPECT_EQ(m_dialog->typeChoice()->itemText(1), QStringLiteral("SOCKS"));
    EXPECT_EQ(m_dialog->typeChoice()->currentText(), QStringLiteral("HTTP"));
    EXPECT_EQ(m_dialog->okButton()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(m_dialog->cancelButton()->text(), QStringLiteral("&CANCEL"));
    // Start values, as the caller would see them without any action.
    EXPECT_TRUE(m_dialog->cancelled);
    EXPECT_TRUE(m_dialog->enteredHost.isEmpty());
    EXPECT_TRUE(m_dialog->enteredPort.isEmpty());
    EXPECT_EQ(m_dialog->enteredType, QStringLiteral("HTTP"));
    // Not resizable: the size is fixed to the contents.
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->maximumSize());
}

// The five ways a test can finish the add dialog: two accept it and three reject it.
enum class Finish { OkButton, OkMnemonic, CancelButton, CancelMnemonic, CloseBox };

struct AddProxyCase
{
    const char *name;
    QString host;
    QString port;
    int typeIndex;
    Finish finish;
    bool cancelled;
    QString expectedHost, expectedPort, expectedType;
};

void PrintTo(const AddProxyCase &c, std::ostream *os)
{
    *os << c.name;
}

class AddProxyFinish : public AddProxyDialogTest, public ::testing::WithParamInterface<AddProxyCase>
{ };

// Text goes in through keyClicks, key by key as a user would type it. Type index 0 is HTTP and
// index 1 is SOCKS.
TEST_P(AddProxyFinish, HandsBackExactlyWhatWasTypedOnlyAfterOk)
{
    const AddProxyCase &c = GetParam();
    QTest::keyClicks(m_dialog->hostField(), c.host);
    QTest::keyClicks(m_dialog->portField(), c.port);
    m_dialog->typeChoice()->setCurrentIndex(c.typeIndex);
    switch (c.finish) {
    case Finish::OkButton: QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton); break;
    case Finish::OkMnemonic: QTest::keyClick(m_dialog, Qt::Key_O, Qt::AltModifier); break;
    case Finish::CancelButton: QTest::mouseClick(m_dialog->cancelButton(), Qt::LeftButton); break;
    case Finish::CancelMnemonic: QTest::keyClick(m_dialog, Qt::Key_C, Qt::AltModifier); break;
    case Finish::CloseBox: m_dialog->close(); break;
    }
    // ASSERT stops the test if the dialog is still open, before any of the reported fields are
    // read.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_dialog->isVisible(); }, 3000));
    EXPECT_EQ(m_dialog->cancelled, c.cancelled);
    EXPECT_EQ(m_dialog->enteredHost, c.expectedHost);
    EXPECT_EQ(m_dialog->enteredPort, c.expectedPort);
    EXPECT_EQ(m_dialog->enteredType, c.expectedType);
}

// Host and port are handed back exactly as typed, blanks and letters included. The three cancel
// cases typed "px1" and chose SOCKS, yet they must report an empty host and port and HTTP.
INSTANTIATE_TEST_SUITE_P(Cases, AddProxyFinish,
    ::testing::Values(AddProxyCase {"OkAtOnceGivesEmptyHttp", {}, {}, 0, Finish::OkButton, false, {}, {}, u"HTTP"_qs},
        AddProxyCase {"BlanksAroundHostKept", u" px1 "_qs, u"80"_qs, 1, Finish::OkButton, false, u" px1 "_qs, u"80"_qs,
            u"SOCKS"_qs},
        AddProxyCase {"PortWithLettersKept", u"127.0.0.1"_qs, u" 8o8O "_qs, 0, Finish::OkMnemonic, false,
            u"127.0.0.1"_qs, u" 8o8O "_qs, u"HTTP"_qs},
        AddProxyCase {
            "CancelButtonDropsTyping", u"px1"_qs, u"80"_qs, 1, Finish::CancelButton, true, {}, {}, u"HTTP"_qs},
        AddProxyCase {"CancelMnemonic", u"px1"_qs, u"80"_qs, 1, Finish::CancelMnemonic, true, {}, {}, u"HTTP"_qs},
        AddProxyCase {"CloseBox", u"px1"_qs, u"80"_qs, 1, Finish::CloseBox, true, {}, {}, u"HTTP"_qs}),
    [](const ::testing::TestParamInfo<AddProxyCase> &info) { return std::string(info.param.name); });

// ---- Proxy Settings -------------------------------------------------------------

class ProxySettingsDialogTest : public ::testing::Test
{
protected:
    void open(const QStringList &entries)
    {
        // The entries are stored before the dialog is built, because the table is filled when it
        // is constructed.
        m_state.proxies.setEntries(entries);
        m_dialog = std::make_unique<ProxySettingsDialog>(&m_parent, true, m_state);
    }

    // The table as "host|port|type|enabled" texts, one per row, read by model column.
    QStringList rows() const
    {
        QStringList texts;
        const QStandardItemModel *model = m_dialog->proxyModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 3; ++c)
                cells.append(model->index(r, c).data().toString());
            // The enabled column counts as "on" only when its check state is exactly Qt::Checked.
            const bool on = model->index(r, 3).data(Qt::CheckStateRole).toInt() == Qt::Checked;
            cells.append(on ? u"on"_qs : u"off"_qs);
            texts.append(cells.join(u'|'));
        }
        return texts;
    }

    void setCell(int row, int column, const QString &text)
    {
        // Writes the model directly with the default edit role, with no editor widget involved.
        m_dialog->proxyModel()->setData(m_dialog->proxyModel()->index(row, column), text);
    }

    void pressOk()
    {
        m_dialog->okButton()->click();
        // A fatal failure here only leaves this helper, so the calling test keeps running after
        // it.
        ASSERT_FALSE(m_dialog->cancelled);
    }

    QWidget m_parent;
    ProgramState m_state;
    std::unique_ptr<ProxySettingsDialog> m_dialog;
};

TEST_F(ProxySettingsDialogTest, BuildsTabsBoxesTableAndButtons)
{
    open({});
    EXPECT_TRUE(m_dialog->isModal());
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Proxy Settings"));
    EXPECT_EQ(m_dialog->parentWindow(), &m_parent);
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->maximumSize());
    ASSERT_EQ(m_dialog->tabs()->count(), 2);
    EXPECT_EQ(m_dialog->tabs()->tabText(0), QStringLiteral("Proxy Settings"));
    EXPECT_EQ(m_dialog->tabs()->tabText(1), QStringLiteral("Proxy List"));
    EXPECT_TRUE(labelTexts(*m_dialog->tabs()->widget(0)).contains(QStringLiteral("Use Proxy for :")));
    const QStringList boxTexts {u"Alexa Rank"_qs, u"Alexa BL"_qs, u"Google Page Rank"_qs, u"Google BL"_qs,
        u"Yahoo BL"_qs, u"Domain Name Whois server (SOCKS PROXY ONLY!)"_qs};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_dialog->useBoxes()[size_t(i)]->text(), boxTexts[i]);

    const QStandardItemModel *model = m_dialog->proxyModel();
    EXPECT_EQ(model->rowCount(), 0);
    ASSERT_EQ(model->columnCount(), 4);
    const QStringList headers {u"Host"_qs, u"Port"_qs, u"Type"_qs, u"Enable"_qs};
    // The expected widths of the Host, Port, Type and Enable columns, in that order.
    const int widths[] = {220, 70, 70, 65};
    QTableView *table = m_dialog->proxyTable();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_EQ(table->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(3), QHeaderView::Fixed);
    EXPECT_FALSE(table->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);

    EXPECT_EQ(m_dialog->addButton()->text(), QStringLiteral("+"));
    EXPECT_EQ(m_dialog->addButton()->toolTip(), QStringLiteral("Add proxy"));
    EXPECT_EQ(m_dialog->removeButton()->text(), QStringLiteral("-"));
    EXPECT_EQ(m_dialog->removeButton()->toolTip(), QStringLiteral("Remove selected proxy"));
    EXPECT_EQ(m_dialog->okButton()->text(), QStringLiteral("  &Ok  "));
    EXPECT_EQ(m_dialog->cancelButton()->text(), QStringLiteral("&Cancel"));
    EXPECT_TRUE(m_dialog->cancelled);
    EXPECT_TRUE(m_dialog->proxyLines.isEmpty());
}

struct EntryCase
{
    const char *name;
    QString entry;
    // The expected row as rows() reads it.
    QString shown; // host|port|type|on/off
    QString line; // as Ok hands it back untouched
};

void PrintTo(const EntryCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProxyEntryRoundTrip : public ProxySettingsDialogTest, public ::testing::WithParamInterface<EntryCase>
{ };

// The case's entry is loaded between two fixed neighbours. Both the shown rows and the lines from
// Ok must keep all three in their order.
TEST_P(ProxyEntryRoundTrip, ShowsTheEntryAndOkTurnsItBackIntoALine)
{
    // A neighbour before and after shows that rows keep their order.
    open({u"first,1,1,true"_qs, GetParam().entry, u"last,2,0,false"_qs});
    EXPECT_EQ(rows(), (QStringList {u"first|1|SOCKS|on"_qs, GetParam().shown, u"last|2|HTTP|off"_qs}));
    pressOk();
    EXPECT_EQ(m_dialog->proxyLines, (QStringList {u"first,1,1,true"_qs, GetParam().line, u"last,2,0,false"_qs}));
}

// Worked examples: "px4,80,2,true" has the unknown type 2, shows as HTTP and is written back as 0.
// "px6" has no other fields and becomes "px6,,0,false". "a,b,80,1,true" is split at every comma,
// so its type is read from "80" (HTTP) and its enabled value from "1" (off).
INSTANTIATE_TEST_SUITE_P(Entries, ProxyEntryRoundTrip,
    ::testing::Values(EntryCase {"Socks", u"px1,80,1,true"_qs, u"px1|80|SOCKS|on"_qs, u"px1,80,1,true"_qs},
        EntryCase {"HttpOff", u"px2,8,0,false"_qs, u"px2|8|HTTP|off"_qs, u"px2,8,0,false"_qs},
        EntryCase {"EnabledInAnyCase", u"px3,80,1,TRUE"_qs, u"px3|80|SOCKS|on"_qs, u"px3,80,1,true"_qs},
        EntryCase {"UnknownTypeIsHttp", u"px4,80,2,true"_qs, u"px4|80|HTTP|on"_qs, u"px4,80,0,true"_qs},
        EntryCase {"OddEnableIsOff", u"px5,80,1,yes"_qs, u"px5|80|SOCKS|off"_qs, u"px5,80,1,false"_qs},
        EntryCase {"MissingFieldsAreEmpty", u"px6"_qs, u"px6||HTTP|off"_qs, u"px6,,0,false"_qs},
        EntryCase {"CommaHostRereadAsFiveFields", u"a,b,80,1,true"_qs, u"a|b|HTTP|off"_qs, u"a,b,0,false"_qs}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

struct EditCase
{
    const char *name;
    int column;
    QString text;
    QString line;
};

void PrintTo(const EditCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProxyCellEdit : public ProxySettingsDialogTest, public ::testing::WithParamInterface<EditCase>
{ };

TEST_P(ProxyCellEdit, OkWritesTheEditedCellAsItStands)
{
    open({u"px1,80,0,true"_qs});
    setCell(0, GetParam().column, GetParam().text);
    pressOk();
    EXPECT_EQ(m_dialog->proxyLines, QStringList {GetParam().line});
}

// The type cell is read as SOCKS (1) only for exactly "SOCKS", so "socks" and "SOCKS " both become
// HTTP (0). Host and port text is written unchanged, comma and blanks included.
INSTANTIATE_TEST_SUITE_P(Edits, ProxyCellEdit,
    ::testing::Values(EditCase {"TypeExactSocks", 2, u"SOCKS"_qs, u"px1,80,1,true"_qs},
        EditCase {"TypeLowerCaseIsHttp", 2, u"socks"_qs, u"px1,80,0,true"_qs},
        EditCase {"TypeWithBlankIsHttp", 2, u"SOCKS "_qs, u"px1,80,0,true"_qs},
        EditCase {"HostWithCommaAndBlanks", 0, u" a,b "_qs, u" a,b ,80,0,true"_qs},
        EditCase {"PortWithLetters", 1, u"8o"_qs, u"px1,8o,0,true"_qs},
        EditCase {"EmptyHost", 0, {}, u",80,0,true"_qs}),
    [](const ::testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

// Worked example for flipped = 3: the switches start as T,F,T,F,T,F, and clicking box 3 must give
// the flags T,F,T,T,T,F.
TEST_F(ProxySettingsDialogTest, EachBoxStartsFromItsSwitchAndOkReportsItsState)
{
    std::atomic<bool> *switches[] = {&m_state.useProxyAlexaRank, &m_state.useProxyAlexaBl, &m_state.useProxyGooglePr,
        &m_state.useProxyGoogleBl, &m_state.useProxyYahooBl, &m_state.useProxyWhois};
    for (int flipped = 0; flipped < 6; ++flipped) {
        SCOPED_TRACE(flipped);
        // Alternating switches catch a box wired to its neighbour's switch.
        for (int i = 0; i < 6; ++i)
            *switches[i] = (i % 2 == 0);
        open({});
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m_dialog->useBoxes()[size_t(i)]->isChecked(), i % 2 == 0);
        m_dialog->useBoxes()[size_t(flipped)]->click();
        pressOk();
        const bool flags[] = {m_dialog->alexaRankFlag, m_dialog->alexaBlFlag, m_dialog->googlePrFlag,
            m_dialog->googleBlFlag, m_dialog->yahooBlFlag, m_dialog->whoisFlag};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(flags[i], (i % 2 == 0) != (i == flipped)) << "flag " << i;
        // The dialog never writes the program-wide switches itself.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(switches[i]->load(), i % 2 == 0);
    }
}

TEST_F(ProxySettingsDialogTest, EnableIsABoxTickedInPlaceWithNoTextEditor)
{
    open({u"px1,80,1,true"_qs, u"px2,8,0,false"_qs});
    m_dialog->show();
    m_dialog->tabs()->setCurrentIndex(1);
    QApplication::setActiveWindow(m_dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog.get()));
    QTableView *table = m_dialog->proxyTable();
    table->setFocus();
    for (int row : {0, 1}) {
        const QModelIndex enable = m_dialog->proxyModel()->index(row, 3);
        table->setCurrentIndex(enable);
        // Space on the current Enable cell toggles its check state. edit() must then open no
        // editor widget on that cell.
        QTest::keyClick(table, Qt::Key_Space);
        table->edit(enable);
        EXPECT_EQ(table->indexWidget(enable), nullptr) << row;
    }
    // Row 0 went from on to off and row 1 from off to on.
    EXPECT_EQ(rows(), (QStringList {u"px1|80|SOCKS|off"_qs, u"px2|8|HTTP|on"_qs}));
    pressOk();
    EXPECT_EQ(m_dialog->proxyLines, (QStringList {u"px1,80,1,false"_qs, u"px2,8,0,true"_qs}));
}

TEST_F(ProxySettingsDialogTest, MinusRemovesEverySelectedRowAndKeepsTheOthersInOrder)
{
    open({u"r1,1,0,true"_qs, u"r2,2,0,true"_qs, u"r3,3,0,true"_qs, u"r4,4,0,true"_qs, u"r5,5,0,true"_qs});
    // With no selection, the minus button removes no row.
    m_dialog->removeButton()->click(); // nothing selected: nothing happens
    EXPECT_EQ(rows().size(), 5);

    QItemSelectionModel *selection = m_dialog->proxyTable()->selectionModel();
    const auto selectRow = [&](int row) {
        // The Rows flag selects every column of the row, not just the cell.
        selection->select(
            m_dialog->proxyModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    selectRow(0);
    selectRow(2);
    // Rows 0 and 2 (r1 and r3) are removed, leaving r2, r4 and r5 in their earlier order.
    m_dialog->removeButton()->click();
    EXPECT_EQ(rows(), (QStringList {u"r2|2|HTTP|on"_qs, u"r4|4|HTTP|on"_qs, u"r5|5|HTTP|on"_qs}));

    // Neighbouring selected rows (one moves up into the other's place) go as well.
    selectRow(1);
    selectRow(2);
    m_dialog->removeButton()->click();
    EXPECT_EQ(rows(), QStringList {u"r2|2|HTTP|on"_qs});

    selectRow(0);
    m_dialog->removeButton()->click();
    pressOk();
    EXPECT_TRUE(m_dialog->proxyLines.isEmpty());
}

// The three scripted answers are used in order by three presses of the plus button. The first is a
// padded host with SOCKS, the second is a cancel, which must add no row, and the third is Ok on
// empty fields. Each added row starts enabled.
TEST_F(ProxySettingsDialogTest, PlusAppendsAnEnabledRowUnlessAddingWasCancelled)
{
    UserPrompts::Script prompts;
    prompts.answerDialog([](QDialog &d) {
        auto &add = dynamic_cast<AddProxyDialog &>(d);
        add.hostField()->setText(u" 127.0.0.1 "_qs);
        add.portField()->setText(u"1080"_qs);
        add.typeChoice()->setCurrentIndex(1);
        add.okButton()->click();
    });
    prompts.answerDialog([](QDialog &d) {
        auto &add = dynamic_cast<AddProxyDialog &>(d);
        add.hostField()->setText(u"dropped"_qs);
        add.cancelButton()->click();
    });
    prompts.answerDialog([](QDialog &d) { dynamic_cast<AddProxyDialog &>(d).okButton()->click(); });

    open({u"old,8,0,false"_qs});
    for (int i = 0; i < 3; ++i)
        m_dialog->addButton()->click();
    // No answers left over means each press of plus opened exactly one add dialog.
    EXPECT_EQ(prompts.pendingAnswers(), 0);
    const QList<UserPrompts::Asked> asked = prompts.asked();
    ASSERT_EQ(asked.size(), 3);
    for (const UserPrompts::Asked &a : asked) {
        EXPECT_EQ(a.title, QStringLiteral("Add proxy"));
        // The add dialog's parent is the window the settings dialog was opened over, not the
        // settings dialog itself.
        EXPECT_EQ(a.parent, &m_parent); // the window the settings dialog was opened over
    }
    EXPECT_EQ(rows(), (QStringList {u"old|8|HTTP|off"_qs, u" 127.0.0.1 |1080|SOCKS|on"_qs, u"||HTTP|on"_qs}));
    pressOk();
    EXPECT_EQ(m_dialog->proxyLines, (QStringList {u"old,8,0,false"_qs, u" 127.0.0.1 ,1080,1,true"_qs, u",,0,true"_qs}));
}

TEST_F(ProxySettingsDialogTest, OkReadsCellsByColumnWhateverOrderTheyWereDraggedInto)
{
    open({u"px1,80,1,true"_qs});
    QHeaderView *header = m_dialog->proxyTable()->horizontalHeader();
    // moveSection changes only the visual order of the columns. Ok must still read each cell by
    // its model column, so the line stays "px1,80,1,true".
    header->moveSection(2, 0); // Type first
    header->moveSection(3, 1); // Enable second
    ASSERT_EQ(header->logicalIndex(0), 2);
    pressOk();
    EXPECT_EQ(m_dialog->proxyLines, QStringList {u"px1,80,1,true"_qs});
}

TEST_F(ProxySettingsDialogTest, OkKeepsTheTextOfACellStillBeingEdited)
{
    open({u"px1,80,1,true"_qs});
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->tabs()->setCurrentIndex(1);
    QTableView *table = m_dialog->proxyTable();
    const QModelIndex port = m_dialog->proxyModel()->index(0, 1);
    table->setCurrentIndex(port);
    // The editor is opened but never committed. Ok must pick up the text still in the editor.
    table->edit(port);
    auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(port));
    ASSERT_NE(editor, nullptr);
    editor->setText(u"3128"_qs);
    pressOk();
    EXPECT_EQ(m_dialog->proxyLines, QStringList {u"px1,3128,1,true"_qs});
}

TEST_F(ProxySettingsDialogTest, CancelAndCloseBoxReportCancelledAfterChanges)
{
    for (bool useCloseBox : {false, true}) {
        SCOPED_TRACE(useCloseBox);
        open({u"px1,80,1,true"_qs});
        m_dialog->show();
        // Box 4 is the Yahoo links box. Afterwards the test checks that its switch and the stored
        // entries are unchanged even though the box and a cell were edited.
        m_dialog->useBoxes()[4]->click();
        setCell(0, 0, u"changed"_qs);
        if (useCloseBox)
            m_dialog->close();
        else
            m_dialog->cancelButton()->click();
        EXPECT_FALSE(m_dialog->isVisible());
        EXPECT_TRUE(m_dialog->cancelled);
        EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
        EXPECT_TRUE(m_dialog->proxyLines.isEmpty());
        EXPECT_FALSE(m_state.useProxyYahooBl.load());
        EXPECT_EQ(m_state.proxies.entries(), QStringList {u"px1,80,1,true"_qs});
    }
}

} // namespace
