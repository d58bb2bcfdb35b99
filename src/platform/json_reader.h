#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <optional>

// Reads a JSON text as QJsonDocument::fromJson does: an object or an array at the top, at most
// 1024 levels deep, numbers finite, the last of repeated member names kept, raw control characters
// in a text taken. Unlike Qt it keeps to the standard's grammar otherwise ("\x", ".5" and "1." are
// refused), half a surrogate pair reads as U+FFFD, not as a broken text, and the value a
// repeated name replaces is freed (Qt 5's parser leaks it when it is an object or array).
// Empty when the text is not such a document.
std::optional<QJsonDocument> read_json_document(const QByteArray &utf8);
