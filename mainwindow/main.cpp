#include "MainFrame.h"

int main(int argc, char **argv)
{
    return MainFrame::main(argc, argv);
}
