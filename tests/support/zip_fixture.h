#pragma once

#include "files.h"

#include <QByteArray>
#include <QList>

// Builds small ZIP archives byte by byte (stored members), so that tests control every name
// byte, the UTF-8 flag and the file type that an archiver wrote.
struct ZipFixtureMember {
    QByteArray name;  // raw bytes as stored
    QByteArray data;
    bool utf8_flag = false;     // general purpose bit 11
    bool encrypted = false;     // general purpose bit 0, traditional PKWARE encryption
    quint16 method = 0;         // 0: stored; the data is written as given whatever the method
    quint8 made_by_system = 3;  // 3: Unix, 0: MS-DOS
    quint32 external_attributes = 0100644u << 16;

    static ZipFixtureMember file(const QByteArray &name, const QByteArray &data);
    static ZipFixtureMember folder(const QByteArray &name);
    static ZipFixtureMember symlink(const QByteArray &name, const QByteArray &target);
};

QByteArray make_zip(const QList<ZipFixtureMember> &members);
