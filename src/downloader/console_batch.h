#pragma once

#include <QPair>
#include <QString>
#include <QStringList>

class MusicDownLoad;

// The console batch routine behind DownLoad: looks each ID up through a song list object (or,
// with the filter "name", a name asked for on the console) and saves the first song of each
// reply, one lookup a second, with banner lines on the console.
class ConsoleBatch {
public:
    explicit ConsoleBatch(MusicDownLoad &music) : music_(music) {}

    // Answers the final (fails, successes), counted on from the given ones.
    QPair<int, int> run(int fails, int successes, const QStringList &ids, const QString &_filter, const QString &_type,
                        const QString &_platform);

private:
    // One lookup and the download of the reply's first song; true when its audio was saved.
    bool fetch_first(const QString &filter, const QString &type);

    MusicDownLoad &music_;
};
