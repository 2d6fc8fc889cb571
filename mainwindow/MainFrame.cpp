#include "MainFrame.h"

#include "AgreementDialog.h"
#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "ErrorStream.h"
#include "Guarded.h"
#include "Listeners.h"
#include "PlasticXpStyle.h"
#include "ServiceEndpoints.h"
#include "SettingsStore.h"
#include "StatusPane.h"
#include "UserPrompts.h"
#include "WebTransfer.h"
#include "WhoisChecker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QStyleFactory>
#include <QTableView>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

const QString kWhere = QStringLiteral("MainFrame");

} // namespace

int MainFrame::main(int argc, char **argv)
{
    // The arguments are ignored: only the program's name reaches the toolkit.
    static char fallbackName[] = "corvane";
    char *toolkitArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
    int toolkitArgc = 1;
    WebTransfer::initGlobal(); // before any thread, the toolkit's included
    QApplication app(toolkitArgc, toolkitArgv);
    // The process ends only through the quit road or a declined terms gate; a closing
    // terms dialog must not end the event loop before the main window is shown.
    QApplication::setQuitOnLastWindowClosed(false);
    setLook(&MainFrame::makeStyle);

    // Lets a test run (or an offline user) point the start page elsewhere.
    const QString startPage = qEnvironmentVariable("CORVANE_START_PAGE");
    if (!startPage.isEmpty()) {
        ServiceEndpoints endpoints = ServiceEndpoints::current();
        endpoints.startPageAddress = startPage;
        ServiceEndpoints::setCurrent(endpoints);
    }

    QTimer::singleShot(0, &app, [] {
        // Without its window the program has nothing to go on with: a start-up stopped by
        // a failure is printed and the program ends, rather than running on unseen.
        if (!Guarded::run("MainFrame", [] { MainFrameStarter {}(); }))
            QCoreApplication::exit(1);
    });
    return QApplication::exec();
}

QStyle *MainFrame::makeStyle(const QString &name)
{
    if (name == u"plasticxp")
        return new PlasticXpStyle;
    return QStyleFactory::create(name);
}

QString MainFrame::setLook(const StyleMaker &makeStyle)
{
    // The Windows system look exists only on Windows (its newest form first).
    const QStringList chain {QStringLiteral("windows11"), QStringLiteral("windowsvista"), QStringLiteral("plasticxp"),
        QStringLiteral("fusion")};
    for (const QString &name : chain) {
        if (QStyle *style = makeStyle(name)) {
            QApplication::setStyle(style);
            return name;
        }
    }
    ErrorStream::print(kWhere,
        QStringLiteral("none of the looks ") + chain.join(QStringLiteral(", "))
            + QStringLiteral(" could be set; the default look stays"));
    return {};
}

MainFrame::MainFrame()
    : QMainWindow(nullptr)
{
    initIconResources();
    m_whoisChecker = std::make_unique<WhoisChecker>(m_state);
    m_fileChooserDirectory = QDir::homePath();

    buildPopupMenu();
    buildStatusPane();
    buildResultsTable();
    buildToolBar();
    buildMenus();
    buildLayout();
    setWindowIcon(QIcon(QStringLiteral(":/net/velmora/corvane/icons/iconlogo32x32.png")));
    setWindowTitle(QStringLiteral("Corvane"));

    m_settings = std::make_unique<SettingsStore>(this, m_state, m_values);
    m_settings->load();
    buildActiveProxyLists();
    applyBounds();
    applyColumnWidths();
    if (!passTermsGate()) {
        m_declined = true;
        return;
    }
    showStartPage();
    connect(m_statusPane, &QTextBrowser::anchorClicked, this,
        Guarded::slot("MainFrame", [this](const QUrl &link) { hyperlinkUpdate(link); }));
    handDatePatternsToWhoisChecker();
}

MainFrame::~MainFrame() = default;

void MainFrame::applyBounds()
{
    // Position and size are both taken as the settings give them and saved the same
    // way (position of the frame, size of the window's contents), so they survive a run.
    move(m_values.windowX, m_values.windowY);
    resize(m_values.windowWidth, m_values.windowHeight);
}

void MainFrame::applyColumnWidths()
{
    QHeaderView *header = m_resultsTable->horizontalHeader();
    m_applyingWidths = true;
    for (int i = 0; i < ProgramValues::ColumnWidthCount; ++i) {
        // A width of 0 (a column hidden when the program quit) comes back at the
        // smallest width instead of hidden.
        m_resultsTable->setColumnWidth(i, std::max(m_values.columnWidths[size_t(i)], header->minimumSectionSize()));
    }
    m_resultsTable->setColumnWidth(13, SelectionColumnWidth);
    header->moveSection(header->visualIndex(13), 0);
    m_applyingWidths = false;
}

bool MainFrame::passTermsGate()
{
    if (m_values.agreementAccepted)
        return true;
    AgreementDialog dialog(this, true);
    UserPrompts::execDialog(dialog);
    if (dialog.accepted) {
        SettingsStore::storeAgreementAccepted();
        return true;
    }
    UserPrompts::endProcess(0);
    return false;
}

void MainFrame::handDatePatternsToWhoisChecker()
{
    WhoisChecker::setComDateFormat(m_values.comDateFormat);
    WhoisChecker::setNetDateFormat(m_values.netDateFormat);
    WhoisChecker::setBizDateFormat(m_values.bizDateFormat);
    WhoisChecker::setCcDateFormat(m_values.ccDateFormat);
    WhoisChecker::setOrgDateFormat(m_values.orgDateFormat);
    WhoisChecker::setUsDateFormat(m_values.usDateFormat);
    WhoisChecker::setInfoDateFormat(m_values.infoDateFormat);
    WhoisChecker::setMobiDateFormat(m_values.mobiDateFormat);
}

void MainFrame::showStartPage()
{
    QUrl address(ServiceEndpoints::current().startPageAddress);
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("v"), m_values.version);
    address.setQuery(query);
    m_startPageAddress = address;
    m_statusPane->showStartPage(address);
}

void MainFrame::hyperlinkUpdate(const QUrl &link)
{
    const QUrl target = link.isRelative() && !link.isEmpty() ? m_startPageAddress.resolved(link) : link;
    if (target.isValid() && !target.isEmpty() && QDesktopServices::openUrl(target))
        return;
    ErrorStream::print(kWhere,
        QStringLiteral("cannot open the link \"") + link.toString() + QStringLiteral("\" in the default browser"));
    UserPrompts::information(this, QString(), m_values.browserErrorMessage);
}

void MainFrame::confirmQuit()
{
    if (!UserPrompts::question(this, QStringLiteral("Quit Corvane"),
            QStringLiteral("Are you sure you want to exit Corvane? \nAll unsaved data will be lost")))
        return;
    m_settings->save();
    UserPrompts::endProcess(0);
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    event->ignore();
}

void MainFrame::setStatusText(const QString &text)
{
    m_statusPane->setStatusText(text);
}

void MainFrame::buildActiveProxyLists()
{
    m_state.proxies.buildActiveProxyLists();
}

std::optional<QString> MainFrame::pickRandomProxy(int kind) const
{
    return m_state.proxies.pickRandomProxy(kind);
}
