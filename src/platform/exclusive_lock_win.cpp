#include "platform/exclusive_lock.h"

#include <QDir>

#include <windows.h>

struct ExclusiveLock::Held {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

ExclusiveLock::ExclusiveLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}

ExclusiveLock::~ExclusiveLock()
{
    CloseHandle(held_->handle);  // removes the file too (delete on close)
}

Result<std::unique_ptr<ExclusiveLock>> ExclusiveLock::take(const QString &path)
{
    using Answer = Result<std::unique_ptr<ExclusiveLock>>;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // No sharing: while this handle is open, every other open of the file fails. A link
    // standing at the path is opened as the link, not followed.
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)
            return Answer::fail(FailureKind::Refused, QStringLiteral("%1 is held by another process").arg(path));
        return Answer::fail(FailureKind::Local, QStringLiteral("can not open %1 (error %2)").arg(path).arg(error));
    }
    auto h = std::make_unique<Held>();
    h->handle = handle;
    return Answer::ok(std::unique_ptr<ExclusiveLock>(new ExclusiveLock(std::move(h))));
}
