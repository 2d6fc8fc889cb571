/*
 * Builds the main window's controls: the status pane, the tool bar of icon buttons, the menu bar,
 * the table's pop-up menu and the layout that holds them. Menu items and tool buttons come from
 * two helper templates that hook the click to a listener type made with the frame. buildLayout
 * only places widgets that already exist, so the status pane, tool bar and results table must be
 * built before it runs. eventFilter works with the pop-up connections: it keeps right clicks away
 * from the table, and the context-menu request still opens the menu.
 */
#include "MainFrame.h"

#include "Listeners.h"
#include "StatusPane.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// The window's controls: status pane, tool bar, menus, pop-up menu and layout.

namespace {

// The file name is added to a fixed resource folder, so each icon named below must be in the
// program's resources.
QString iconPath(const char *name)
{
    return QStringLiteral(":/net/velmora/corvane/icons/") + QLatin1String(name);
}

// Puts the mnemonic on the first occurrence of letter, in either letter case.
QString withMnemonic(const QString &text, QChar letter)
{
    // Ampersands already in the text are doubled first, so they show as '&' and do not become
    // mnemonics themselves.
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    // Only the first match gets the mnemonic, and if the letter does not occur the text gets none.
    // For example, "Update highlighted" with 'T' becomes "Upda&te highlighted", and "Select All"
    // with 'L' becomes "Se&lect All".
    const qsizetype at = escaped.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at >= 0)
        escaped.insert(at, u'&');
    return escaped;
}

// Listener is built from the frame by aggregate initialisation and called with the action's
// triggered signal. The frame is the context object, so the connection ends when the frame is
// destroyed.
template<typename Listener>
QAction *addItem(
    QMenu *menu, MainFrame *frame, const QString &text, QChar mnemonic, const QKeySequence &accelerator = {})
{
    // When no accelerator is passed, the default empty key sequence leaves the item without a
    // shortcut.
    QAction *action = menu->addAction(withMnemonic(text, mnemonic));
    action->setShortcut(accelerator);
    QObject::connect(action, &QAction::triggered, frame, Listener {{frame}});
    return action;
}

// The start and stop buttons are made focusable. The file and add buttons are not, so clicking
// them does not take keyboard focus away from the table.
template<typename Listener>
QToolButton *addButton(QToolBar *bar, MainFrame *frame, const char *icon, const QString &tip, bool focusable)
{
    auto *button = new QToolButton(bar);
    button->setIcon(QIcon(iconPath(icon)));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true); // flat; highlights while the mouse is over it
    button->setFixedSize(32, 26);
    if (!focusable)
        button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QToolButton::clicked, frame, Listener {{frame}});
    bar->addWidget(button);
    return button;
}

} // namespace

void MainFrame::buildPopupMenu()
{
    // The frame is the menu's parent and owns it. The context-menu lambdas in buildLayout use
    // m_popupMenu when a request comes in, so this must have run before the first right click.
    m_popupMenu = new QMenu(this);
    QMenu *m = m_popupMenu;
    addItem<PopupFullWhoisListener>(m, this, QStringLiteral("Full Whois"), u'W');
    m->addSeparator();
    addItem<PopupAddDomainsListener>(m, this, QStringLiteral("Add domains"), u'A');
    addItem<PopupUpdateHighlightedListener>(m, this, QStringLiteral("Update highlighted"), u'T');
    addItem<PopupRemoveHighlightedListener>(m, this, QStringLiteral("Remove highlighted"), u'E');
    addItem<PopupClearTableListener>(m, this, QStringLiteral("Clear Table"), u'C');
    addItem<PopupUpdateSelectedListener>(m, this, QStringLiteral("Update selected"), u'S');
    addItem<PopupRemoveSelectedListener>(m, this, QStringLiteral("Remove selected"), u'R');
    addItem<PopupSelectAllListener>(m, this, QStringLiteral("Select All"), u'L');
    addItem<PopupSelectNoneListener>(m, this, QStringLiteral("Select None"), u'N');
    addItem<PopupInvertSelectionListener>(m, this, QStringLiteral("Invert Selection"), u'I');
    m->addSeparator();
    addItem<PopupFilterListListener>(m, this, QStringLiteral("Filter list"), u'F');
}

void MainFrame::buildStatusPane()
{
    // No parent is given here. The pane gets one when buildLayout puts it into the central widget.
    m_statusPane = new StatusPane;
    m_statusPane->setFixedHeight(48);
    m_statusPane->setMinimumWidth(0);
}

