#include "MainFrame.h"

// The Whois Info dialog, from the Tools menu and, with the full whois, from the pop-up.

void MainFrame::showWhoisDialog() { }

void MainFrame::showFullWhois() { }
