#include "platform/json_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxDepth = 1024;

QString text_of(const std::string &s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

// The UTF-16 unit of a "\uXXXX" escape at p, or -1 where there is none.
int escaped_unit(const char *p, const char *end)
{
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
        return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
        const char c = p[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Qt's parser took two things a careless service sends that the standard refuses: a raw control
// character inside a text (lyrics with a bare tab or line end) and one half of a surrogate pair
// (a text cut inside an emoji). The first is escaped; the second becomes U+FFFD, as a decoder
// shows a broken sequence. Everything else is left for the parser to judge.
bool needs_mending(const QByteArray &utf8)
{
    bool in_text = false;
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"')
            in_text = !in_text;
        else if (in_text && (c < 0x20 || c == '\\'))
            return true;
    }
    return false;
}

std::string with_texts_mended(const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(std::size_t(utf8.size()));
    const char *p = utf8.constData();
    const char *const end = p + utf8.size();
    bool in_text = false;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!in_text || (c >= 0x20 && c != '\\')) {
            if (c == '"')
                in_text = !in_text;
            out += char(c);
            ++p;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            ++p;
        } else {
            const int unit = escaped_unit(p, end);
            std::size_t length = std::min<std::size_t>(2, std::size_t(end - p));
            if (unit >= 0) {
                length = 6;
                if (is_high(unit) && is_low(escaped_unit(p + 6, end)))
                    length = 12;
                else if (is_high(unit) || is_low(unit)) {
                    out += "\\ufffd";
                    p += 6;
                    continue;
                }
            }
            out.append(p, length);
            p += length;
        }
    }
    return out;
}

// Builds the Qt values while nlohmann's parser reads, without a tree of its own in between.
class Builder : public nlohmann::json_sax<Json> {
public:
    explicit Builder(const JsonMemberFilter *keep) : keep_(keep) {}

    std::optional<QJsonDocument> document;

    bool null() override { return add(QJsonValue(QJsonValue::Null)); }
    bool boolean(bool b) override { return add(QJsonValue(b)); }
    bool number_integer(number_integer_t n) override { return add(QJsonValue(qint64(n))); }
    bool number_unsigned(number_unsigned_t n) override
    {
        if (n <= number_unsigned_t(INT64_MAX))
            return add(QJsonValue(qint64(n)));
        return add(QJsonValue(double(n)));
    }
    bool number_float(number_float_t d, const string_t &) override
    {
        // Qt refuses a number out of the double range ("1e400").
        return std::isfinite(d) && add(QJsonValue(d));
    }
    bool string(string_t &s) override { return add(skipping() ? QJsonValue() : QJsonValue(text_of(s))); }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t &k) override
    {
        if (discarding_ > 0)
            return true;
        if (keep_ && !(*keep_)(int(levels_.size()), k))
            skip_next_ = true;
        else
            levels_.back().key = text_of(k);
        return true;
    }
    bool end_object() override
    {
        if (discarding_ > 0) {
            --discarding_;
            return true;
        }
        Level level = std::move(levels_.back());
        levels_.pop_back();
        // Sorted by name, the last of each repeated name kept; inserted in order, so a large
        // object costs n log n, not n².
        std::vector<std::pair<QString, QJsonValue>> &m = level.members;
        std::stable_sort(m.begin(), m.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonObject object;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (i + 1 == m.size() || m[i + 1].first != m[i].first)
                object.insert(m[i].first, m[i].second);
        return close(QJsonValue(object));
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override
    {
        if (discarding_ > 0) {
            --discarding_;
            return true;
        }
        QJsonArray array = std::move(levels_.back().array);
        levels_.pop_back();
        return close(QJsonValue(array));
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    struct Level {
        bool object = false;
        QString key;
        std::vector<std::pair<QString, QJsonValue>> members;
        QJsonArray array;
    };
    std::vector<Level> levels_;
    const JsonMemberFilter *keep_ = nullptr;
    bool skip_next_ = false;      // the value after a skipped name
    std::size_t discarding_ = 0;  // containers open inside a skipped value

    bool skipping() const { return skip_next_ || discarding_ > 0; }

    bool open(bool object)
    {
        // A scalar at the top is refused, as Qt refuses it; so is deeper nesting than Qt takes.
        if (document || levels_.size() + discarding_ >= kMaxDepth)
            return false;
        if (discarding_ > 0 || skip_next_) {
            skip_next_ = false;
            ++discarding_;
            return true;
        }
        Level level;
        level.object = object;
        levels_.push_back(std::move(level));
        return true;
    }

    bool add(const QJsonValue &v)
    {
        if (levels_.empty())
            return false;
        if (discarding_ > 0)
            return true;
        if (skip_next_) {
            skip_next_ = false;
            return true;
        }
        Level &level = levels_.back();
        if (level.object)
            level.members.emplace_back(std::move(level.key), v);
        else
            level.array.append(v);
        return true;
    }

    bool close(const QJsonValue &v)
    {
        if (!levels_.empty())
            return add(v);
        document = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
        return true;
    }
};

}  // namespace

bool is_utf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        unsigned int cp = 0;
        unsigned int min = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

bool json_nests_deeper_than(const char *begin, const char *end, int max_depth)
{
    int depth = 0;
    bool in_text = false;
    for (const char *p = begin; p != end; ++p) {
        if (in_text) {
            if (*p == '\\' && p + 1 != end)
                ++p;
            else if (*p == '"')
                in_text = false;
        } else if (*p == '"') {
            in_text = true;
        } else if (*p == '[' || *p == '{') {
            if (++depth > max_depth)
                return true;
        } else if (*p == ']' || *p == '}') {
            --depth;
        }
    }
    return false;
}

std::optional<QJsonDocument> read_json_document(const QByteArray &utf8)
{
    return read_json_document(utf8, nullptr);
}

std::optional<QJsonDocument> read_json_document(const QByteArray &utf8, const JsonMemberFilter &keep)
{
    Builder builder(keep ? &keep : nullptr);
    // Most replies need nothing mended: they are read in place, without a copy of their size.
    bool read = false;
    if (needs_mending(utf8)) {
        const std::string text = with_texts_mended(utf8);
        read = Json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
    } else {
        read = Json::sax_parse(utf8.constData(), utf8.constData() + utf8.size(), &builder,
                               nlohmann::json::input_format_t::json, true);
    }
    if (!read || !builder.document)
        return std::nullopt;
    return builder.document;
}
