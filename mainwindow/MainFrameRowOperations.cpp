#include "MainFrame.h"

// The row operations of the Edit menu, the tool bar and the pop-up menu.

void MainFrame::addDomains() {}

void MainFrame::removeSelected() {}

void MainFrame::removeHighlighted() {}

void MainFrame::clearTable() {}

void MainFrame::selectAll() {}

void MainFrame::selectNone() {}

void MainFrame::invertSelection() {}
