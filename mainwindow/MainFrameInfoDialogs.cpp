#include "MainFrame.h"

// The statistics report and the About box.

void MainFrame::showStatistics() { }

void MainFrame::showAbout() { }
