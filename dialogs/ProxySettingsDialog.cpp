/*
 * Edits the per-service proxy flags and the proxy list. On construction the flags are copied from
 * the program state, each box is checked from its flag and then kept linked to it, and each stored
 * entry becomes a row of a four-column model. Rows are added through a separate add dialog and
 * removed by selection. On Ok an open cell edit is committed, every row is written back as a
 * comma-separated line into `proxyLines`, and the dialog accepts; Cancel only sets `cancelled`.
 */
#include "ProxySettingsDialog.h"

#include "DialogLayout.h"

#include "AddProxyDialog.h"
#include "ProgramState.h"
#include "TextFields.h"
#include "UserPrompts.h"

#include <QAbstractItemDelegate>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Host, Port, Type and Enable widths; their sum, 425, also sets the table's minimum width.
constexpr std::array<int, 4> kColumnWidths {220, 70, 70, 65};
// The type text that lineOfRow encodes as 1; every other type is written as 0.
const QString kSocks = QStringLiteral("SOCKS");

// Absent fields read as empty, so a short entry still gives a row.
QString field(const QStringList &fields, int index)
{
    return index < fields.size() ? fields.at(index) : QString();
}

// Narrow buttons: the text with the given blank on its left and right, plus the frame.
void fitWidthToText(QPushButton *button, int leftRight)
{
    // Mnemonic ampersands are not drawn, so they must not be measured.
    const QString text = QString(button->text()).remove(u'&');
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // For example leftRight 8 gives the text's advance plus 16 pixels plus two frame widths.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 2 * (leftRight + frame));
}
} // namespace

ProxySettingsDialog::ProxySettingsDialog(QWidget *parent, bool /*modal*/, const ProgramState &state)
    : QDialog(parent)
    , m_parentWindow(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Proxy Settings"));

    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildSettingsTab(), QStringLiteral("Proxy Settings"));
    m_tabs->addTab(buildListTab(), QStringLiteral("Proxy List"));
    buildButtons();

    DialogLayout::contentOverButtons(*this, m_tabs, {m_okButton, m_cancelButton});

    fillFrom(state);
}

QWidget *ProxySettingsDialog::buildSettingsTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("Use Proxy for :"), tab));
    const std::array<QString, 6> texts {QStringLiteral("Alexa Rank"), QStringLiteral("Alexa BL"),
        QStringLiteral("Google Page Rank"), QStringLiteral("Google BL"), QStringLiteral("Yahoo BL"),
        QStringLiteral("Domain Name Whois server (SOCKS PROXY ONLY!)")};
    for (size_t i = 0; i < texts.size(); ++i) {
        m_boxes[i] = new QCheckBox(texts[i], tab);
        layout->addWidget(m_boxes[i]);
    }
    layout->addStretch(1);
    return tab;
}

QWidget *ProxySettingsDialog::buildListTab()
{
    auto *tab = new QWidget;
    // Owned by the dialog; one row per proxy, columns as in the header labels.
    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels(
        {QStringLiteral("Host"), QStringLiteral("Port"), QStringLiteral("Type"), QStringLiteral("Enable")});

    m_table = new QTableView(tab); // scrolls by itself
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView *header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    // Moving sections changes only the view; lineOfRow reads logical columns, so saved lines keep
    // their field order.
    header->setSectionsMovable(true);
    for (int c = 0; c < ColumnCount; ++c)
        m_table->setColumnWidth(c, kColumnWidths[size_t(c)]);
    header->setSectionResizeMode(EnableColumn, QHeaderView::Fixed);
    // No row numbers; wide enough to show all four columns at their preferred widths.
    m_table->verticalHeader()->hide();
    int columnsWidth = 0;
    for (int width : kColumnWidths)
        columnsWidth += width;
    // 425 plus both frame sides plus the scroll bar's hinted width.
    m_table->setMinimumWidth(
        columnsWidth + 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width());

    m_addButton = new QPushButton(QStringLiteral("+"), tab);
    m_addButton->setToolTip(QStringLiteral("Add proxy"));
    m_addButton->setAutoDefault(false);
    m_removeButton = new QPushButton(QStringLiteral("-"), tab);
    m_removeButton->setToolTip(QStringLiteral("Remove selected proxy"));
    m_removeButton->setAutoDefault(false);
    fitWidthToText(m_addButton, 8);
    fitWidthToText(m_removeButton, 10);
    connect(m_addButton, &QPushButton::clicked, this, &ProxySettingsDialog::addPressed);
    connect(m_removeButton, &QPushButton::clicked, this, &ProxySettingsDialog::removePressed);

    auto *rowButtons = new QHBoxLayout;
    rowButtons->addWidget(m_addButton);
    rowButtons->addWidget(m_removeButton);
    rowButtons->addStretch(1);
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(m_table);
    layout->addLayout(rowButtons);
    return tab;
}

