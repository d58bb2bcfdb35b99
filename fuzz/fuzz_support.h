#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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

// A broken property ends the run like a crash, so that libFuzzer keeps the input.
[[noreturn]] void fuzz_fail(const char *condition, const char *file, int line);
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzz_fail(#condition, __FILE__, __LINE__);                                                                 \
    } while (0)
