#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class QIODevice;

// Where a member of this name lands, relative to the target folder: "/" and "\" both separate,
// a drive ("C:") or share ("//server/share") prefix, leading separators and colons and "." / ".."
// parts are dropped, again and again until none leads; every later part loses a leading drive
// and colons too. So nothing can land outside the folder or be read as a drive, a Qt resource
// (":name") or an NTFS stream. Empty when nothing is left.
QString zip_member_path(const QString &name);

// A member name's stored bytes as text: UTF-8 when the entry carries the UTF-8 flag (invalid
// UTF-8 is a failure), else code page 437.
Result<QString> decode_member_name(const QByteArray &raw, bool utf8_flag);

// One member as the unpacking sees it, before anything is written.
struct ZipMember {
    QString name;  // as stored, decoded, for messages
    QString path;  // where it lands: relative to the folder, "/" between the parts
    bool folder = false;
};
// Decides on the whole list of members before anything is written; a failure refuses the
// archive with its reason.
using ZipMemberCheck = std::function<Status(const QVector<ZipMember> &)>;

// Extracts every member of a ZIP archive into `folder`, replacing files of the same name.
// Member names are read by the ZIP standard: UTF-8 when the entry says so, else code page 437.
// Every member is checked before anything is written: a link, a member that is neither file nor
// folder, an encrypted one or one packed with an unknown method refuses the whole archive, and
// so does `check`. Members are unpacked beside the folder first and moved in only when all of
// them succeeded, so a failure leaves the folder as it was. The bytes really written (declared
// sizes may lie) may not pass `limit` nor the free space of the folder's file system. Answers
// the number of files written.
constexpr qint64 kUnpackLimit = qint64(4) << 30;
// The archive is read from `archive` alone (an open, readable, seekable device), never again
// by a name that could meanwhile name another file.
Result<int> extract_zip(QIODevice &archive, const QString &folder, qint64 limit = kUnpackLimit,
                        const ZipMemberCheck &check = {});
// The same, opening the file at `archive_path`.
Result<int> extract_zip(const QString &archive_path, const QString &folder, qint64 limit = kUnpackLimit);

// The archive's file name in the form libzip opens (UTF-8 on Windows, the local encoding
// elsewhere).
QByteArray zip_file_name(const QString &path);
