#include "selfupdate/temp_folder.h"

#include "platform/folder_entries.h"
#include "platform/whole_file.h"
#include "selfupdate/update_script.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

const char kTempMarker[] = "tonquill-update-temp.txt";

namespace {

const char kMarkerText[] = "Tonquill's own folder for updates: it is emptied before every update.\r\n"
                           "Tonquill 更新专用的文件夹，每次更新前都会被清空。\r\n";

QString refusal(const QString &temp, const char *what_is_wrong)
{
    return QStringLiteral("更新需要使用文件夹 %1，%2").arg(temp, QString::fromUtf8(what_is_wrong));
}

// A regular file, not a link to one.
bool plain_file(const QFileInfo &entry)
{
    return entry.isFile() && !is_link(entry.filePath());
}

bool plain_folder(const QFileInfo &entry)
{
    return entry.isDir() && !is_link(entry.filePath());
}

bool left_by_an_earlier_update(const QFileInfo &entry)
{
    static const QRegularExpression archive(QStringLiteral("^[0-9]+(\\.[0-9]+)*\\.zip$"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression staging(QStringLiteral("^\\.unpack-[A-Za-z0-9]{6}$"));
    const QString name = entry.fileName();
    return (plain_file(entry) && archive.match(name).hasMatch()) ||
           (plain_folder(entry) && staging.match(name).hasMatch());
}

bool is_own(const QString &temp)
{
    const QFileInfoList entries =
        QDir(temp).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries)
        if ((entry.fileName() == QLatin1String(kTempMarker) || entry.fileName() == QLatin1String("main.exe")) &&
            plain_file(entry))
            return true;
    for (const QFileInfo &entry : entries)
        if (!left_by_an_earlier_update(entry))
            return false;
    return true;
}

}  // namespace

Status check_temp_folder(const QString &temp)
{
    if (is_link(temp))
        return Status::fail(FailureKind::Refused,
                            refusal(temp, "但它是一个链接（或联接），指向别处的文件夹。请删除该链接后重试。"));
    const QFileInfo folder(temp);
    if (!folder.exists())
        return Status::ok();
    if (!folder.isDir())
        return Status::fail(FailureKind::Refused,
                            refusal(temp, "但该位置已有一个同名的文件。请移走或删除该文件后重试。"));
    if (!is_own(temp))
        return Status::fail(FailureKind::Refused,
                            refusal(temp, "但其中有不属于本程序的文件。请移走或删除该文件夹后重试。"));
    return Status::ok();
}

Status prepare_temp_folder(const QString &temp)
{
    if (!QFileInfo::exists(temp) && !is_link(temp)) {
        qWarning().noquote() << QStringLiteral("Don't have path:") + temp;
        if (!QDir().mkdir(temp))
            return Status::fail(FailureKind::Local, QStringLiteral("Can not create the folder %1!").arg(temp));
        qInfo().noquote() << QStringLiteral("Mkdir the folder success!");
    } else if (!QFileInfo(temp).isDir()) {
        return Status::fail(
            FailureKind::Local,
            QStringLiteral("Something that is not a folder stands at %1, can not download the package!").arg(temp));
    } else {
        // Checked at OK; checked again, since the folder may have changed while the link was
        // resolved.
        const Status usable = check_temp_folder(temp);
        if (!usable)
            return usable;
        const Status emptied = remove_folder_contents(temp);
        if (!emptied)
            return Status::fail(FailureKind::Local,
                                QStringLiteral("Can not empty the folder %1, can not download the package! (%2)")
                                    .arg(temp, emptied.error));
    }
    const Status marked = write_whole_file(join_native(temp, QLatin1String(kTempMarker)), QByteArray(kMarkerText));
    if (!marked)
        return Status::fail(
            FailureKind::Local,
            QStringLiteral("Can not write %1 in %2: %3").arg(QLatin1String(kTempMarker), temp, marked.error));
    return Status::ok();
}

void remove_temp_marker(const QString &temp)
{
    if (is_link(temp))
        return;
    QFile::remove(join_native(temp, QLatin1String(kTempMarker)));
}
