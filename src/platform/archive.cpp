#include "platform/archive.h"

#include "platform/cp437.h"
#include "platform/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QVector>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Unix file types in the upper half of the external attributes.
constexpr zip_uint32_t kUnixTypeMask = 0170000;
constexpr zip_uint32_t kUnixFolder = 0040000;
constexpr zip_uint32_t kUnixFile = 0100000;
constexpr zip_uint32_t kUnixLink = 0120000;
// MS-DOS attributes in the lower byte.
constexpr zip_uint32_t kDosFolder = 0x10;
constexpr zip_uint32_t kDosReparsePoint = 0x400;

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct Member {
    zip_uint64_t index;
    QString name;
    QString path;
    bool folder;
};

bool is_separator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool is_ascii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

Result<QString> member_name(zip_t *za, zip_uint64_t index)
{
    const char *raw_ptr = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!raw_ptr)
        return Result<QString>::fail(FailureKind::Unreadable,
                                     QStringLiteral("member %1 has no readable name").arg(index));
    const QByteArray raw(raw_ptr);
    if (is_ascii(raw))
        return Result<QString>::ok(QString::fromLatin1(raw));
    // libzip's strict reading leaves a name alone exactly when its entry carries the UTF-8
    // flag; without the flag it converts from code page 437, which always changes non-ASCII
    // bytes. The conversion itself is ours.
    const char *strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    return decode_member_name(raw, strict && raw == QByteArray(strict));
}

// Decides whether a member is a file or a folder, and refuses everything else.
Result<bool> member_is_folder(zip_t *za, zip_uint64_t index, const QString &name)
{
    bool folder = !name.isEmpty() && is_separator(name.back());
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return Result<bool>::ok(folder);
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
        const zip_uint32_t type = (attributes >> 16) & kUnixTypeMask;
        if (type == kUnixLink)
            return Result<bool>::fail(FailureKind::Refused,
                                      QStringLiteral("the member %1 is a symbolic link").arg(quoted(name)));
        if (type == kUnixFolder)
            folder = true;
        else if (type != 0 && type != kUnixFile)
            return Result<bool>::fail(FailureKind::Refused,
                                      QStringLiteral("the member %1 is neither a file nor a folder").arg(quoted(name)));
    } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT) {
        if (attributes & kDosReparsePoint)
            return Result<bool>::fail(FailureKind::Refused,
                                      QStringLiteral("the member %1 is a symbolic link").arg(quoted(name)));
        if (attributes & kDosFolder)
            folder = true;
    }
    return Result<bool>::ok(folder);
}

Result<int> fail_local(const QString &reason)
{
    return Result<int>::fail(FailureKind::Local, reason);
}

// What the unpacked files may fill in all, and what is left of it.
struct Budget {
    qint64 allowed;
    qint64 left;
};

Result<int> write_member(zip_t *za, const Member &m, const QString &target, Budget &budget)
{
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return fail_local(QStringLiteral("can not create the folder for %1").arg(quoted(m.name)));
    QFile out(target);
    // Unbuffered, so that a full disk fails the write that meets it, with the system's reason.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail_local(QStringLiteral("can not write %1: %2").arg(quoted(target), out.errorString()));
    zip_file_t *in = zip_fopen_index(za, m.index, 0);
    if (!in)
        return Result<int>::fail(
            FailureKind::Unreadable,
            QStringLiteral("can not read the member %1: %2").arg(quoted(m.name), QString::fromUtf8(zip_strerror(za))));
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(in, buffer, sizeof buffer);
        if (n < 0) {
            const QString reason = QString::fromUtf8(zip_file_strerror(in));
            zip_fclose(in);
            return Result<int>::fail(FailureKind::Unreadable,
                                     QStringLiteral("can not read the member %1: %2").arg(quoted(m.name), reason));
        }
        if (n == 0)
            break;
        if (n > budget.left) {
            zip_fclose(in);
            return Result<int>::fail(FailureKind::Refused,
                                     QStringLiteral("the archive unpacks to more than %1 bytes (at most 4 GiB, and no "
                                                    "more than the disk has free); refused at the member %2")
                                         .arg(budget.allowed)
                                         .arg(quoted(m.name)));
        }
        budget.left -= n;
        if (!write_all(out, buffer, n)) {
            const QString reason = out.errorString();
            zip_fclose(in);
            return fail_local(QStringLiteral("can not write %1: %2").arg(quoted(target), reason));
        }
    }
    zip_fclose(in);
    if (!out.flush() || (out.close(), out.error() != QFileDevice::NoError))
        return fail_local(QStringLiteral("can not write %1: %2").arg(quoted(target), out.errorString()));
    return Result<int>::ok(1);
}

