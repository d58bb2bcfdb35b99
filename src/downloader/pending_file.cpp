#include "downloader/pending_file.h"

#include "platform/whole_file.h"

namespace {

constexpr qint64 kWritePiece = 1024 * 1024;

}  // namespace

bool PendingFile::open()
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    pending_.reserve(int(kWritePiece));
    return true;
}

bool PendingFile::append(const char *data, qint64 size)
{
    size_ += size;
    if (pending_.size() + size < kWritePiece) {
        pending_.append(data, int(size));
        return true;
    }
    if (!write_pending())
        return false;
    if (size >= kWritePiece)
        return write_all(file_, data, size);
    pending_.append(data, int(size));
    return true;
}

bool PendingFile::commit()
{
    return write_pending() && file_.commit();
}

bool PendingFile::write_pending()
{
    const bool written = write_all(file_, pending_.constData(), pending_.size());
    pending_.resize(0);
    return written;
}
