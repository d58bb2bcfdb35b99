#pragma once

#include <QByteArray>
#include <QString>

// Decodes code page 437, the encoding the ZIP format assumes for member names without the
// UTF-8 flag. Bytes below 0x80 are ASCII.
QString decode_cp437(const QByteArray &bytes);
