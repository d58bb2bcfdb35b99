#pragma once

#include "platform/http.h"

// The limits of every playlist page request: 5 s to connect, 5 s for each wait for data.
inline constexpr HttpTimeouts kPlaylistPageTimeouts{5, 5};
