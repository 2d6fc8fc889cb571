/*
 * Sets up the process, then hands the unchanged arguments to MainFrame::main.
 */
#include "MainFrame.h"
#include "ProcessSetup.h"

int main(int argc, char **argv)
{
    setUpProcess();
    return MainFrame::main(argc, argv);
}
