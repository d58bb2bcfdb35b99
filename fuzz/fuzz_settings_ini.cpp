// A "tonquill.ini" as the tool reads it at start.
#include "fuzz_support.h"

#include "platform/settings.h"

namespace {

// Whether `value` stands in `content` as the rest of a line, up to spaces and tabs before the
// line end: a value is taken as written.
bool ends_a_line(const QByteArray &content, const QByteArray &value)
{
    for (int at = content.indexOf(value); at >= 0; at = content.indexOf(value, at + 1)) {
        int end = at + value.size();
        while (end < content.size() && (content.at(end) == ' ' || content.at(end) == '\t'))
            ++end;
        if (end < content.size() && content.at(end) == '\r')
            ++end;
        if (end == content.size() || content.at(end) == '\n')
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content = fuzz_input(data, size);
    const SettingsFile file = parse_settings_file(content, QStringLiteral("tonquill.ini"));

    const QStringList names = setting_names();
    for (const auto &entry : file.values) {
        FUZZ_CHECK(names.contains(entry.first));
        const QByteArray value = entry.second.toUtf8();
        FUZZ_CHECK(!value.startsWith(' ') && !value.endsWith(' ') && !value.startsWith('\t') && !value.endsWith('\t'));
        if (!value.isEmpty())
            FUZZ_CHECK(ends_a_line(content, value));
    }
    return 0;
}
