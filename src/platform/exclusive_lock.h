#pragma once

#include "platform/result.h"

#include <QString>

#include <memory>

// A lock file that one process at a time can hold: taken by opening the file exclusively, held
// as long as the object lives and given up at the latest when the process ends. The file is
// removed when the lock is given up.
class ExclusiveLock {
public:
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

    // The lock on `path`. Fails with kind Refused when another process holds it, Local when the
    // file can not be made or opened (a link standing there is not followed).
    static Result<std::unique_ptr<ExclusiveLock>> take(const QString &path);

private:
    struct Held;
    explicit ExclusiveLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};
