#pragma once

// The rule that turns any text into a file name that Windows (NTFS) and Linux (ext4) both keep
// exactly as given, the same on both. Without Qt, so that the Wine test links it into a plain
// Windows program.

#include <cstddef>
#include <string>

// The most UTF-8 bytes a name base may have: 255 (ext4's bytes, stricter than NTFS's 255 UTF-16
// units for every character) less room for " (9999)" of same-name numbering, a four-character
// extension and the ".XXXXXX" that a file being saved carries until it is complete.
constexpr std::size_t kFileNameBaseBytes = 255 - 7 - 4 - 7;

// `text` with each character that a file system refuses in a name (/ \ : * ? " < > |) replaced
// by its full-width form, every control character (C0, DEL, C1) and bidirectional control
// dropped (they could make a name read as another one), and half a surrogate pair as U+FFFD.
std::u16string replace_refused_characters(const std::u16string &text);

// `text` as the base of a file name, before its extension: replaced as above, cut to
// kFileNameBaseBytes on a character boundary, without trailing dots and spaces (Windows drops
// them), and with "_" after a Windows device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0
// to COM9 and LPT0 to LPT9 in any case), which Windows takes for the device also before a dot.
// Empty when nothing is left.
std::u16string file_name_base(const std::u16string &text);

// The base of a song's file names: "title - singer" as file_name_base makes it; empty when the
// title and the singer are both empty once replaced, which leaves nothing to name the song by.
std::u16string song_file_name_base(const std::u16string &title, const std::u16string &singer);
