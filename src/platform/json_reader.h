#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <functional>
#include <optional>
#include <string>

// Reads a JSON text as QJsonDocument::fromJson does: an object or an array at the top, at most
// 1024 levels deep, numbers finite, the last of repeated member names kept, raw control characters
// in a text taken. Unlike Qt it keeps to the standard's grammar otherwise ("\x", ".5" and "1." are
// refused), half a surrogate pair reads as U+FFFD, not as a broken text, and the value a
// repeated name replaces is freed (Qt 5's parser leaks it when it is an object or array).
// Empty when the text is not such a document.
std::optional<QJsonDocument> read_json_document(const QByteArray &utf8);

// The same, keeping of each object only the members `keep` answers true for, given the
// object's depth (1: the top object) and the member's name; the others are skipped as they are
// read, whatever they hold, so a reply of a million unread names costs no tree for them.
using JsonMemberFilter = std::function<bool(int depth, const std::string &name)>;
std::optional<QJsonDocument> read_json_document(const QByteArray &utf8, const JsonMemberFilter &keep);

// Whether `bytes` are well-formed UTF-8 (no overlong form, surrogate or code point past U+10FFFF).
bool is_utf8(const QByteArray &bytes);

// Whether the JSON text between `begin` and `end` opens more than `max_depth` arrays or objects
// inside one another (texts skipped). A tree parser recurses once per level when it copies or
// frees a value, and 16 MiB of brackets would cost a node each: callers check first.
bool json_nests_deeper_than(const char *begin, const char *end, int max_depth);
