#include "MainFrame.h"

#include "DomainTableModel.h"
#include "PreferencesDialog.h"
#include "ProxySettingsDialog.h"
#include "UserPrompts.h"

// The Proxy Settings and Preferences actions: dialogs read back into the program-wide values.

void MainFrame::showProxySettings()
{
    ProxySettingsDialog dialog(this, true, m_state);
    UserPrompts::execDialog(dialog);
    if (dialog.cancelled)
        return;
    m_state.useProxyAlexaRank = dialog.alexaRankFlag;
    m_state.useProxyAlexaBl = dialog.alexaBlFlag;
    m_state.useProxyGooglePr = dialog.googlePrFlag;
    m_state.useProxyGoogleBl = dialog.googleBlFlag;
    m_state.useProxyYahooBl = dialog.yahooBlFlag;
    m_state.useProxyWhois = dialog.whoisFlag;
    // Only kept in memory; the list and switches are stored at a confirmed quit.
    m_state.proxies.setEntries(dialog.proxyLines);
    buildActiveProxyLists();
}

void MainFrame::showPreferences()
{
    PreferencesDialog dialog(this, true, m_state, *m_resultsTable);
    UserPrompts::execDialog(dialog);
    if (dialog.cancelled)
        return;
    m_state.scanAlexaRank = dialog.alexaRankFlag;
    m_state.scanAlexaBl = dialog.alexaBlFlag;
    m_state.scanGooglePr = dialog.googlePrFlag;
    m_state.scanGoogleBl = dialog.googleBlFlag;
    m_state.scanYahooBl = dialog.yahooBlFlag;
    m_state.maxThreads = dialog.threadLimit;
    for (int column = 0; column < PreferencesDialog::ResultColumnCount; ++column)
        setColumnShown(DomainTableModel::columnName(column), dialog.columnShown[size_t(column)]);
}
