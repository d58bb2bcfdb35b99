#include "platform/codepage.h"

#include "platform/cp437.h"

#include <QHash>
#include <QTextCodec>
#include <QVector>

#include <memory>

namespace {

// Code page 850's upper half as Windows (and Wine) converts it.
// clang-format off
const ushort kCp850UpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// A single-byte code page from the character each byte stands for; the lower half is ASCII,
// control characters included, as Windows has it (Qt's tables swap 0x1A, 0x1C and 0x7F).
CodePageEncoder single_byte_page(const QString &upper_half)
{
    auto bytes = std::make_shared<QHash<ushort, char>>();
    for (int b = 1; b < 0x80; ++b)
        bytes->insert(ushort(b), char(b));
    for (int b = 0; b < 0x80; ++b)
        bytes->insert(upper_half.at(b).unicode(), char(0x80 + b));
    return [bytes](const QString &text) {
        CodePageText out;
        for (const QChar c : text) {
            const auto found = bytes->constFind(c.unicode());
            if (found == bytes->constEnd()) {
                out.bytes.append('?');
                out.exact = false;
            } else {
                out.bytes.append(*found);
            }
        }
        return out;
    };
}

}  // namespace

// Wine's cmd reads the script with Wine's own tables, which are Windows' own. For 437 and 850
// they differ from Qt's in a few characters (Qt's 437 holds Greek mu at 0xE6 where Windows has
// the micro sign), so these two are written from Windows' table here; Qt's tables for 936,
// 1252 and UTF-8 are the same as Wine's for every character. Other pages are not offered: a
// path written in a table that differs from the reader's names another folder.
std::optional<CodePageEncoder> windows_code_page(unsigned number)
{
    if (number == 437) {
        QByteArray upper(128, '\0');
        for (int b = 0; b < 0x80; ++b)
            upper[b] = char(0x80 + b);
        return single_byte_page(decode_cp437(upper));
    }
    if (number == 850) {
        QString upper;
        for (const ushort u : kCp850UpperHalf)
            upper += QChar(u);
        return single_byte_page(upper);
    }
    if (number == 65001)
        return CodePageEncoder([](const QString &text) {
            // Every character but a lone surrogate half. A leading U+FEFF is a character here,
            // as it is for cmd, not a byte order mark to drop.
            const QByteArray bytes = text.toUtf8();
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QString back = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
            return CodePageText{bytes, back == text};
        });
    QTextCodec *codec = nullptr;
    if (number == 936)
        codec = QTextCodec::codecForName("GBK");
    else if (number == 1252)
        codec = QTextCodec::codecForName("windows-1252");
    if (!codec)
        return std::nullopt;
    return CodePageEncoder([codec](const QString &text) { return to_code_page(codec, text); });
}
