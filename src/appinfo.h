#pragma once

// The product name and the running version; the version is compared with the published one.
// A build may set another version (CMake's TONQUILL_VERSION).
#ifndef TONQUILL_VERSION
#define TONQUILL_VERSION "1.0.1.2"
#endif
inline constexpr const char _VERSION[] = TONQUILL_VERSION;
inline constexpr const char _NAME[] = "Tonquill";
