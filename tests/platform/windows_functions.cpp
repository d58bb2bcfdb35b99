// A plain Windows program (no Qt) built by tst_windows_layer with mingw-w64 and run under Wine:
// the Windows-only functions that need no Qt, against Wine's implementation of the Windows API.
// Prints one line per broken case and exits with the number of them.
#include "platform/file_name_rule.h"
#include "platform/process_state.h"
#include "platform/windows_code_page_win.h"
#include "platform/windows_file_names_win.h"
#include "support/file_name_cases.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int g_failures = 0;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

void check_name(const std::wstring &name, bool accepted, const char *what)
{
    check(windows_file_name_accepted(name) == accepted, what);
}

void check_page(unsigned page, const std::wstring &text, const std::string &bytes, bool exact, const char *what)
{
    const CodePageBytes c = utf16_to_code_page(page, text);
    check(c.bytes == bytes && c.exact == exact, what);
}

std::wstring wide(const std::u16string &text)
{
    return std::wstring(text.begin(), text.end());
}

// Windows creates the file `name` in `folder` and lists it under exactly that name.
bool kept_as_given(const std::wstring &folder, const std::wstring &name)
{
    const std::wstring path = folder + L"\\" + name;
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    int files = 0;
    bool same = false;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring listed = found.cFileName;
            if (listed == L"." || listed == L"..")
                continue;
            ++files;
            same = listed == name;
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    DeleteFileW(path.c_str());
    return files == 1 && same;
}

// The names of the shared table, as the rule makes them here and as Windows keeps them.
void check_file_name_rule()
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = std::wstring(temp, length) + L"tonquill-names";
    CreateDirectoryW(folder.c_str(), nullptr);
    // The probe itself: names that Windows changes or refuses.
    check(!kept_as_given(folder, L"Rain - Blue."), "a trailing dot is not kept as given");
    check(!kept_as_given(folder, L"Rain - AC/DC.m4a"), "a slash is not kept as given");
    check(!kept_as_given(folder, L"What? - Blue.m4a"), "a question mark is not kept as given");
    for (const NameBaseCase &c : name_base_cases())
        check(file_name_base(c.text) == c.base, c.row);
    for (const SongNameCase &c : song_name_cases()) {
        const std::u16string base = song_file_name_base(c.title, c.singer);
        check(base == c.base, c.row);
        if (base.empty())
            continue;
        for (const std::wstring &name : {wide(base) + L".m4a", wide(base) + L" (9999).lrc.XXXXXX"}) {
            check(windows_file_name_accepted(name), (std::string(c.row) + ": accepted").c_str());
            check(kept_as_given(folder, name), (std::string(c.row) + ": kept as given").c_str());
        }
    }
    RemoveDirectoryW(folder.c_str());
}

// Whether a process runs, for this one, one that has ended and an id that names none.
void check_process_state()
{
    check(process_running(GetCurrentProcessId()), "this process runs");
    check(process_running(0), "id 0 counts as running");
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &child)) {
        check(false, "cmd.exe starts");
        return;
    }
    WaitForSingleObject(child.hProcess, 30000);
    check(!process_running(child.dwProcessId), "an ended process whose handle is still held has ended");
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    check(!process_running(child.dwProcessId), "an ended process has ended");
}

}  // namespace

