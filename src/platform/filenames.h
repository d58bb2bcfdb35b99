#pragma once

#include <QString>

// Whether this system's file system accepts `name` as the name of one file inside a folder.
// `name` is a bare name: a folder separator in it is always refused.
bool file_name_accepted(const QString &name);
