#include "downloader/parse_reply_reader.h"

#include "platform/json_reader.h"
#include "platform/log.h"
#include "platform/text_cut.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextCodec>

#include <optional>
#include <utility>

namespace {

const char kAnythingWrong[] = "anything wrong";

// Songs of a reply that get their own console line.
constexpr int kEchoedSongs = 100;

// Python-like list items in UTF-8: 'a', 'b'.
void append_list_item(QByteArray &items, const QString &item)
{
    if (!items.isEmpty())
        items += ", ";
    items += '\'' + item.toUtf8() + '\'';
}

// Appends the list text of `items` followed by `last`: ['a', 'b', 'last'].
void list_text_with(QByteArray &out, const QByteArray &items, const QString &last)
{
    out += '[';
    out += items;
    if (!items.isEmpty())
        out += ", ";
    out += '\'';
    out += last.toUtf8();
    out += "']";
}

// A JSON null means "no value given"; keep it as an invalid QVariant so readers can tell.
QVariant stored_value(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return QVariant();
    return v.toVariant();
}

// A non-text JSON value as it stands in the reply, such as 123 or {"a":1}.
QString json_text(const QJsonValue &v)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Reasons may carry the service's text; they end in a box, so they are cut for one.
ParseOutcome failed(const QMessageLogger &at, const QString &text, SongList songs = {})
{
    const QString reason = cut_text(text, kBoxTextLength);
    at.critical().noquote() << reason;
    return ParseOutcome{0, reason, std::move(songs)};
}

}  // namespace

void ParseReplyReader::echo(const QString &title, const QString &author)
{
    // One buffer for every line of the reply.
    const int needed = titles_text_.size() + authors_text_.size() + 3 * (title.size() + author.size()) + 32;
    if (line_.capacity() < needed)
        line_.reserve(2 * needed);
    line_.resize(0);
    line_ += "     ";
    list_text_with(line_, titles_text_, title);
    line_ += '-';
    list_text_with(line_, authors_text_, author);
    line_ += "     ";
}

ParseOutcome ParseReplyReader::read(const QMessageLogger &at, const HttpResponse &reply)
{
    titles_text_.clear();
    authors_text_.clear();

    const QByteArray charset = reply.charset();
    QTextCodec *codec = charset.isEmpty() ? nullptr : codec_for_charset(charset);
    if (!charset.isEmpty() && !codec)
        return failed(at, QStringLiteral("The parse service's reply declares an unknown charset: ") +
                              QString::fromLatin1(charset));
    // Well-formed UTF-8 is read as it came: decoding it to text and back would cost three
    // copies of a reply that may hold a 15 MiB title.
    const bool as_is =
        (!codec || codec->mibEnum() == 106) && is_utf8(reply.body) && !reply.body.startsWith("\xEF\xBB\xBF");
    // Only the members read are kept: the reply's three and each song's five.
    const JsonMemberFilter read_members = [](int depth, const std::string &name) {
        if (depth == 1)
            return name == "code" || name == "data" || name == "error";
        if (depth == 3)
            return name == "title" || name == "author" || name == "lrc" || name == "url" || name == "pic";
        return true;
    };
    const std::optional<QJsonDocument> read =
        as_is ? read_json_document(reply.body, read_members)
              : read_json_document((codec ? codec->toUnicode(reply.body) : QString::fromUtf8(reply.body)).toUtf8(),
                                   read_members);
    if (!read)
        return failed(at, QStringLiteral("The parse service's reply is not JSON (HTTP status %1)").arg(reply.status));
    const QJsonDocument &doc = *read;
    if (!doc.isObject())
        return failed(at, QStringLiteral("The parse service's reply is not a JSON object"));
    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("code")))
        return failed(at, QStringLiteral("The parse service's reply has no code"));

    const QJsonValue code = root.value(QLatin1String("code"));
    if (!(code.isDouble() && code.toDouble() == 200)) {
        const QJsonValue error = root.value(QLatin1String("error"));
        QString reason;
        if (error.isString())
            reason = error.toString();
        else if (error.isUndefined() || error.isNull())
            reason = QStringLiteral("The parse service refused the lookup without giving a reason");
        else
            reason = json_text(error);
        reason = cut_text(reason, kBoxTextLength);
        at.warning().noquote() << reason;
        return ParseOutcome{0, reason, {}};
    }

    SongList songs;
    const QJsonValue data = root.value(QLatin1String("data"));
    if (!data.isArray())
        return failed(at, QString::fromLatin1(kAnythingWrong));
    for (const QJsonValue &element : data.toArray()) {
        const QJsonObject song = element.toObject();
        const QJsonValue title = song.value(QLatin1String("title"));
        const QJsonValue author = song.value(QLatin1String("author"));
        if (!element.isObject() || !title.isString() || !author.isString())
            return failed(at, QString::fromLatin1(kAnythingWrong), std::move(songs));
        QString stored_title = title.toString();
        QString stored_author = author.toString();
        stored_title.remove(QLatin1Char('"'));
        stored_author.remove(QLatin1Char('"'));
        // The line shows every title and singer so far, the newest one still with its quotes.
        // Each line repeats all before it, so only the first songs get one.
        if (songs.music_title.size() < kEchoedSongs) {
            echo(cut_text(title.toString(), kLogTextLength), cut_text(author.toString(), kLogTextLength));
            append_list_item(titles_text_, cut_text(stored_title, kLogTextLength));
            append_list_item(authors_text_, cut_text(stored_author, kLogTextLength));
            console_line_utf8(line_);
        }
        songs.music_title << stored_title;
        songs.music_author << stored_author;
        // The three values go in one by one, so a missing key leaves the ones before it in place.
        const std::pair<const char *, QVariantList SongList::*> rest[] = {
            {"lrc", &SongList::music_lrc},
            {"url", &SongList::music_download_url},
            {"pic", &SongList::music_pic_url},
        };
        for (const auto &[key, list] : rest) {
            if (!song.contains(QLatin1String(key)))
                return failed(at, QString::fromLatin1(kAnythingWrong), std::move(songs));
            (songs.*list) << stored_value(song.value(QLatin1String(key)));
        }
    }

    if (songs.music_title.size() > kEchoedSongs)
        console_line(QStringLiteral("     ... %1 songs in all").arg(songs.music_title.size()));
    at.info().noquote() << QString::number(songs.music_title.size());
    return ParseOutcome{1, QString(), std::move(songs)};
}
