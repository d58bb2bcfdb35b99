// A member name as stored (first byte: bit 0 is the UTF-8 flag), decoded, then turned into the
// place it lands inside the target folder.
#include "fuzz_support.h"

#include "platform/archive.h"

#include <QRegularExpression>
#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool utf8_flag = data[0] & 1;
    const QByteArray raw = fuzz_input(data + 1, size - 1);

    const Result<QString> name = decode_member_name(raw, utf8_flag);
    if (!utf8_flag) {
        // Code page 437 has a character for every byte.
        FUZZ_CHECK(name);
        FUZZ_CHECK(name->size() == raw.size());
        for (int i = 0; i < raw.size(); ++i)
            if (uchar(raw.at(i)) < 0x80)
                FUZZ_CHECK(name->at(i).unicode() == uchar(raw.at(i)));
            else
                FUZZ_CHECK(name->at(i).unicode() >= 0x80);
    } else if (name) {
        // The decoder drops a leading byte-order mark.
        FUZZ_CHECK(name->toUtf8() == (raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw));
    }
    if (!name)
        return 0;

    static const QRegularExpression drive_or_colon(QStringLiteral("^([A-Za-z]:|:)"));
    const QString path = zip_member_path(*name);
    FUZZ_CHECK(!path.contains(QLatin1Char('\\')));
    FUZZ_CHECK(!drive_or_colon.match(path).hasMatch());
    if (path.isEmpty())
        return 0;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        FUZZ_CHECK(!part.isEmpty());
        FUZZ_CHECK(part != QLatin1String(".") && part != QLatin1String(".."));
    }
    // A name already in its place stays where it is.
    FUZZ_CHECK(zip_member_path(path) == path);
    return 0;
}
