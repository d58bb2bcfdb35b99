#pragma once

#include <QString>
#include <QtGlobal>

// Installs the root log: level INFO, standard error, one line per message in the form
// "2026-12-24 00:04:21,123  file.cpp[line:57]  INFO: text". A second call changes nothing.
void configure_log();

// Sends the log lines also to the file that the setting TONQUILL_LOG_FILE names, relative to
// the working directory; on Windows "tonquill.log" when it names none. The lines logged
// while the settings are read go there too. For the tool's entry, after configure_log().
// Answers why the file could not be opened (also logged at WARNING), or nothing: the caller
// shows it on screen, where a GUI program has no console.
QString configure_log_file();

// Formats one log line (without the line end) as the log writes it; exposed for tests.
QString format_log_line(const QString &timestamp, const char *file, int line, const char *level,
                        const QString &message);

// Writes one console line to standard output as UTF-8 and flushes it, so that its order
// beside the log holds when both streams are pipes.
void console_line(const QString &text);
// The same for a text already in UTF-8.
void console_line_utf8(const QByteArray &text);

// Log lines name the place that decided, also when a helper writes them: a helper takes
// `HERE` from its caller and logs through these.
#define HERE QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC)

void log_info(const QMessageLogger &at, const QString &text);
void log_warning(const QMessageLogger &at, const QString &text);
void log_error(const QMessageLogger &at, const QString &text);
