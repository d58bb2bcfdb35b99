#include "zip_fixture.h"

#include <QFile>
#include <QtEndian>

namespace {

quint32 crc32_of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

}  // namespace

ZipFixtureMember ZipFixtureMember::file(const QByteArray &name, const QByteArray &data)
{
    ZipFixtureMember m;
    m.name = name;
    m.data = data;
    return m;
}

ZipFixtureMember ZipFixtureMember::folder(const QByteArray &name)
{
    ZipFixtureMember m;
    m.name = name;
    m.external_attributes = (040755u << 16) | 0x10u;
    return m;
}

ZipFixtureMember ZipFixtureMember::symlink(const QByteArray &name, const QByteArray &target)
{
    ZipFixtureMember m;
    m.name = name;
    m.data = target;
    m.external_attributes = 0120777u << 16;
    return m;
}

QByteArray make_zip(const QList<ZipFixtureMember> &members)
{
    QByteArray out;
    QByteArray central;
    const quint16 dos_time = 0;
    const quint16 dos_date = (1 << 5) | 1;  // 1980-01-01
    for (const ZipFixtureMember &m : members) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32_of(m.data);
        const quint16 flags = quint16((m.utf8_flag ? 0x0800 : 0) | (m.encrypted ? 0x0001 : 0));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, m.method);
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, crc);
        put32(out, quint32(m.data.size()));
        put32(out, quint32(m.data.size()));
        put16(out, quint16(m.name.size()));
        put16(out, 0);
        out.append(m.name);
        out.append(m.data);

        put32(central, 0x02014b50);
        put16(central, quint16((m.made_by_system << 8) | 20));
        put16(central, 20);
        put16(central, flags);
        put16(central, m.method);
        put16(central, dos_time);
        put16(central, dos_date);
        put32(central, crc);
        put32(central, quint32(m.data.size()));
        put32(central, quint32(m.data.size()));
        put16(central, quint16(m.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, m.external_attributes);
        put32(central, offset);
        central.append(m.name);
    }
    const quint32 central_offset = quint32(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}
