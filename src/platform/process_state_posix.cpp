#include "platform/process_state.h"

#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/types.h>

bool process_running(std::int64_t pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return true;
    // Signal 0 checks only that the process exists; EPERM: it does, under another user.
    return kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}
