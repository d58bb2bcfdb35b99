#pragma once

// Without Qt, so that the Wine test links it into a plain Windows program.

#include <cstdint>

// Whether a process with the id `pid` runs on this machine now. A process that this one may
// not look at counts as running, and so does an id that is no valid process id, so that a
// caller never takes a live process for an ended one.
bool process_running(std::int64_t pid);
