#include "platform/codepage.h"

#include <windows.h>

CodePageText to_ansi_code_page(const QString &text)
{
    CodePageText out;
    if (text.isEmpty())
        return out;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    // No best-fit mapping: a look-alike character would silently name another path.
    BOOL used_default = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, text.size(), nullptr, 0, "?",
                                         &used_default);
    out.bytes.resize(size);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, text.size(), out.bytes.data(), size, "?",
                        &used_default);
    QString back(MultiByteToWideChar(CP_ACP, 0, out.bytes.constData(), out.bytes.size(), nullptr, 0), Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, out.bytes.constData(), out.bytes.size(),
                        reinterpret_cast<wchar_t *>(back.data()), back.size());
    out.exact = !used_default && back == text;
    return out;
}
