#include "platform/passphrase.h"

#include <windows.h>

Result<QByteArray> read_hidden_line(const QString &prompt)
{
    HANDLE in =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        if (in != INVALID_HANDLE_VALUE)
            CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        return Result<QByteArray>::fail(FailureKind::Local,
                                        QStringLiteral(
                                            "no console to read the passphrase from; set TONQUILL_SIGNING_PASSPHRASE"));
    }
    DWORD written = 0;
    WriteConsoleW(out, prompt.utf16(), DWORD(prompt.size()), &written, nullptr);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, (mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    QString line;
    wchar_t c = 0;
    DWORD got = 0;
    while (ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1 && c != L'\n')
        if (c != L'\r')
            line.append(QChar(c));
    SetConsoleMode(in, mode);
    WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
    CloseHandle(in);
    CloseHandle(out);
    return Result<QByteArray>::ok(line.toUtf8());
}
