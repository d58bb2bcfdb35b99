#pragma once

#include "platform/http.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The limits of every playlist page request: 5 s to connect and 5 s for each wait for data,
// within 60 s for the whole page, so that a page sent slowly is read and a drip still ends.
inline constexpr HttpLimits playlist_page_limits()
{
    HttpLimits limits;
    limits.connect_seconds = 5;
    limits.deadline_seconds = 60;
    limits.data_gap_seconds = 5;
    return limits;
}
inline constexpr HttpLimits kPlaylistPageLimits = playlist_page_limits();

// Pages read of one playlist at most; a pager may name any number.
inline constexpr int kMaxPlaylistPages = 200;

// The browser every playlist page is asked for as.
inline constexpr char kPlaylistUserAgent[] = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                             "Chrome/91.0.4472.114 Safari/537.36";

// A page expression; "(*LF)" pins the engine's newline to LF alone, whatever it was built
// with, so that "." crosses a CR.
inline QRegularExpression page_expression(const char *pattern)
{
    return QRegularExpression(QStringLiteral("(*LF)") + QString::fromUtf8(pattern));
}

// Group `group` of every match of `expression` in `page`, in page order.
inline QStringList captures(const QRegularExpression &expression, const QString &page, int group)
{
    QStringList found;
    auto it = expression.globalMatch(page);
    while (it.hasNext())
        found << it.next().captured(group);
    return found;
}
