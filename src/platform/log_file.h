#pragma once

#include <QByteArray>
#include <QString>

// The file that log lines also go to when the setting TONQUILL_LOG_FILE names none:
// "tonquill.log" where a GUI program has no console (Windows), none elsewhere.
QString default_log_file_name();

// The log file sink. Lines are appended; a file that has reached 1 MiB is renamed first, to
// its name with ".1" added, replacing an earlier one. Lines are written in batches: at once
// with `flush_now` (and everything before them), otherwise within 100 ms, and all at exit
// and before a rename, so that a crash loses at most the last 100 ms of lines without it.
void write_log_file(const QByteArray &line, bool flush_now);

// From collect_log_lines() on, lines are kept until open_log_file() writes them to the file
// (or drop_collected_log_lines() forgets them), so that the lines logged while the file's
// setting is read reach the file too.
void collect_log_lines();
bool open_log_file(const QString &path, QString *error);
void drop_collected_log_lines();
