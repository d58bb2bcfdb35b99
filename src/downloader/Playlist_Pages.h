#pragma once

#include "platform/http.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The limits of every playlist page request: 5 s to connect and 5 s for the whole page.
inline constexpr HttpLimits kPlaylistPageLimits{5, 5};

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