bool starts_with_drive(QStringView s)
{
    return s.size() >= 2 && s.at(1) == QLatin1Char(':') && s.at(0).isLetter() && s.at(0).unicode() < 0x80;
}

bool is_dot_part(QStringView s)
{
    return (s.size() == 1 && s.at(0) == QLatin1Char('.')) ||
           (s.size() == 2 && s.at(0) == QLatin1Char('.') && s.at(1) == QLatin1Char('.'));
}

// A later part loses the same prefixes as the start: on NTFS "a\C:x" or "a\:x" would name an
// alternate data stream, and "C:x" alone is relative to the drive's current folder.
QStringView without_drive_or_colons(QStringView part)
{
    for (;;) {
        if (starts_with_drive(part))
            part = part.mid(2);
        else if (part.startsWith(QLatin1Char(':')))
            part = part.mid(1);
        else
            return part;
    }
}

// libzip reads the archive through this, from the device it was given and no other.
zip_int64_t read_device(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *device = static_cast<QIODevice *>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN: return device->seek(0) ? 0 : -1;
    case ZIP_SOURCE_READ: {
        const qint64 n = device->read(static_cast<char *>(data), qint64(std::min<zip_uint64_t>(length, 1 << 20)));
        return n;
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(device->size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
        auto *codes = static_cast<int *>(data);
        codes[0] = ZIP_ER_READ;
        codes[1] = 0;
        return 2 * sizeof(int);
    }
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_SEEK: {
        zip_error_t error;
        zip_error_init(&error);
        const zip_int64_t offset = zip_source_seek_compute_offset(zip_uint64_t(device->pos()),
                                                                  zip_uint64_t(device->size()), data, length, &error);
        zip_error_fini(&error);
        return offset >= 0 && device->seek(offset) ? 0 : -1;
    }
    case ZIP_SOURCE_TELL: return device->pos();
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default: return -1;
    }
}

}  // namespace

Result<QString> decode_member_name(const QByteArray &raw, bool utf8_flag)
{
    if (!utf8_flag)
        return Result<QString>::ok(decode_cp437(raw));
    QTextCodec::ConverterState state;
    const QString name = QTextCodec::codecForName("UTF-8")->toUnicode(raw.constData(), raw.size(), &state);
    // A character cut off at the end is not counted as invalid but held back for more input.
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return Result<QString>::fail(
            FailureKind::Unreadable,
            QStringLiteral("the member name %1 is not valid UTF-8").arg(quoted(decode_cp437(raw))));
    return Result<QString>::ok(name);
}

QString zip_member_path(const QString &name)
{
    QString text = name;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Views, not copies: a name made of thousands of prefixes stays linear.
    QStringView n(text);
    auto leading = [&n](QChar c) {
        int k = 0;
        while (k < n.size() && n.at(k) == c)
            ++k;
        return k;
    };
    // One prefix may hide the next ("//server/share/C:/x"), so they are dropped until none leads.
    for (;;) {
        if (n.startsWith(QLatin1String("//")) && n.size() > 2 && n.at(2) != QLatin1Char('/')) {
            // "//server/share/rest": the first two parts are empty, then server and share.
            int slashes = 0;
            int k = 0;
            while (k < n.size() && !(n.at(k) == QLatin1Char('/') && ++slashes == 4))
                ++k;
            n = slashes == 4 ? n.mid(k + 1) : QStringView();
        } else if (starts_with_drive(n)) {
            n = n.mid(2);
        } else if (const int colons = leading(QLatin1Char(':'))) {
            n = n.mid(colons);
        } else if (const int slashes = leading(QLatin1Char('/'))) {
            n = n.mid(slashes);
        } else if (is_dot_part(n)) {
            n = QStringView();
        } else if (n.startsWith(QLatin1String("./")) || n.startsWith(QLatin1String("../"))) {
            n = n.mid(n.indexOf(QLatin1Char('/')) + 1);
        } else {
            break;
        }
    }
    QString kept;
    kept.reserve(n.size());
    while (!n.isEmpty()) {
        const int end = int(n.indexOf(QLatin1Char('/')));
        const QStringView part = without_drive_or_colons(end < 0 ? n : n.left(end));
        n = end < 0 ? QStringView() : n.mid(end + 1);
        if (part.isEmpty() || is_dot_part(part))
            continue;
        if (!kept.isEmpty())
            kept += QLatin1Char('/');
        kept += part;
    }
    return kept;
}

Result<int> extract_zip(const QString &archive_path, const QString &folder, qint64 limit)
{
    QFile archive(archive_path);
    if (!archive.open(QIODevice::ReadOnly))
        return Result<int>::fail(
            FailureKind::Unreadable,
            QStringLiteral("can not read %1: %2").arg(quoted(archive_path), archive.errorString()));
    return extract_zip(archive, folder, limit);
}

