#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Real audio files made by ffmpeg (installed by the test set-up), a fraction of a second of
// silence each; empty when ffmpeg failed. Made once per process.
enum class Mp4Layout {
    IndexAfterAudio,   // "moov" after "mdat", as a plain ffmpeg run writes it
    IndexBeforeAudio,  // "moov" first: growing it moves the audio, so its offsets must follow
};
QByteArray make_mp4_audio(Mp4Layout layout);
QByteArray make_mp3_audio();

// A small image in "PNG" or "JPG", as Qt writes it.
QByteArray make_cover(const char *format);

// What TagLib itself reads from an MP4 file, to compare against what the tool wrote.
struct Mp4TagsRead {
    bool valid = false;  // TagLib opened it as MP4
    QStringList keys;    // item keys present, sorted ("covr", "\u00a9ART", ...)
    QString title;
    QString artist;
    QString lyrics;
    int cover_count = 0;
    QByteArray cover;      // the first cover's bytes
    QString cover_format;  // "JPEG", "PNG" or "other"
};
Mp4TagsRead read_mp4_tags(const QString &path);

// Whether ffmpeg decodes every audio frame of the file without an error: the tags left the
// audio and its sample offsets intact.
bool audio_decodes(const QString &path);
