#pragma once

#include "downloader/parse_reply_reader.h"

#include <QString>
#include <QtGlobal>

class LazySession;

// The client of the song-link parse service: posts one query and answers the songs of the
// reply as a value, touching no song list, so that it can run on any thread. Logs at `at`.
class ParseServiceClient {
public:
    explicit ParseServiceClient(LazySession &session) : session_(session) {}

    // `input`, `filter` and `type` are the form fields of the same names.
    ParseOutcome fetch(const QMessageLogger &at, const QString &input, const QString &filter, const QString &type);

    // The request address of the parse service.
    static QString request_url();

private:
    LazySession &session_;
};
