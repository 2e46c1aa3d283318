#pragma once

// Helpers shared by the pack tests: an independent deflate encoder
// (qCompress's zlib stream stripped to raw deflate);
// Xdelta3Runner makes independent VCDIFF deltas.

#include <TestFiles.h>
#include <WriteSink.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace packtest {

inline QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// CRC-32 (IEEE 802.3, reflected), bit by bit: slow and obviously right.
inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// qCompress gives a 4-byte size, a 2-byte zlib header, raw deflate and a
// 4-byte Adler-32: the middle is what the packs store.
inline QByteArray rawDeflate(const QByteArray& data)
{
    const QByteArray zlib = qCompress(data, 9);
    return zlib.mid(6, zlib.size() - 10);
}

inline QByteArray pseudoRandom(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

} // namespace packtest
