#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// The input as bytes.
QByteArray fuzz_input(const uint8_t *data, size_t size);

// Bytes as UTF-8 text, a NUL included (QString::fromUtf8 of a QByteArray stops at one).
QString fuzz_text(const QByteArray &bytes);

// The input cut at its first `count - 1` line feeds into `count` parts; missing parts are empty.
QList<QByteArray> fuzz_parts(const QByteArray &input, int count);

// Drops every log line: a target runs millions of times and its log would cost more than the
// code under test. Called from each target's LLVMFuzzerInitialize.
void fuzz_quiet_log();

// For targets that write files: fuzz_files_init() (from LLVMFuzzerInitialize) makes a folder of
// the run's own; fuzz_fresh_folder() empties its "run" folder for the next input and writes
// `bytes` there as `file_name`, giving the file's path.
bool fuzz_files_init();
QString fuzz_fresh_folder(const QString &file_name, const QByteArray &bytes);

// Everything below the run's folder (hidden files too) as paths relative to it, such as
// "run/song.m4a", so a target can check that nothing appeared where it should not.
QStringList fuzz_files_written();

// A broken property ends the run like a crash, so that libFuzzer keeps the input.
[[noreturn]] void fuzz_fail(const char *condition, const char *file, int line);
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzz_fail(#condition, __FILE__, __LINE__);                                                                 \
    } while (0)
