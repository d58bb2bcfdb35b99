#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The form encoding of one value: its UTF-8 bytes, with ASCII letters, digits and "_.-" kept,
// a space as "+", and every other byte as "%" and two upper-case hexadecimal digits.
QByteArray form_encode(const QString &value);

// A form body: each field as name "=" encoded value, joined by "&", in the given order.
inline QByteArray form_body(const QList<QPair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &field : fields) {
        if (!out.isEmpty())
            out.append('&');
        out.append(form_encode(field.first));
        out.append('=');
        out.append(form_encode(field.second));
    }
    return out;
}
