#include "MainFrame.h"

// Scan requests: update the marked or the highlighted rows, stop the dispatching.

void MainFrame::updateSelected() {}

void MainFrame::updateHighlighted() {}

void MainFrame::stopUpdate() {}
