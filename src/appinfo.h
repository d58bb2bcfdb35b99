#pragma once

// The product name and the running version; the version is compared with the published one.
inline constexpr const char _VERSION[] = "1.0.1.2";
inline constexpr const char _NAME[] = "Tonquill";
