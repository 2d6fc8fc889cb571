#include "MainFrame.h"

// The Proxy Settings and Preferences actions: dialogs read back into the program-wide values.

void MainFrame::showProxySettings() { }

void MainFrame::showPreferences() { }
