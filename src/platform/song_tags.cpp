#include "platform/song_tags.h"

#include <QFile>

// Not part of TagLib's documented interface, and changed in TagLib 2: CMake insists on TagLib 1.
#include <mp4atom.h>
#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4item.h>
#include <mp4properties.h>
#include <mp4tag.h>
#include <tiostream.h>
#include <tstring.h>
#include <tstringlist.h>

#include <algorithm>
#include <limits>

namespace {

// Moved in pieces of this size when TagLib grows or shrinks the file.
constexpr qint64 kChunk = 1 << 20;

const char kLyricsKey[] = "\251lyr";
const char kCoverKey[] = "covr";

// TagLib works on this stream only, so it can neither open nor create any other file, and a
// failed write is seen (TagLib's own writes do not report one). After a failure the stream
// reads nothing and writes nothing: TagLib goes on with counts it reads back, which could
// then be anything.
class QFileStream final : public TagLib::IOStream {
public:
    explicit QFileStream(QFile *file) : file_(file) {}

    bool failed() const { return failed_; }

    TagLib::FileName name() const override { return ""; }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        if (failed_)
            return TagLib::ByteVector();
        const qint64 want = std::min<qint64>(qint64(length), std::max<qint64>(file_->size() - file_->pos(), 0));
        if (want <= 0)
            return TagLib::ByteVector();
        TagLib::ByteVector out(static_cast<unsigned int>(want), '\0');
        const qint64 got = file_->read(out.data(), want);
        if (got < 0) {
            failed_ = true;
            return TagLib::ByteVector();
        }
        out.resize(static_cast<unsigned int>(got));
        return out;
    }

    void writeBlock(const TagLib::ByteVector &data) override
    {
        if (failed_)
            return;
        if (file_->write(data.data(), qint64(data.size())) != qint64(data.size()))
            failed_ = true;
    }

    void insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replace) override
    {
        if (failed_)
            return;
        const qint64 at = qint64(start);
        const qint64 old_size = file_->size();
        const qint64 grow = qint64(data.size()) - qint64(replace);
        if (grow > 0) {
            // The tail moves back to front, so no byte is overwritten before it was moved.
            qint64 end = old_size;
            const qint64 tail_start = std::min(at + qint64(replace), old_size);
            while (end > tail_start && !failed_) {
                const qint64 piece = std::min(kChunk, end - tail_start);
                move(end - piece, end - piece + grow, piece);
                end -= piece;
            }
        } else if (grow < 0) {
            remove(at + qint64(data.size()), -grow);
        }
        if (!file_->seek(at))
            failed_ = true;
        writeBlock(data);
    }

    void removeBlock(unsigned long start, unsigned long length) override
    {
        if (failed_)
            return;
        remove(qint64(start), qint64(length));
    }

    bool readOnly() const override { return !file_->isWritable(); }
    bool isOpen() const override { return file_->isOpen(); }

    void seek(long offset, Position p) override
    {
        qint64 base = 0;
        if (p == Current)
            base = file_->pos();
        else if (p == End)
            base = file_->size();
        const qint64 to = base + qint64(offset);
        // A seek before the start is refused, as a file would; past the end is allowed.
        if (to < 0 || !file_->seek(to))
            failed_ = true;
    }

    long tell() const override { return clamp(file_->pos()); }
    long length() override { return clamp(file_->size()); }

    void truncate(long length) override
    {
        if (failed_)
            return;
        if (length < 0 || !file_->resize(qint64(length)))
            failed_ = true;
    }

private:
    static long clamp(qint64 v) { return long(std::min<qint64>(v, std::numeric_limits<long>::max())); }

    // Copies `size` bytes at `from` to `to` (the ranges may overlap when to > from, in pieces
    // of at most kChunk moved by the callers in the right order).
    void move(qint64 from, qint64 to, qint64 size)
    {
        if (!file_->seek(from)) {
            failed_ = true;
            return;
        }
        const QByteArray bytes = file_->read(size);
        if (bytes.size() != size || !file_->seek(to) || file_->write(bytes) != size)
            failed_ = true;
    }

    // Removes `size` bytes at `at`: the tail moves front to back, then the file is cut.
    void remove(qint64 at, qint64 size)
    {
        const qint64 old_size = file_->size();
        if (size <= 0 || at >= old_size)
            return;
        size = std::min(size, old_size - at);
        for (qint64 from = at + size; from < old_size && !failed_;) {
            const qint64 piece = std::min(kChunk, old_size - from);
            move(from, from - size, piece);
            from += piece;
        }
        if (!failed_ && !file_->resize(old_size - size))
            failed_ = true;
    }

    QFile *file_;
    bool failed_ = false;
};

TagLib::String tag_text(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return TagLib::String(std::string(utf8.constData(), size_t(utf8.size())), TagLib::String::UTF8);
}

QString from_tag_text(const TagLib::String &s)
{
    return QString::fromStdString(s.to8Bit(true));
}

