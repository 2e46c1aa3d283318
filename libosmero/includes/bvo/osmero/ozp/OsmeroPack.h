#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector>

namespace bvo {
namespace osmero {

// A content pack: a header file (".ozph") listing the entries and a data
// file (".ozpc") holding their packed bytes back to back. This class only
// carries the algorithm enumeration and the value types of a pack.
class OSMERO_EXPORT OsmeroPack : public QObject
{
    Q_OBJECT

public:
    // One decoding stage each; the names are looked up at run time for logs.
    enum CompressionAlgorithm {
        NoCompression = 0,
        ZipCompression = 1,        // raw deflate, no zlib or gzip wrapper
        OpenVcDiffCompression = 2  // VCDIFF delta against the file's previous version
    };
    Q_ENUM(CompressionAlgorithm)

    // One entry of a pack.
    struct Header
    {
        QString path;
        QByteArray packedMd5;   // 16 raw bytes
        QByteArray md5;         // 16 raw bytes, of the decoded file
        quint32 crc32 = 0;      // 0: unknown (always so in format 1.0)
        QByteArray dictionaryMd5;
        // 64-bit so that data files beyond 4 GiB never wrap; files below
        // 4 GiB store the same value as older writers did.
        quint64 offset = 0;
        quint32 packedSize = 0;
        quint32 size = 0;
        QVector<CompressionAlgorithm> algorithms; // decode order

        // Entries are the same file when path and decoded MD5 agree.
        bool operator==(const Header& other) const;
        bool operator!=(const Header& other) const { return !(*this == other); }
    };

    // A parsed header file.
    struct Dictionary
    {
        QUuid uuid;
        QList<Header> headers;
        QString label; // names the pack in log lines

        // Data-file bytes covered by the entries.
        quint64 contentSize() const;
    };

    ~OsmeroPack() override;

    static QString dataFileNameFromHeaderFileName(const QString& name);
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::OsmeroPack::Header)