Result<int> extract_zip(QIODevice &archive, const QString &folder, qint64 limit, const ZipMemberCheck &check)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_function_create(read_device, &archive, &error);
    ZipHandle za(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!za) {
        if (source)
            zip_source_free(source);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        const auto *file = qobject_cast<const QFile *>(&archive);
        const QString name = file ? quoted(file->fileName()) : QStringLiteral("the archive");
        return Result<int>::fail(FailureKind::Unreadable,
                                 QStringLiteral("%1 is not a valid ZIP archive: %2").arg(name, reason));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    QVector<Member> members;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const Result<QString> name = member_name(za.get(), index);
        if (!name)
            return Result<int>::fail_from(name);
        const Result<bool> folder_kind = member_is_folder(za.get(), index, *name);
        if (!folder_kind)
            return Result<int>::fail_from(folder_kind);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), index, 0, &st) != 0)
            return Result<int>::fail(FailureKind::Unreadable,
                                     QStringLiteral("can not read the member %1").arg(quoted(*name)));
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Result<int>::fail(FailureKind::Refused,
                                     QStringLiteral("the member %1 is encrypted").arg(quoted(*name)));
        if (!*folder_kind && (st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            return Result<int>::fail(
                FailureKind::Refused,
                QStringLiteral("the member %1 uses an unsupported compression method").arg(quoted(*name)));
        const QString path = zip_member_path(*name);
        if (path.isEmpty())
            continue;
        members.append({index, *name, path, *folder_kind});
    }
    if (check) {
        QVector<ZipMember> listed;
        listed.reserve(members.size());
        for (const Member &m : members)
            listed.append({m.name, m.path, m.folder});
        const Status accepted = check(listed);
        if (!accepted)
            return Result<int>::fail_from(accepted);
    }

    if (!QDir().mkpath(folder))
        return fail_local(QStringLiteral("can not create the folder %1").arg(quoted(folder)));
    QTemporaryDir staging(QDir(folder).absoluteFilePath(QStringLiteral(".unpack-XXXXXX")));
    if (!staging.isValid())
        return fail_local(
            QStringLiteral("can not create a folder in %1: %2").arg(quoted(folder), staging.errorString()));

    // Counted while writing, since a small archive may declare small sizes and unpack to any.
    Budget budget{limit, limit};
    const QStorageInfo disk(staging.path());
    if (disk.isValid() && disk.bytesAvailable() >= 0)
        budget.allowed = budget.left = std::min(limit, disk.bytesAvailable());
    for (const Member &m : members) {
        const QString target = staging.filePath(m.path);
        if (m.folder) {
            if (!QDir().mkpath(target))
                return fail_local(QStringLiteral("can not create the folder for %1").arg(quoted(m.name)));
            continue;
        }
        const Result<int> written = write_member(za.get(), m, target, budget);
        if (!written)
            return written;
    }

    // Every member is unpacked; now check that each one has its place, then move them in.
    const QDir dest(folder);
    for (const Member &m : members) {
        const QStringList parts = m.path.split(QLatin1Char('/'));
        for (int k = 1; k < parts.size(); ++k) {
            const QFileInfo parent(dest.filePath(parts.mid(0, k).join(QLatin1Char('/'))));
            if (parent.exists() && !parent.isDir())
                return fail_local(
                    QStringLiteral("a file stands where the folder %1 belongs").arg(quoted(parent.filePath())));
        }
        const QFileInfo place(dest.filePath(m.path));
        if (m.folder && place.exists() && !place.isDir())
            return fail_local(
                QStringLiteral("a file stands where the folder %1 belongs").arg(quoted(place.filePath())));
        if (!m.folder && place.isDir())
            return fail_local(
                QStringLiteral("a folder stands where the file %1 belongs").arg(quoted(place.filePath())));
    }
    int files = 0;
    QSet<QString> moved;
    for (const Member &m : members) {
        const QString target = dest.filePath(m.path);
        if (m.folder) {
            if (!QDir().mkpath(target))
                return fail_local(QStringLiteral("can not create the folder %1").arg(quoted(target)));
            continue;
        }
        if (moved.contains(m.path))
            continue;
        moved.insert(m.path);
        const QString source = staging.filePath(m.path);
        // On a file system that ignores case, another spelling may have moved it already.
        if (!QFileInfo(source).isFile())
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return fail_local(QStringLiteral("can not create the folder for %1").arg(quoted(target)));
        if (QFileInfo::exists(target) && !QFile::remove(target))
            return fail_local(QStringLiteral("can not replace %1").arg(quoted(target)));
        if (!QFile::rename(source, target))
            return fail_local(QStringLiteral("can not move %1 into place").arg(quoted(target)));
        ++files;
    }
    return Result<int>::ok(files);
}
