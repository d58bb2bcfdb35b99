// The installer script for a working directory (the input after its first byte, as UTF-8) in
// one of several code pages (chosen by the first byte): the OEM pages cmd reads batch files in
// (437, 850, 936) through the encoder the program uses, and a few ANSI and other pages. Whenever the code page can hold
// the path, and the path holds no double quote or control character, the script is written: eight lines joined by CR
// LF, each path inside double quotes with every "%" doubled.
#include "fuzz_support.h"

#include "platform/codepage.h"
#include "selfupdate/copy_rules.h"
#include "selfupdate/update_script.h"

#include <QStringList>
#include <QTextCodec>

namespace {

bool holds(QTextCodec *codec, const QString &text)
{
    return to_code_page(codec, text).exact;
}

// The quoted paths of a line, each with its doubled "%" undone; nothing when a quoted part
// holds a "%" that is not doubled.
std::optional<QStringList> quoted_paths(const QString &line)
{
    const QStringList pieces = line.split(QLatin1Char('"'));
    if (pieces.size() % 2 == 0)
        return std::nullopt;
    QStringList paths;
    for (int i = 1; i < pieces.size(); i += 2) {
        const QString &p = pieces.at(i);
        QString plain;
        for (int k = 0; k < p.size(); ++k) {
            if (p.at(k) == QLatin1Char('%')) {
                if (k + 1 >= p.size() || p.at(k + 1) != QLatin1Char('%'))
                    return std::nullopt;
                ++k;
            }
            plain += p.at(k);
        }
        paths << plain;
    }
    return paths;
}

// Whether the script's text names `path`: a "." after a trailing backslash names the folder itself.
bool names(const QString &written, const QString &path)
{
    return written == path || (path.endsWith(QLatin1Char('\\')) && written == path + QLatin1Char('.'));
}

QString joined(const QString &folder, const char *name)
{
    return folder.endsWith(QLatin1Char('\\')) ? folder + QLatin1String(name)
                                              : folder + QLatin1Char('\\') + QLatin1String(name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    struct Page {
        unsigned number;  // 0: none, the codec's own conversion
        const char *codec;
    };
    static const Page kPages[] = {{437, "IBM437"},  {850, "IBM850"},     {936, "GBK"}, {0, "windows-1252"},
                                  {0, "Shift_JIS"}, {0, "windows-1251"}, {0, "UTF-8"}, {0, "Big5"}};
    if (size == 0)
        return 0;
    const Page &page = kPages[data[0] % 8];
    QTextCodec *codec = QTextCodec::codecForName(page.codec);
    FUZZ_CHECK(codec);
    const QString dir = fuzz_text(fuzz_input(data + 1, size - 1));

    CodePageEncoder encode = [codec](const QString &text) { return to_code_page(codec, text); };
    if (page.number != 0) {
        static std::optional<CodePageEncoder> oem[3] = {windows_code_page(437), windows_code_page(850),
                                                        windows_code_page(936)};
        const std::optional<CodePageEncoder> &found = oem[data[0] % 8];
        FUZZ_CHECK(found);
        encode = *found;
    }
    const Result<QByteArray> script = installer_script(dir, encode);

    bool plain = true;
    for (const QChar c : dir)
        if (c == QLatin1Char('"') || c.unicode() < 0x20)
            plain = false;
    // A folder the copy rules refuse (device names, characters cmd can not carry) is refused
    // whatever the code page.
    const bool must_work = plain && bool(check_script_folder(dir)) && holds(codec, joined(dir, "main.exe")) &&
                           holds(codec, joined(dir, "temp"));
    if (!script) {
        FUZZ_CHECK(!must_work);
        return 0;
    }

    FUZZ_CHECK(!script->endsWith("\r\n"));
    const QList<QByteArray> raw_lines = script->split('\n');
    FUZZ_CHECK(raw_lines.size() == 8);
    QStringList lines;
    for (int i = 0; i < raw_lines.size(); ++i) {
        QByteArray l = raw_lines.at(i);
        if (i < 7) {
            FUZZ_CHECK(l.endsWith('\r'));
            l.chop(1);
        }
        FUZZ_CHECK(!l.contains('\r'));
        lines << codec->toUnicode(l);
    }
    FUZZ_CHECK(lines.at(7) == QLatin1String("exit"));
    FUZZ_CHECK(lines.at(2) == QLatin1String("del main.exe"));

    const std::optional<QStringList> copy = quoted_paths(lines.at(3));
    FUZZ_CHECK(copy && copy->size() == 2);
    FUZZ_CHECK(lines.at(3).startsWith(QLatin1String("xcopy \"")) && lines.at(3).endsWith(QLatin1String("\" /e/y")));
    FUZZ_CHECK(names(copy->at(0), joined(dir, "temp")));
    FUZZ_CHECK(names(copy->at(1), dir));

    const std::optional<QStringList> start = quoted_paths(lines.at(6));
    FUZZ_CHECK(start && start->size() == 2 && start->at(0).isEmpty());
    FUZZ_CHECK(names(start->at(1), joined(dir, "main.exe")));
    return 0;
}
