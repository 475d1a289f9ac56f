#include "parentdeath.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

void DieWithParent(pid_t parent) noexcept
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl has already handed the child to
    // another process, and no death signal will ever come.
    if (getppid() != parent) {
        raise(SIGKILL);
        _exit(127);
    }
}
