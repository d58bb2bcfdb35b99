#pragma once

// The rules Windows sets for the name of one file in a folder, on their own, without Qt, so
// that a plain Windows program can link them (the Wine test does).

#include <string>

// Whether Windows keeps `name` (UTF-16) as the name of one file inside a folder: not empty,
// at most 255 units, no control character, none of <>:"/\|?*, no trailing dot or space, and
// no device name such as CON or COM1, with or without an extension.
bool windows_file_name_accepted(const std::wstring &name);
