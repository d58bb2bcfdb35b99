// A plain Windows program built by tst_windows_layer and run under Wine: prints, for the code
// page given as its argument, every character (UTF-16 unit, surrogates left out) that the page
// holds exactly, as "XXXX" and its bytes in hex, one a line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const UINT page = UINT(std::atoi(argv[1]));
    for (unsigned u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u < 0xE000)
            continue;
        const WCHAR w = WCHAR(u);
        char bytes[8];
        BOOL used = FALSE;
        const bool utf8 = page == CP_UTF8;
        const int n = WideCharToMultiByte(page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, &w, 1, bytes, sizeof bytes,
                                          utf8 ? nullptr : "?", utf8 ? nullptr : &used);
        WCHAR back[4];
        const int m = MultiByteToWideChar(page, 0, bytes, n, back, 4);
        if (used || m != 1 || back[0] != w)
            continue;
        std::printf("%04X", u);
        for (int i = 0; i < n; ++i)
            std::printf(" %02X", unsigned(static_cast<unsigned char>(bytes[i])));
        std::printf("\n");
    }
    return 0;
}
