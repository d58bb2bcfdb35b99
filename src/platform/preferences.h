#pragma once

#include <QString>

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

// The folder songs are saved in, as a native absolute path without a final separator (a root
// keeps its own).
struct SaveFolderChoice {
    QString folder;
    bool fixed = false;  // the TONQUILL_SAVE_FOLDER setting decides; the user's choice does not count
};

// The folder in force: the setting where it is set, else the remembered one, else the working
// directory. A relative folder is taken from the working directory.
SaveFolderChoice save_folder_choice();

// Remembers the user's folder; an empty one goes back to the working directory. False when the
// store could not be written.
bool remember_save_folder(const QString &folder);

// Whether a song whose audio file is already in the folder is left as it is (off at first).
bool skip_downloaded_choice();
bool remember_skip_downloaded(bool on);
