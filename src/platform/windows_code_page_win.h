#pragma once

// The conversion into a Windows code page on its own, without Qt, so that a plain Windows
// program can link it (the Wine test does).

#include <string>

struct CodePageBytes {
    std::string bytes;
    bool exact = true;  // converting the bytes back gives the text, nothing was replaced
};

// `text` (UTF-16) in the Windows code page `page`; a character it cannot hold becomes "?".
CodePageBytes utf16_to_code_page(unsigned page, const std::wstring &text);
