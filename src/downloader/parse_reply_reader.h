#pragma once

#include "downloader/song_list.h"
#include "platform/http.h"

#include <QPair>
#include <QString>
#include <QtGlobal>

// What one lookup gave: RequestMusicParse's answer and the songs that were read.
struct ParseOutcome {
    int status = 0;  // 1: `songs` holds the reply's songs; 0: refused or unreadable, `reason` says why
    QString reason;
    SongList songs;  // after a failure, what was read before it

    QPair<int, QString> answer() const { return {status, reason}; }
};

// Reads the parse service's complete reply, decoded by the charset it declares, into a song
// list; writes one console line per song as it arrives and logs the outcome at `at`.
class ParseReplyReader {
public:
    ParseOutcome read(const QMessageLogger &at, const HttpResponse &reply);

private:
    // The console line of a song: every title and singer so far, this one as received.
    void echo(const QString &title, const QString &author);

    // The list texts of the songs before the current one, extended by one entry per song, so
    // that a large reply is not rejoined for each line.
    QByteArray titles_text_;
    QByteArray authors_text_;
    QByteArray line_;
};