int main()
{
    check_file_name_rule();
    check_process_state();
    check_name(L"\x6674\x5929 - \x5468\x6770\x4F26.m4a", true, "a Chinese song name is accepted");
    check_name(L"Song - Singer.lrc", true, "a plain name is accepted");
    check_name(L"", false, "an empty name is refused");
    check_name(std::wstring(255, L'a'), true, "255 characters are accepted");
    check_name(std::wstring(256, L'a'), false, "256 characters are refused");
    check_name(L"a:b.m4a", false, "a colon is refused");
    check_name(L"a?b.m4a", false, "a question mark is refused");
    check_name(L"a\\b.m4a", false, "a backslash is refused");
    check_name(L"a\tb.m4a", false, "a control character is refused");
    check_name(L"name.", false, "a trailing dot is refused");
    check_name(L"name ", false, "a trailing space is refused");
    check_name(L"CON", false, "CON is refused");
    check_name(L"con.m4a", false, "con with an extension is refused");
    check_name(L"Aux .lrc", false, "AUX with spaces before the extension is refused");
    check_name(L"COM1", false, "COM1 is refused");
    check_name(L"lpt\x00B9.txt", false, "LPT with a superscript digit is refused");
    check_name(L"CONOUT$", false, "CONOUT$ is refused");
    check_name(L"COM10", true, "COM10 is no device");
    check_name(L"CONSOLE.m4a", true, "a name that only starts with CON is accepted");
    check_name(L"a<b.m4a", false, "a less-than sign is refused");
    check_name(L"a>b.m4a", false, "a greater-than sign is refused");
    check_name(L"a\"b.m4a", false, "a double quote is refused");
    check_name(L"a/b.m4a", false, "a slash is refused");
    check_name(L"a|b.m4a", false, "a vertical bar is refused");
    check_name(L"a*b.m4a", false, "an asterisk is refused");
    check_name(L"a\x1F"
               L"b.m4a",
               false, "U+001F is refused");
    check_name(L"\x7F.m4a", true, "U+007F is no control character to Windows");
    check_name(L" a b.m4a", true, "a leading and an inner space are accepted");
    check_name(L".hidden", true, "a leading dot is accepted");
    check_name(L"con", false, "con in lower case is refused");
    check_name(L"CON.M4A", false, "CON with an extension in capitals is refused");
    check_name(L"CON..lrc", false, "CON with two dots is refused");
    check_name(L"com1.tar.gz", false, "com1 with two extensions is refused");
    check_name(L"prn", false, "prn is refused");
    check_name(L"Prn.txt", false, "Prn with an extension is refused");
    check_name(L"aux", false, "aux in lower case is refused");
    check_name(L"nul.lrc", false, "nul with an extension is refused");
    check_name(L"NUL", false, "NUL is refused");
    check_name(L"conin$", false, "conin$ in lower case is refused");
    check_name(L"CONIN$.log", false, "CONIN$ with an extension is refused");
    check_name(L"con\x0131n$", false, "CONIN$ written with a dotless i is refused");
    check_name(L"conout$.txt", false, "conout$ with an extension is refused");
    check_name(L"COM0", false, "COM0 is refused");
    check_name(L"com9.m4a", false, "com9 with an extension is refused");
    check_name(L"LPT0", false, "LPT0 is refused");
    check_name(L"lpt9", false, "lpt9 is refused");
    check_name(L"COM\x00B2", false, "COM with a superscript two is refused");
    check_name(L"COM\x00B3.lrc", false, "COM with a superscript three is refused");
    check_name(L"COM", true, "COM without a digit is accepted");
    check_name(L"LPTA.m4a", true, "LPT with a letter is accepted");
    check_name(L"COM:", false, "COM with a colon is refused");
    check_name(L"COM/", false, "COM with a slash is refused");
    check_name(L"LPT\x00B4", true, "LPT with an acute accent, beside the superscripts, is accepted");
    check_name(L"COM\x00B1", true, "COM with a plus-minus sign, beside the superscript two, is accepted");
    check_name(L"COM\x00B8", true, "COM with a cedilla, beside the superscript one, is accepted");
    check_name(L"COM\x00BA", true, "COM with an ordinal indicator, beside the superscript one, is accepted");
    check_name(L"PRNT.txt", true, "a name that only starts with PRN is accepted");

    check_page(1252, L"", "", true, "empty text");
    check_page(1252, L"xcopy \"C:\\temp\" /e/y", "xcopy \"C:\\temp\" /e/y", true, "ASCII is kept");
    check_page(1252, L"C:\\M\x00FCsik", "C:\\M\xFCsik", true, "u with diaeresis in code page 1252");
    check_page(1252, L"\x20AC", "\x80", true, "the euro sign in code page 1252");
    check_page(1252, L"D:\\\x97F3\x4E50", "D:\\??", false, "Chinese is not in code page 1252");
    // Best fit would turn the Greek alpha into "a".
    check_page(1252, L"\x03B1", "?", false, "no best-fit look-alike in code page 1252");
    check_page(936, L"D:\\\x97F3\x4E50", "D:\\\xD2\xF4\xC0\xD6", true, "Chinese in code page 936");
    check_page(936, L"a\x0E01", "a?", false, "Thai, which code page 936 lacks, becomes ?");
    check_page(437,
               L"\x00DC"
               L"ber",
               "\x9A"
               "ber",
               true, "U with diaeresis in code page 437");
    check_page(65001, L"\x97F3\x4E50", "\xE9\x9F\xB3\xE4\xB9\x90", true, "UTF-8 holds every character");
    return g_failures;
}
