#include "ProcessSetup.h"

#include <csignal>

void setUpProcess()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}
