#include "platform/windows_code_page_win.h"

#include <windows.h>

CodePageBytes utf16_to_code_page(unsigned page, const std::wstring &text)
{
    CodePageBytes out;
    if (text.empty())
        return out;
    const int length = int(text.size());
    // No best-fit mapping: a look-alike character would silently name another path. UTF-8
    // takes neither that flag nor a default character (the call fails with them); it holds
    // every character, and the round trip below still tells.
    const bool utf8 = page == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *fallback = utf8 ? nullptr : "?";
    BOOL used_default = FALSE;
    BOOL *used = utf8 ? nullptr : &used_default;
    const int size = WideCharToMultiByte(page, flags, text.data(), length, nullptr, 0, fallback, used);
    out.bytes.resize(size_t(size));
    WideCharToMultiByte(page, flags, text.data(), length, &out.bytes[0], size, fallback, used);
    std::wstring back(size_t(MultiByteToWideChar(page, 0, out.bytes.data(), size, nullptr, 0)), L'\0');
    if (!back.empty())
        MultiByteToWideChar(page, 0, out.bytes.data(), size, &back[0], int(back.size()));
    out.exact = !used_default && back == text;
    return out;
}
