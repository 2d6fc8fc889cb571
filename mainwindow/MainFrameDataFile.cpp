#include "MainFrame.h"

// Opening and saving data files.

void MainFrame::openDataFile() {}

void MainFrame::saveDataFile() {}
