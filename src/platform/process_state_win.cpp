#include "platform/process_state.h"

#include <windows.h>

bool process_running(std::int64_t pid)
{
    if (pid <= 0 || pid > std::int64_t(MAXDWORD))
        return true;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    // No such process answers ERROR_INVALID_PARAMETER; any other refusal (access) is a live one.
    if (!process)
        return GetLastError() != ERROR_INVALID_PARAMETER;
    // An ended process stays open while someone holds a handle to it, and is then signalled.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
