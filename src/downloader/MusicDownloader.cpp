#include "downloader/MusicDownloader.h"

#include "platform/form.h"
#include "platform/json_reader.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/text_cut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutexLocker>
#include <QTextCodec>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/94.0.4606.71 Safari/537.36 Edg/94.0.992.38";
const char kAnythingWrong[] = "anything wrong";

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
QPair<int, QString> failure(const QString &text)
{
    const QString reason = cut_text(text, kBoxTextLength);
    qCritical().noquote() << reason;
    return {0, reason};
}

}  // namespace

MusicDownLoad::MusicDownLoad(HttpLimits limits) : limits_(limits) {}

MusicDownLoad::~MusicDownLoad() = default;

void MusicDownLoad::SetMusicUrl(const QString &_filter, const QString &_platform, const QString &music_id)
{
    QString url;
    if (_filter == QLatin1String("url")) {
        const Settings &s = settings();
        if (_platform == QLatin1String("netease"))
            url = QStringLiteral("https://") + s.netease_host + QStringLiteral("/song?id=") + music_id;
        else if (_platform == QLatin1String("kugou"))
            url = QStringLiteral("http://") + s.kugou_host + QStringLiteral("/song/#hash=") + music_id;
        else if (_platform == QLatin1String("migu"))
            url = QStringLiteral("https://") + s.migu_host + QStringLiteral("/v3/music/song/") + music_id;
        else if (_platform == QLatin1String("_"))
            url = music_id;
        else
            return;
    } else if (_filter == QLatin1String("name") || _filter == QLatin1String("id")) {
        url = music_id;
    } else {
        return;
    }
    QMutexLocker lock(&songs_mutex);
    music_url = url;
}

