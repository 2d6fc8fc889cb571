/*
 * Sets process-wide state: SIGXFSZ is ignored, then freed memory is kept returnable.
 */
#include "ProcessSetup.h"

#include "FreedMemory.h"

#include <csignal>

void setUpProcess()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    keepFreedMemoryReturnable();
}
