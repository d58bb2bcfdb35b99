#include "platform/file_name_rule.h"

namespace {

bool is_high_surrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool is_dropped(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x200E || c == 0x200F || c == 0x061C;
}

// The full-width form of a character that a file system refuses, or 0.
char16_t full_width(char16_t c)
{
    switch (c) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|': return char16_t(c - 0x20 + 0xFF00);
    default: return 0;
    }
}

std::size_t utf8_bytes(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Only the capitals of these letters matter, so plain ASCII suffices, with "ı" (dotless i),
// whose capital is I.
char16_t capital(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return char16_t(c - u'a' + u'A');
    return c == 0x0131 ? u'I' : c;
}

// Windows maps these to devices in every folder, whatever follows the first dot, and ignores
// spaces before that dot. COM and LPT take a superscript digit too.
bool is_device_name(const std::u16string &part)
{
    std::u16string base = part;
    while (!base.empty() && base.back() == u' ')
        base.pop_back();
    for (char16_t &c : base)
        c = capital(c);
    for (const char16_t *fixed : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
        if (base == fixed)
            return true;
    if (base.size() != 4 || (base.compare(0, 3, u"COM") != 0 && base.compare(0, 3, u"LPT") != 0))
        return false;
    const char16_t last = base[3];
    return (last >= u'0' && last <= u'9') || last == 0x00B9 || last == 0x00B2 || last == 0x00B3;
}

}  // namespace

std::u16string replace_refused_characters(const std::u16string &text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            out += c;
            out += text[++i];
        } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
            out += char16_t(0xFFFD);
        } else if (const char16_t wide = full_width(c)) {
            out += wide;
        } else if (!is_dropped(c)) {
            out += c;
        }
    }
    return out;
}

std::u16string file_name_base(const std::u16string &text)
{
    const std::u16string clean = replace_refused_characters(text);
    // Cut at the last whole character that fits.
    std::size_t bytes = 0;
    std::size_t end = 0;
    while (end < clean.size()) {
        const bool pair = is_high_surrogate(clean[end]);
        const char32_t c = pair ? 0x10000 : clean[end];
        bytes += utf8_bytes(c);
        if (bytes > kFileNameBaseBytes)
            break;
        end += pair ? 2 : 1;
    }
    std::u16string base = clean.substr(0, end);
    while (!base.empty() && (base.back() == u'.' || base.back() == u' '))
        base.pop_back();
    const std::size_t dot = base.find(u'.');
    const std::u16string first = base.substr(0, dot);
    if (is_device_name(first)) {
        // Before the spaces that Windows would ignore, so the name reads CON_ and not "CON _".
        std::size_t at = first.size();
        while (at > 0 && first[at - 1] == u' ')
            --at;
        std::u16string marked = base.substr(0, at);
        marked.push_back(u'_');
        marked.append(base, at, std::u16string::npos);
        return marked;
    }
    return base;
}

std::u16string song_file_name_base(const std::u16string &title, const std::u16string &singer)
{
    if (replace_refused_characters(title).empty() && replace_refused_characters(singer).empty())
        return {};
    std::u16string label = title;
    label.append(u" - ");
    label.append(singer);
    return file_name_base(label);
}