QPair<int, QString> MusicDownLoad::RequestMusicParse(const QString &_filter, const QString &_type)
{
    QByteArray body;
    {
        QMutexLocker lock(&songs_mutex);
        body = form_body({{QStringLiteral("input"), music_url},
                          {QStringLiteral("filter"), _filter},
                          {QStringLiteral("type"), _type},
                          {QStringLiteral("page"), QStringLiteral("1")}});
        music_title.clear();
        music_author.clear();
        music_lrc.clear();
        music_download_url.clear();
        music_pic_url.clear();
    }
    const HttpHeaders headers = {
        {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
        {"X-Requested-With", "XMLHttpRequest"},
        {"Content-Length", QByteArray::number(body.size())},
        {"User-Agent", kUserAgent},
    };

    const HttpResponse reply = session().post(req_url(), body, headers);
    if (!reply.ok)
        return failure(QStringLiteral("The parse service could not be reached: ") + reply.error);
    return ReadParseReply(reply);
}

QPair<int, QString> MusicDownLoad::ReadParseReply(const HttpResponse &reply)
{
    const QByteArray charset = reply.charset();
    QTextCodec *codec = charset.isEmpty() ? nullptr : codec_for_charset(charset);
    if (!charset.isEmpty() && !codec)
        return failure(QStringLiteral("The parse service's reply declares an unknown charset: ") +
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
        return failure(QStringLiteral("The parse service's reply is not JSON (HTTP status %1)").arg(reply.status));
    const QJsonDocument &doc = *read;
    if (!doc.isObject())
        return failure(QStringLiteral("The parse service's reply is not a JSON object"));
    const QJsonObject root = doc.object();
    if (!root.contains(QLatin1String("code")))
        return failure(QStringLiteral("The parse service's reply has no code"));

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
        qWarning().noquote() << reason;
        return {0, reason};
    }

    const QJsonValue data = root.value(QLatin1String("data"));
    if (!data.isArray()) {
        qCritical().noquote() << kAnythingWrong;
        return {0, QString::fromLatin1(kAnythingWrong)};
    }
    // The list texts of the entries before the current one, extended by one entry per song:
    // re-joining the whole lists for each line made a large lookup quadratic. The line is cut
    // to what a log line holds, so each list is kept only as far as a cut line can show it.
    const int shown_bytes = 4 * kLogTextLength + 4;
    QByteArray titles_text;
    QByteArray authors_text;
    QByteArray line;
    for (const QJsonValue &element : data.toArray()) {
        const QJsonObject song = element.toObject();
        const QJsonValue title = song.value(QLatin1String("title"));
        const QJsonValue author = song.value(QLatin1String("author"));
        if (!element.isObject() || !title.isString() || !author.isString()) {
            qCritical().noquote() << kAnythingWrong;
            return {0, QString::fromLatin1(kAnythingWrong)};
        }
        // The line shows every title and singer so far, the newest one still with its quotes.
        const QString new_title = title.toString();
        const QString new_author = author.toString();
        const QString shown_title = cut_text(new_title, kLogTextLength);
        const QString shown_author = cut_text(new_author, kLogTextLength);
        // Reused: a fresh buffer of this size per song costs more than filling it.
        const int needed =
            titles_text.size() + authors_text.size() + 3 * (shown_title.size() + shown_author.size()) + 32;
        if (line.capacity() < needed)
            line.reserve(2 * needed);
        line.resize(0);
        line += "     ";
        list_text_with(line, titles_text, shown_title);
        line += '-';
        list_text_with(line, authors_text, shown_author);
        line += "     ";
        QString stored_title = new_title;
        QString stored_author = new_author;
        stored_title.remove(QLatin1Char('"'));
        stored_author.remove(QLatin1Char('"'));
        if (titles_text.size() < shown_bytes)
            append_list_item(titles_text, cut_text(stored_title, kLogTextLength));
        if (authors_text.size() < shown_bytes)
            append_list_item(authors_text, cut_text(stored_author, kLogTextLength));
        {
            QMutexLocker lock(&songs_mutex);
            music_title << stored_title;
            music_author << stored_author;
        }
        if (line.size() > kLogTextLength)
            console_line(cut_text(QString::fromUtf8(line), kLogTextLength));
        else
            console_line_utf8(line);
        // The three values go in one by one, so a missing key leaves the ones before it in place.
        const std::pair<const char *, QVariantList MusicDownLoad::*> rest[] = {
            {"lrc", &MusicDownLoad::music_lrc},
            {"url", &MusicDownLoad::music_download_url},
            {"pic", &MusicDownLoad::music_pic_url},
        };
        for (const auto &[key, list] : rest) {
            if (!song.contains(QLatin1String(key))) {
                qCritical().noquote() << kAnythingWrong;
                return {0, QString::fromLatin1(kAnythingWrong)};
            }
            QMutexLocker lock(&songs_mutex);
            (this->*list) << stored_value(song.value(QLatin1String(key)));
        }
    }

    int count = 0;
    {
        QMutexLocker lock(&songs_mutex);
        count = music_title.size();
    }
    qInfo().noquote() << QString::number(count);
    return {1, QString()};
}

int MusicDownLoad::song_count() const
{
    QMutexLocker lock(&songs_mutex);
    return std::min(
        {music_title.size(), music_author.size(), music_lrc.size(), music_download_url.size(), music_pic_url.size()});
}

std::optional<Song> MusicDownLoad::song_at(int index) const
{
    QMutexLocker lock(&songs_mutex);
    if (index < 0 || index >= music_title.size() || index >= music_author.size() || index >= music_lrc.size() ||
        index >= music_download_url.size() || index >= music_pic_url.size())
        return std::nullopt;
    return Song{music_title.at(index), music_author.at(index), music_lrc.at(index), music_download_url.at(index),
                music_pic_url.at(index)};
}

QList<Song> MusicDownLoad::songs() const
{
    QMutexLocker lock(&songs_mutex);
    const int n = std::min(
        {music_title.size(), music_author.size(), music_lrc.size(), music_download_url.size(), music_pic_url.size()});
    QList<Song> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(Song{music_title.at(i), music_author.at(i), music_lrc.at(i), music_download_url.at(i),
                        music_pic_url.at(i)});
    return out;
}

void MusicDownLoad::replace_songs(const QList<Song> &songs)
{
    QMutexLocker lock(&songs_mutex);
    music_title.clear();
    music_author.clear();
    music_lrc.clear();
    music_download_url.clear();
    music_pic_url.clear();
    for (const Song &s : songs) {
        QString title = s.title;
        QString author = s.author;
        music_title << title.remove(QLatin1Char('"'));
        music_author << author.remove(QLatin1Char('"'));
        music_lrc << s.lrc;
        music_download_url << s.download_url;
        music_pic_url << s.pic_url;
    }
}

HttpSession &MusicDownLoad::session()
{
    std::lock_guard<std::mutex> lock(session_mutex_);
    if (!session_) {
        session_ = std::make_unique<HttpSession>(limits_);
        if (aborted_)
            session_->abort();
    }
    return *session_;
}

void MusicDownLoad::abort_transfers()
{
    std::lock_guard<std::mutex> lock(session_mutex_);
    aborted_ = true;
    if (session_)
        session_->abort();
}

QString MusicDownLoad::req_url() const
{
    return QStringLiteral("https://") + settings().parse_service_host + QStringLiteral("/");
}
