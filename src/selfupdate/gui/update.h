#pragma once

#include <QString>

class StartUpSplash;

// Compares the running version with the published one and offers the update; 0: open the main
// window, 1: end without it. A failed network step ends the process with status 1. The calls
// to the configuration service run on a thread of their own while this thread serves its
// events, so a `splash`, when given, is shown and painted meanwhile; it is hidden before a box
// or the dialog shows, and stays on screen after an answer 0 until the caller hides it.
int process_check_update(const QString &running_version, StartUpSplash *splash = nullptr);

// The tool's start-up once its QApplication exists: a log file that could not be opened
// (configure_log_file()'s answer) is shown in a warning box, then the update check runs.
// Answers as process_check_update does.
int start_up(const QString &running_version, const QString &log_file_failure, StartUpSplash *splash = nullptr);
