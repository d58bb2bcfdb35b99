#include "platform/codepage.h"

#include "platform/windows_code_page_win.h"

#include <windows.h>

std::optional<CodePageEncoder> windows_code_page(unsigned number)
{
    if (!IsValidCodePage(number))
        return std::nullopt;
    return CodePageEncoder([number](const QString &text) {
        const CodePageBytes converted = utf16_to_code_page(number, text.toStdWString());
        return CodePageText{QByteArray(converted.bytes.data(), int(converted.bytes.size())), converted.exact};
    });
}
