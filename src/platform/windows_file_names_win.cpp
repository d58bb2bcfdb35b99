#include "platform/windows_file_names_win.h"

namespace {

// Only the capitals of these letters matter, so plain ASCII suffices, with "ı" (dotless i),
// whose capital is I.
wchar_t capital(wchar_t c)
{
    if (c >= L'a' && c <= L'z')
        return wchar_t(c - L'a' + L'A');
    return c == 0x0131 ? L'I' : c;
}

// Device names that Windows maps to devices in every folder, with or without an extension.
bool is_device_name(const std::wstring &name)
{
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t &c : base)
        c = capital(c);
    for (const wchar_t *fixed : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == fixed)
            return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t last = base[3];
        return (last >= L'0' && last <= L'9') || last == 0x00B9 || last == 0x00B2 || last == 0x00B3;
    }
    return false;
}

}  // namespace

bool windows_file_name_accepted(const std::wstring &name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (const wchar_t c : name) {
        if (c < 0x20)
            return false;
        // ":" would name an alternate data stream of another file.
        if (std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos)
            return false;
    }
    // Windows drops trailing dots and spaces, so the file would get another name.
    if (name.back() == L'.' || name.back() == L' ')
        return false;
    return !is_device_name(name);
}
