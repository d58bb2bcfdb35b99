#include "platform/folder_entries.h"

#include <QDir>

#include <windows.h>

#include <string>

namespace {

std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString system_error(DWORD error)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString out = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return out;
}

// Symbolic links and junctions name another place (a surrogate for a name); other reparse
// points, such as files a cloud service keeps, are the files themselves.
bool names_another_place(DWORD attributes, DWORD reparse_tag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag);
}

// Removes one entry; a link, to a file or to a folder, as the link itself.
bool remove_entry(const std::wstring &path, const WIN32_FIND_DATAW &found);

void remove_inside(const std::wstring &folder, QString &failed)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && failed.isEmpty())
            failed = QStringLiteral("%1 (%2)").arg(QString::fromStdWString(folder), system_error(error));
        return;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        if (!remove_entry(path, found) && failed.isEmpty())
            failed = QStringLiteral("%1 (%2)").arg(QString::fromStdWString(path), system_error(GetLastError()));
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

bool remove_entry(const std::wstring &path, const WIN32_FIND_DATAW &found)
{
    if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), found.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    const bool folder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!folder)
        return DeleteFileW(path.c_str()) != 0;
    if (!names_another_place(found.dwFileAttributes, found.dwReserved0)) {
        QString failed;
        remove_inside(path, failed);
    }
    // On a folder link or junction this removes the link, never what it names.
    return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

bool is_link(const QString &path)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(wide(path).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return names_another_place(found.dwFileAttributes, found.dwReserved0);
}

Status remove_folder_contents(const QString &folder)
{
    const std::wstring path = wide(folder);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Status::fail(FailureKind::Local, QStringLiteral("%1 is not a folder").arg(folder));
    if (is_link(folder))
        return Status::fail(FailureKind::Local, QStringLiteral("%1 is a link").arg(folder));
    QString failed;
    remove_inside(path, failed);
    if (!failed.isEmpty())
        return Status::fail(FailureKind::Local, QStringLiteral("can not remove %1").arg(failed));
    return Status::ok();
}

Status replace_by_rename(const QString &from, const QString &to)
{
    const DWORD attributes = GetFileAttributesW(wide(to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Status::fail(FailureKind::Local, QStringLiteral("a folder stands at %1").arg(to));
    // Replaces the directory entry `to`: a file link standing there is replaced, not followed.
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Status::fail(FailureKind::Local, system_error(GetLastError()));
    return Status::ok();
}
