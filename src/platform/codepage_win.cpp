#include "platform/codepage.h"

#include <windows.h>

CodePageText to_ansi_code_page(const QString &text)
{
    CodePageText out;
    if (text.isEmpty())
        return out;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // No best-fit mapping: a look-alike character would silently name another path. UTF-8 as
    // the active code page takes neither that flag nor a default character (the call fails
    // with them); it holds every character, and the round trip below still tells.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *fallback = utf8 ? nullptr : "?";
    BOOL used_default = FALSE;
    BOOL *used = utf8 ? nullptr : &used_default;
    const int size = WideCharToMultiByte(CP_ACP, flags, wide, text.size(), nullptr, 0, fallback, used);
    out.bytes.resize(size);
    WideCharToMultiByte(CP_ACP, flags, wide, text.size(), out.bytes.data(), size, fallback, used);
    QString back(MultiByteToWideChar(CP_ACP, 0, out.bytes.constData(), out.bytes.size(), nullptr, 0), Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, out.bytes.constData(), out.bytes.size(),
                        reinterpret_cast<wchar_t *>(back.data()), back.size());
    out.exact = !used_default && back == text;
    return out;
}
