#include "platform/private_file.h"

#include <windows.h>
#include <sddl.h>

Status write_private_file(const QString &path, const QByteArray &bytes)
{
    // A protected access list with one entry: full access for the file's owner.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return Status::fail(FailureKind::Local, QStringLiteral("can not prepare the access list for %1").arg(path));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const auto *wide = reinterpret_cast<const wchar_t *>(path.utf16());
    HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE)
        return Status::fail(FailureKind::Local,
                            QStringLiteral("can not create %1 (error %2)").arg(path).arg(GetLastError()));
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr) &&
                    written == DWORD(bytes.size()) && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(wide);
        return Status::fail(FailureKind::Local, QStringLiteral("can not write %1").arg(path));
    }
    return Status::ok();
}