// MP4 players show lyrics with LF line ends.
QString lf_line_ends(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// TagLib trusts the sizes a file states: an atom said to reach past its parent has it pad
// gigabytes, so every atom has to lie inside its parent and the file. A size of 0 ("to the end
// of the file") is only taken for the audio data at the top: TagLib grows such a parent by
// adding to the 0 and leaves a broken file.
bool atoms_fit(TagLib::MP4::File &mp4, const TagLib::MP4::AtomList &list, qint64 begin, qint64 end, bool top)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        const TagLib::MP4::Atom *atom = *it;
        const qint64 atom_end = qint64(atom->offset) + atom->length;
        if (atom->offset < begin || atom->length < 8 || atom_end > end)
            return false;
        if (!(top && atom->name == "mdat")) {
            mp4.seek(atom->offset);
            if (mp4.readBlock(4).toUInt() == 0)
                return false;
        }
        if (!atoms_fit(mp4, atom->children, atom->offset + 8, atom_end, false))
            return false;
    }
    return true;
}

// TagLib moves the audio's chunk offsets when the index grows, trusting each offset table's own
// count: a count larger than its table has it write up to 16 GiB. Each table has to hold the
// entries it counts.
bool index_fits(TagLib::MP4::File &mp4)
{
    const qint64 file_length = mp4.length();
    TagLib::MP4::Atoms atoms(&mp4);
    TagLib::MP4::Atom *moov = atoms.find("moov");
    if (!moov || !atoms_fit(mp4, atoms.atoms, 0, file_length, true))
        return false;
    const struct {
        const char *name;
        qint64 entry_size;
    } kinds[] = {{"stco", 4}, {"co64", 8}};
    for (const auto &kind : kinds) {
        const TagLib::MP4::AtomList tables = moov->findall(kind.name, true);
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            const TagLib::MP4::Atom *table = *it;
            if (table->length < 16 || qint64(table->offset) + table->length > file_length)
                return false;
            mp4.seek(table->offset + 12);
            const TagLib::ByteVector count = mp4.readBlock(4);
            if (count.size() != 4 || qint64(count.toUInt()) * kind.entry_size > qint64(table->length) - 16)
                return false;
        }
    }
    return true;
}

Status fail(const QString &reason)
{
    return Status::fail(FailureKind::Local, reason);
}

}  // namespace

CoverFormat cover_format(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return CoverFormat::Jpeg;
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return CoverFormat::Png;
    return CoverFormat::Unknown;
}

Status write_mp4_tags(const QString &path, const SongTags &tags)
{
    TagLib::MP4::CoverArt::Format art_format = TagLib::MP4::CoverArt::Unknown;
    if (!tags.cover.isEmpty()) {
        switch (cover_format(tags.cover)) {
        case CoverFormat::Jpeg: art_format = TagLib::MP4::CoverArt::JPEG; break;
        case CoverFormat::Png: art_format = TagLib::MP4::CoverArt::PNG; break;
        case CoverFormat::Unknown: return fail(QStringLiteral("the cover is neither JPEG nor PNG"));
        }
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("the audio file cannot be opened: ") + file.errorString());
    {
        QFileStream stream(&file);
        TagLib::MP4::File mp4(&stream, true, TagLib::AudioProperties::Fast);
        // A damaged index can still parse; without a sound track of known length it is no song.
        if (!mp4.isValid() || stream.failed() || !mp4.audioProperties() ||
            mp4.audioProperties()->lengthInMilliseconds() <= 0)
            return fail(QStringLiteral("the audio is not an MP4 file"));
        if (!index_fits(mp4) || stream.failed())
            return fail(QStringLiteral("the MP4 file's index is damaged"));
        TagLib::MP4::Tag *tag = mp4.tag();
        if (!tag)
            return fail(QStringLiteral("the audio is not an MP4 file"));
        tag->setTitle(tag_text(tags.title));
        tag->setArtist(tag_text(tags.artist));
        if (tags.lyrics)
            tag->setItem(kLyricsKey, TagLib::MP4::Item(TagLib::StringList(tag_text(lf_line_ends(*tags.lyrics)))));
        if (!tags.cover.isEmpty()) {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(
                art_format, TagLib::ByteVector(tags.cover.constData(), static_cast<unsigned int>(tags.cover.size()))));
            tag->setItem(kCoverKey, TagLib::MP4::Item(covers));
        }
        if (!mp4.save() || stream.failed())
            return fail(QStringLiteral("TagLib could not write the tags"));
    }
    if (!file.flush())
        return fail(QStringLiteral("TagLib could not write the tags: ") + file.errorString());

    // What was written has to read back as the same MP4 file with the new title.
    if (!file.seek(0))
        return fail(QStringLiteral("TagLib could not write the tags: ") + file.errorString());
    QFileStream check_stream(&file);
    TagLib::MP4::File check(&check_stream, false);
    if (!check.isValid() || check_stream.failed() || !check.tag() || from_tag_text(check.tag()->title()) != tags.title)
        return fail(QStringLiteral("TagLib could not write the tags"));
    return Status::ok();
}
