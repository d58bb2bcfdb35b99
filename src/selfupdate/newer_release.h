#pragma once

#include "selfupdate/checkupdate.h"
#include "platform/result.h"

#include <QString>

#include <optional>

// The release decisions shared by start-up, the menu's check and the update dialog; nothing
// here shows anything on screen.

// The steps before the dialog, shared by start-up and the menu: the published record when it
// counts as newer than the running version, no record when it does not, or the failure. Each
// failure has been logged; Status and Transport mean the service could not be reached.
Result<std::optional<ReleaseRecord>> find_newer_release(const QString &running_version);

// Logs the comparison lines and tells whether `published` counts as newer than `running`:
// dotted components compared as texts, over as many positions as `running` has.
bool published_is_newer(const QString &running, const QString &published);

// Whether `published` is older than `running` as numbers, when every component of both is a
// decimal number (components missing at the end count as 0); false when any is not.
bool numerically_older(const QString &published, const QString &running);

// Fails when the version text could not name the package file by itself: empty, ".", "..",
// or holding a path separator, a drive colon or a NUL.
Status check_version_names_a_file(const QString &version);
