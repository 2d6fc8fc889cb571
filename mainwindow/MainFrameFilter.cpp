#include "MainFrame.h"

// The filter run: criteria from the Filter List dialog, applied in the background.

void MainFrame::filterList() { }
