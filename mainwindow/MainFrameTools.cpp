#include "MainFrame.h"

// The Tools and Help menu actions and the pop-up's full whois.

void MainFrame::filterList() { }

void MainFrame::showWhoisDialog() { }

void MainFrame::showStatistics() { }

void MainFrame::showProxySettings() { }

void MainFrame::showPreferences() { }

void MainFrame::showAbout() { }

void MainFrame::showFullWhois() { }