void MainFrame::buildToolBar()
{
    m_toolBar = new QToolBar;
    m_toolBar->setFixedHeight(36);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setContentsMargins(10, 0, 0, 0);
    m_toolBar->setIconSize(QSize(24, 24));
    QToolBar *bar = m_toolBar;
    // The start and stop buttons are kept in members so that their enabled states can be switched
    // later. At the start only Start is enabled.
    m_startButton = addButton<StartUpdateButtonListener>(
        bar, this, "Play-Normal-24x24.png", QStringLiteral("Start Update"), true);
    m_startButton->setAccessibleName(QStringLiteral("btnUpdate"));
    m_stopButton = addButton<StopUpdateButtonListener>(
        bar, this, "Stop-Normal-Red-24x24.png", QStringLiteral("Stop Update"), true);
    m_stopButton->setEnabled(false);
    bar->addSeparator();
    addButton<OpenDataFileButtonListener>(bar, this, "fileopen.svg.png", QStringLiteral("Open data file"), false);
    addButton<SaveDataFileButtonListener>(bar, this, "filesave-2.1.svg.png", QStringLiteral("Save Data File"), false);
    bar->addSeparator();
    addButton<AddDomainsButtonListener>(bar, this, "viewmag+_2.2.svg.png", QStringLiteral("Add domains"), false);
}

void MainFrame::buildMenus()
{
    QMenuBar *bar = menuBar();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    addItem<MenuOpenDomainListListener>(
        file, this, QStringLiteral("Open Domain List (Analyze)"), u'O', QKeySequence(Qt::CTRL | Qt::Key_O));
    addItem<MenuSaveDomainListListener>(
        file, this, QStringLiteral("Save Domain List(Analyze)"), u'S', QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addSeparator();
    addItem<MenuPrintListener>(file, this, QStringLiteral("Print"), u'P', QKeySequence(Qt::CTRL | Qt::Key_P));
    file->addSeparator();
    addItem<MenuExitListener>(file, this, QStringLiteral("Exit"), u'X');

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    addItem<MenuAddDomainListener>(edit, this, QStringLiteral("Add Domain"), u'A', QKeySequence(Qt::CTRL | Qt::Key_A));
    addItem<MenuClearTableListener>(edit, this, QStringLiteral("Clear Table"), u'C');
    addItem<MenuDeleteHighlightedListener>(
        edit, this, QStringLiteral("Delete Highlighted"), u'D', QKeySequence(Qt::Key_Delete));
    addItem<MenuUpdateHighlightedListener>(
        edit, this, QStringLiteral("Update Highlighted"), u'H', QKeySequence(Qt::Key_U));
    addItem<MenuUpdateSelectedListener>(edit, this, QStringLiteral("Update Selected Items"), u'U');
    addItem<MenuRemoveSelectedListener>(edit, this, QStringLiteral("Remove Selected Items"), u'R');
    addItem<MenuSelectAllListener>(edit, this, QStringLiteral("Select All"), u'L');
    addItem<MenuSelectNoneListener>(edit, this, QStringLiteral("Select None"), u'N');
    addItem<MenuInvertSelectionListener>(edit, this, QStringLiteral("Invert Selection"), u'I');
    edit->addSeparator();
    addItem<MenuFilterListListener>(edit, this, QStringLiteral("Filter list"), u'F');

    QMenu *tools = bar->addMenu(QStringLiteral("&Tools"));
    addItem<MenuWhoisListener>(tools, this, QStringLiteral("Whois"), u'W');
    addItem<MenuResultsStatisticsListener>(tools, this, QStringLiteral("Results Statistics"), u'R');
    tools->addSeparator();
    addItem<MenuProxySettingsListener>(tools, this, QStringLiteral("Proxy Settings"), u'P');
    addItem<MenuPreferencesListener>(tools, this, QStringLiteral("Preferences"), u'S');

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    addItem<MenuAboutListener>(help, this, QStringLiteral("About"), u'A');
}

void MainFrame::buildLayout()
{
    // Top to bottom, the layout holds the status strip, then a panel with the tool bar above the
    // table panel. Both the panel and the table panel get stretch 1, so all extra height goes to
    // the table.
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    auto *statusStrip = new QHBoxLayout;
    statusStrip->setContentsMargins(4, 0, 0, 0);
    statusStrip->addWidget(m_statusPane);
    column->addLayout(statusStrip);

    auto *mainPanel = new QWidget(central);
    auto *panelLayout = new QVBoxLayout(mainPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(2);
    panelLayout->addWidget(m_toolBar);

    auto *tablePanel = new QWidget(mainPanel);
    auto *tableLayout = new QHBoxLayout(tablePanel);
    tableLayout->setContentsMargins(2, 0, 0, 0);
    tableLayout->addWidget(m_resultsTable);
    panelLayout->addWidget(tablePanel, 1);
    column->addWidget(mainPanel, 1);

    // The pop-up menu opens over the table and over the panel around it.
    for (QWidget *w : {static_cast<QWidget *>(m_resultsTable), tablePanel}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // Each widget maps its own local position to screen coordinates, so the menu opens at the
        // cursor whichever of the two widgets sent the request.
        connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint &pos) { m_popupMenu->popup(w->mapToGlobal(pos)); });
    }
    setCentralWidget(central);
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The pop-up gesture must not move the highlighted row: its actions act on the row
    // that was highlighted before.
    if (watched == m_resultsTable->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        // Presses, releases and double clicks of the right button are swallowed before the view
        // sees them. Other buttons return false and reach the view as usual. The pop-up still
        // opens, because it comes from the context-menu request and not from these mouse events.
        return static_cast<QMouseEvent *>(event)->button() == Qt::RightButton;
    }
    return QMainWindow::eventFilter(watched, event);
}
