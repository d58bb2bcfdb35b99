#include "media_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4item.h>
#include <mp4tag.h>
#include <tstring.h>

#include <algorithm>

namespace {

// Runs ffmpeg with `args` and answers the output file's bytes, or empty on any failure.
QByteArray ffmpeg_output(QStringList args, const QString &extension)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString out = dir.filePath(QStringLiteral("out.") + extension);
    args = QStringList{QStringLiteral("-v"),       QStringLiteral("error"),
                       QStringLiteral("-nostdin"), QStringLiteral("-y"),
                       QStringLiteral("-f"),       QStringLiteral("lavfi"),
                       QStringLiteral("-i"),       QStringLiteral("sine=frequency=440:sample_rate=8000:duration=0.3")} +
           args + QStringList{out};
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
        return {};
    }
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString text(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

}  // namespace

QByteArray make_mp4_audio(Mp4Layout layout)
{
    static QMap<int, QByteArray> cache;
    const int key = int(layout);
    if (!cache.contains(key)) {
        QStringList args{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("16k")};
        if (layout == Mp4Layout::IndexBeforeAudio)
            args << QStringLiteral("-movflags") << QStringLiteral("+faststart");
        cache.insert(key, ffmpeg_output(args, QStringLiteral("m4a")));
    }
    return cache.value(key);
}

QByteArray make_mp3_audio()
{
    static const QByteArray bytes =
        ffmpeg_output({QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, QStringLiteral("mp3"));
    return bytes;
}

QByteArray make_cover(const char *format)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

Mp4TagsRead read_mp4_tags(const QString &path)
{
    Mp4TagsRead out;
    const QByteArray name = QFile::encodeName(path);
    TagLib::MP4::File file(name.constData(), false);
    if (!file.isValid() || !file.tag())
        return out;
    out.valid = true;
    const TagLib::MP4::ItemMap items = file.tag()->itemMap();
    for (auto it = items.begin(); it != items.end(); ++it)
        out.keys << text(it->first);
    std::sort(out.keys.begin(), out.keys.end());
    out.title = text(file.tag()->title());
    out.artist = text(file.tag()->artist());
    if (items.contains("\251lyr"))
        out.lyrics = text(items["\251lyr"].toStringList().toString("\n"));
    if (items.contains("covr")) {
        const TagLib::MP4::CoverArtList covers = items["covr"].toCoverArtList();
        out.cover_count = int(covers.size());
        if (!covers.isEmpty()) {
            const TagLib::ByteVector data = covers.front().data();
            out.cover = QByteArray(data.data(), int(data.size()));
            switch (covers.front().format()) {
            case TagLib::MP4::CoverArt::JPEG: out.cover_format = QStringLiteral("JPEG"); break;
            case TagLib::MP4::CoverArt::PNG: out.cover_format = QStringLiteral("PNG"); break;
            default: out.cover_format = QStringLiteral("other");
            }
        }
    }
    return out;
}

bool audio_decodes(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-xerror"),
             QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
             QStringLiteral("null"), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return false;
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qWarning("ffmpeg: %s", err.constData());
    return p.exitCode() == 0 && err.isEmpty();
}
