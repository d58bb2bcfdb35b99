#include "selfupdate/copy_rules.h"

#include "platform/printable.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Windows drops dots and spaces at the end of every part of a path.
QStringView without_trailing_dots_and_spaces(QStringView part)
{
    while (!part.isEmpty() && (part.back() == QLatin1Char('.') || part.back() == QLatin1Char(' ')))
        part.chop(1);
    return part;
}

bool ends_in_dot_or_space(QStringView part)
{
    return !part.isEmpty() && (part.back() == QLatin1Char('.') || part.back() == QLatin1Char(' '));
}

// One name as a file system that ignores case sees it: each character by its simple capital,
// as NTFS compares names.
QString folded(QStringView part)
{
    QString out;
    out.reserve(part.size());
    for (const uint c : part.toUcs4()) {
        const uint capital = QChar::toUpper(c);
        out += QString::fromUcs4(&capital, 1);
    }
    return out;
}

QString source_path(const QString &folder, const QString &relative)
{
    QString temp = folder;
    if (!temp.endsWith(QLatin1Char('\\')))
        temp += QLatin1Char('\\');
    temp += QStringLiteral("temp");
    if (relative.isEmpty())
        return temp;
    return temp + QLatin1Char('\\') + QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

Status refuse(const QString &reason)
{
    return Status::fail(FailureKind::Refused, reason);
}

}  // namespace