void ProxySettingsDialog::buildButtons()
{
    // The spaces widen Ok towards Cancel's width.
    m_okButton = new QPushButton(QStringLiteral("  &Ok  "), this);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(m_okButton, &QPushButton::clicked, this, &ProxySettingsDialog::okPressed);
    connect(m_cancelButton, &QPushButton::clicked, this, &ProxySettingsDialog::cancelPressed);
}

// Same order as m_boxes and the setting texts, so index i links flag and box.
std::array<bool *, 6> ProxySettingsDialog::flags()
{
    return {&alexaRankFlag, &alexaBlFlag, &googlePrFlag, &googleBlFlag, &yahooBlFlag, &whoisFlag};
}

void ProxySettingsDialog::fillFrom(const ProgramState &state)
{
    alexaRankFlag = state.useProxyAlexaRank.load();
    alexaBlFlag = state.useProxyAlexaBl.load();
    googlePrFlag = state.useProxyGooglePr.load();
    googleBlFlag = state.useProxyGoogleBl.load();
    yahooBlFlag = state.useProxyYahooBl.load();
    whoisFlag = state.useProxyWhois.load();
    const std::array<bool *, 6> all = flags();
    for (size_t i = 0; i < all.size(); ++i) {
        // The box is checked before the connect below, so this initial state does not pass back
        // through the lambda.
        m_boxes[i]->setChecked(*all[i]);
        // Each flag follows its box from here on, so on Ok it equals the box's state.
        bool *flag = all[i];
        connect(m_boxes[i], &QCheckBox::toggled, this, [flag](bool on) { *flag = on; });
    }

    // Each entry is host,port,type,enabled: type 1 means SOCKS, anything else HTTP; enabled is
    // true in any letter case. For example "h,80,0,TRUE" gives an enabled HTTP row.
    for (const QString &entry : state.proxies.entries()) {
        const QStringList fields = TextFields::split(entry, u',');
        appendProxyRow(field(fields, 0), field(fields, 1),
            field(fields, 2) == QStringLiteral("1") ? kSocks : QStringLiteral("HTTP"),
            field(fields, 3).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
    }
}

void ProxySettingsDialog::appendProxyRow(const QString &host, const QString &port, const QString &type, bool enabled)
{
    auto *enable = new QStandardItem;
    enable->setCheckable(true);
    // The box is ticked in place; the cell holds no text to edit beside it.
    enable->setEditable(false);
    enable->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    m_model->appendRow({new QStandardItem(host), new QStandardItem(port), new QStandardItem(type), enable});
}

void ProxySettingsDialog::addPressed()
{
    AddProxyDialog dialog(m_parentWindow, true);
    UserPrompts::execDialog(dialog);
    if (dialog.cancelled)
        return;
    // New proxies start enabled; nothing is checked (duplicates, empty fields, port form).
    appendProxyRow(dialog.enteredHost, dialog.enteredPort, dialog.enteredType, true);
}

void ProxySettingsDialog::removePressed()
{
    // All selected rows go, without a question; the next row moves up into a removed one.
    QItemSelectionModel *selection = m_table->selectionModel();
    // Trace with rows A, B, C and A, B selected: A goes at 0, B moves to 0 and goes, C moves to 0,
    // is kept, and the loop ends.
    int i = 0;
    while (i < m_model->rowCount()) {
        if (selection->isRowSelected(i, QModelIndex()))
            m_model->removeRow(i);
        else
            ++i;
    }
}

void ProxySettingsDialog::commitOpenEdit()
{
    // A cell still being edited when Ok is pressed keeps what the user typed: the user
    // saw the text in the cell, so dropping it would silently lose the change.
    if (QWidget *editor = m_table->indexWidget(m_table->currentIndex()))
        emit m_table->itemDelegate()->commitData(editor);
}

QString ProxySettingsDialog::lineOfRow(int row) const
{
    const auto text = [&](int column) { return m_model->index(row, column).data().toString(); };
    // Reads the check state, not text; the enable cell holds none.
    const bool enabled = m_model->index(row, EnableColumn).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Inverse of the parsing in fillFrom: an HTTP row with host h, port 80, ticked, gives
    // "h,80,0,true".
    return text(HostColumn) + u',' + text(PortColumn) + u',' + (text(TypeColumn) == kSocks ? u'1' : u'0') + u','
        + (enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

void ProxySettingsDialog::okPressed()
{
    // Committed first, so the edited text is in the model before the rows are read.
    commitOpenEdit();
    cancelled = false;
    // Replaced, not appended to, in model row order.
    proxyLines.clear();
    for (int row = 0; row < m_model->rowCount(); ++row)
        proxyLines.append(lineOfRow(row));
    accept();
}

// Leaves proxyLines as it is; the flags have already followed the boxes, cancel or not.
void ProxySettingsDialog::cancelPressed()
{
    cancelled = true;
    reject();
}
