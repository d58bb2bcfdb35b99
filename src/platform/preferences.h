#pragma once

// The user's own choices, remembered across runs in the system's settings store (the registry
// on Windows), apart from tonquill.ini, which belongs to whoever installs the tool.

// Whether saved songs get their title, singer, lyrics and cover written into the audio file.
struct TagSongsChoice {
    bool on = false;
    bool fixed = false;  // the TONQUILL_TAG_SONGS setting decides; the user's choice does not count
};

// The choice in force: the setting where it is set, else the remembered one (off at first).
TagSongsChoice tag_songs_choice();

// Remembers the user's choice; it takes effect once the setting is not set. False when the
// store could not be written.
bool remember_tag_songs(bool on);
