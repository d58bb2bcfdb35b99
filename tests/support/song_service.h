#pragma once

#include "support/https_server.h"

#include <QByteArray>
#include <QString>

// Makes `parse` answer every lookup with two songs, "晴天" by "周杰伦" (lyrics of two lines) and
// "Say "Hi"" by "Band", and serve their audio itself: `audio1` and `audio2` at "1.m4a" and
// "2.m4a" below `audio_base` ("https://HOST:PORT/audio/"), the address the lookup reply names.
void serve_two_songs(TestHttpsServer &parse, const QString &audio_base, const QByteArray &audio1,
                     const QByteArray &audio2);
