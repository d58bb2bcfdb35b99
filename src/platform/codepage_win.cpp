#include "platform/codepage.h"

#include <windows.h>

namespace {

CodePageText to_windows_code_page(UINT page, const QString &text)
{
    CodePageText out;
    if (text.isEmpty())
        return out;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // No best-fit mapping: a look-alike character would silently name another path. UTF-8
    // takes neither that flag nor a default character (the call fails with them); it holds
    // every character, and the round trip below still tells.
    const bool utf8 = page == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *fallback = utf8 ? nullptr : "?";
    BOOL used_default = FALSE;
    BOOL *used = utf8 ? nullptr : &used_default;
    const int size = WideCharToMultiByte(page, flags, wide, text.size(), nullptr, 0, fallback, used);
    out.bytes.resize(size);
    WideCharToMultiByte(page, flags, wide, text.size(), out.bytes.data(), size, fallback, used);
    QString back(MultiByteToWideChar(page, 0, out.bytes.constData(), out.bytes.size(), nullptr, 0), Qt::Uninitialized);
    MultiByteToWideChar(page, 0, out.bytes.constData(), out.bytes.size(), reinterpret_cast<wchar_t *>(back.data()),
                        back.size());
    out.exact = !used_default && back == text;
    return out;
}

} // namespace

std::optional<CodePageEncoder> windows_code_page(unsigned number)
{
    if (!IsValidCodePage(number))
        return std::nullopt;
    return CodePageEncoder([number](const QString &text) { return to_windows_code_page(UINT(number), text); });
}