bool is_windows_device_name(QStringView part)
{
    QStringView base = part.left(part.indexOf(QLatin1Char('.')) < 0 ? part.size() : part.indexOf(QLatin1Char('.')));
    base = without_trailing_dots_and_spaces(base);
    QString capitals;
    for (const QChar c : base)
        // Dotless i has the capital I.
        capitals += c.unicode() == 0x0131 ? QLatin1Char('I') : c.unicode() < 0x80 ? c.toUpper() : c;
    for (const char *fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (capitals == QLatin1String(fixed))
            return true;
    if (capitals.size() == 4 &&
        (capitals.startsWith(QLatin1String("COM")) || capitals.startsWith(QLatin1String("LPT")))) {
        const ushort last = capitals.at(3).unicode();
        return (last >= '0' && last <= '9') || last == 0x00B9 || last == 0x00B2 || last == 0x00B3;
    }
    return false;
}

Status check_script_folder(const QString &folder)
{
    // Inside double quotes cmd ends the quoted part at a double quote and the command at a
    // line break.
    for (const QChar c : folder)
        if (c == QLatin1Char('"') || c.unicode() < 0x20)
            return Status::fail(FailureKind::Local,
                                QStringLiteral("the path %1 holds a double quote or a control character, which "
                                               "update.bat can not keep inside quotes")
                                    .arg(quoted(folder)));
    if (const std::optional<uint> c = first_unprintable(folder))
        return Status::fail(FailureKind::Local, QStringLiteral("the path %1 holds the control character %2, which "
                                                               "update.bat can not carry")
                                                    .arg(quoted(folder), code_point_name(*c)));
    // Wine shows a Unix folder name holding one of these under another name, and Windows
    // has none.
    for (const QChar c : QStringLiteral("<>|*?"))
        if (folder.contains(c))
            return Status::fail(FailureKind::Local,
                                QStringLiteral("the path %1 holds \"%2\", which cmd can not use in a folder name")
                                    .arg(quoted(folder), c));
    // cmd reads "!" as the edge of a variable when delayed expansion is on (a setting of
    // the user's), even inside quotes.
    if (folder.contains(QLatin1Char('!')))
        return Status::fail(FailureKind::Local, QStringLiteral("the path %1 holds \"!\", which cmd reads as a variable "
                                                               "when delayed expansion is on")
                                                    .arg(quoted(folder)));
    // A doubled percent sign stays literal in the script, but the hand-over expands a name
    // between two of them as an environment variable.
    const QRegularExpressionMatch variable = QRegularExpression(QStringLiteral("%[^%]+%")).match(folder);
    if (variable.hasMatch())
        return Status::fail(FailureKind::Local,
                            QStringLiteral("the path %1 holds %2, which can be read as an environment variable")
                                .arg(quoted(folder), quoted(variable.captured())));
    const QStringList parts = folder.split(QLatin1Char('\\'));
    // The first part is the drive.
    for (int i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (is_windows_device_name(part))
            return Status::fail(FailureKind::Local, QStringLiteral("the path %1 holds the folder %2, a Windows "
                                                                   "device name")
                                                        .arg(quoted(folder), quoted(part)));
        if (ends_in_dot_or_space(part))
            return Status::fail(FailureKind::Local,
                                QStringLiteral("the path %1 holds the folder %2, which ends in a dot or a space "
                                               "that Windows drops")
                                    .arg(quoted(folder), quoted(part)));
    }
    const int temp_length = source_path(folder, QString()).size();
    if (temp_length > kLongestCopiedFolder)
        // The path itself is left out: the caller names it, and twice it would pass the log's line.
        return Status::fail(FailureKind::Local, QStringLiteral("the path is %1 characters long; update.bat copies from "
                                                               "its temp folder, whose path may have at most %2")
                                                    .arg(folder.size())
                                                    .arg(kLongestCopiedFolder));
    return Status::ok();
}

Status check_package_members(const QVector<ZipMember> &members, const QString &folder)
{
    // The name each file and folder has on a file system that ignores case, with the member
    // that gave it.
    QHash<QString, QString> files;
    QHash<QString, QString> folders;
    for (const ZipMember &m : members) {
        const QStringList parts = m.path.split(QLatin1Char('/'));
        QStringList keys;
        for (const QString &part : parts)
            keys << folded(without_trailing_dots_and_spaces(part));
        // Every folder above the member, and the member itself.
        for (int k = 1; k <= keys.size(); ++k) {
            const QString key = keys.mid(0, k).join(QLatin1Char('/'));
            const bool is_file = k == keys.size() && !m.folder;
            const QHash<QString, QString> &other_kind = is_file ? folders : files;
            if (other_kind.contains(key))
                return refuse(QStringLiteral("the members %1 and %2 name the same file on Windows")
                                  .arg(quoted(other_kind.value(key)), quoted(m.name)));
            if (is_file && files.contains(key))
                return refuse(QStringLiteral("the members %1 and %2 name the same file on Windows")
                                  .arg(quoted(files.value(key)), quoted(m.name)));
            (is_file ? files : folders).insert(key, m.name);
        }
        if (m.name.contains(QLatin1Char(':')))
            return refuse(QStringLiteral("the member %1 holds a colon, which names an NTFS data stream on Windows")
                              .arg(quoted(m.name)));
        for (const QChar c : m.path)
            if (c.unicode() < 0x20 || QStringLiteral("<>\"|?*").contains(c))
                return refuse(
                    QStringLiteral("the member %1 holds %2, which Windows does not allow in a file name")
                        .arg(quoted(m.name), c.unicode() < 0x20 ? code_point_name(c.unicode()) : quoted(QString(c))));
        for (const QString &part : parts) {
            if (is_windows_device_name(part))
                return refuse(
                    QStringLiteral("the member %1 holds %2, a Windows device name").arg(quoted(m.name), quoted(part)));
            if (ends_in_dot_or_space(part))
                return refuse(
                    QStringLiteral("the member %1 holds %2, which ends in a dot or a space that Windows drops")
                        .arg(quoted(m.name), quoted(part)));
        }
        if (keys.first() == QLatin1String("UPDATE.BAT"))
            return refuse(QStringLiteral("the member %1 would replace update.bat while it runs").arg(quoted(m.name)));
        for (int k = 1; k <= parts.size(); ++k) {
            const bool is_file = k == parts.size() && !m.folder;
            const int longest = is_file ? kLongestCopiedFile : kLongestCopiedFolder;
            const QString path = source_path(folder, parts.mid(0, k).join(QLatin1Char('/')));
            if (path.size() > longest)
                return refuse(QStringLiteral("the member %1 would be copied from %2, a path of %3 characters; xcopy "
                                             "copies a %4 from at most %5")
                                  .arg(quoted(m.name), quoted(path))
                                  .arg(path.size())
                                  .arg(is_file ? QStringLiteral("file") : QStringLiteral("folder"))
                                  .arg(longest));
        }
    }
    return Status::ok();
}
