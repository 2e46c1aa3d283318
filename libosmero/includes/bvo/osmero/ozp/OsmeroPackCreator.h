#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPack.h>
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class QFile;
class QTemporaryFile;

namespace bvo {

class VersionNumber;

namespace osmero {

class AbstractOsmeroPackStream;

// Builds content packs: each file is stored as raw deflate, or as a VCDIFF
// delta against its previous version then deflate when that is smaller
// than 80% of the file; the packed bytes go to numbered data files of
// bounded size. Works synchronously on the calling thread.
class OSMERO_EXPORT OsmeroPackCreator
{
public:
    // A file whose previous version is this large or larger is stored whole:
    // the delta stage takes its dictionary's size as an int.
    static constexpr qint64 NoDeltaFrom = qint64(1) << 31;

    class DeltaCompressibleFile
    {
    public:
        DeltaCompressibleFile(const QString& diskPath, const QString& name, const QByteArray& md5,
                              quint32 crc32);
        DeltaCompressibleFile(const QString& diskPath, const QString& dictionaryPath,
                              const QString& name, const QByteArray& md5,
                              const QByteArray& dictionaryMd5, quint32 crc32);

        bool isDeltaCompressible() const;

        QString name;           // the entry's path in the pack
        QString diskPath;
        QByteArray md5;         // declared, raw; may be empty
        QString dictionaryPath; // null when the file has no previous version
        QByteArray dictionaryMd5;
        quint32 crc32 = 0;
    };

    class CompressionResult
    {
    public:
        CompressionResult() = default;
        CompressionResult(const QVector<OsmeroPack::CompressionAlgorithm>& algorithms,
                          const QByteArray& packedMd5, quint32 packedSize, const QByteArray& md5,
                          quint32 size, quint32 crc32);
        // Bytes stored unchanged: packed and unpacked are the same.
        CompressionResult(const QVector<OsmeroPack::CompressionAlgorithm>& algorithms,
                          const QByteArray& md5, quint32 size, quint32 crc32);

        explicit operator bool() const { return success; }

        bool success = false;
        QVector<OsmeroPack::CompressionAlgorithm> algorithms;
        QByteArray packedMd5;
        quint32 packedSize = 0;
        quint32 size = 0;
        QByteArray md5;
        quint32 crc32 = 0;
        QByteArray dictionaryMd5;
    };

    class Result
    {
    public:
        explicit operator bool() const { return success; }

        bool success = false;
        // Data file name → bytes of its header file.
        QMap<QString, QByteArray> headers;
    };

    // Checks and appends a file; its index, or -1 when it (or its
    // dictionary) does not exist.
    int addFile(DeltaCompressibleFile file);

    // Packs every file added into `baseName`.1, .2, ...; a data file takes
    // files until its packed size passes `maxSize`. Each data file is
    // replaced whole or not at all.
    Result compress(const QString& baseName, quint64 maxSize, const bvo::VersionNumber& format);
    // The same, and a data file is also closed once the sizes its entries
    // decode to pass `maxDecodedSize`: a client decodes each data file on one
    // thread, so deltas that rebuild much from few bytes spread over several.
    Result compress(const QString& baseName, quint64 maxSize, quint64 maxDecodedSize,
                    const bvo::VersionNumber& format);

    CompressionResult doCompress(const DeltaCompressibleFile& file,
                                 OsmeroPackWriteCallback callback, void* userData);
    CompressionResult doCompressWithDictionary(const DeltaCompressibleFile& file,
                                               OsmeroPackWriteCallback callback, void* userData);

    // Write callback over a QIODevice.
    static bool pack_write(const char* data, int len, void* device);
    // The content of an open file, memory-mapped when possible; valid while
    // the file stays open.
    static QByteArray dictionary(QFile* file);
    static bool writeTemp(QTemporaryFile& file, OsmeroPackWriteCallback callback, void* userData,
                          QByteArray& md5);
    // Pushes the whole file through the chain; `md5` receives the input's.
    static bool processWithStream(QFile& input,
                                  const QSharedPointer<AbstractOsmeroPackStream>& head,
                                  QByteArray& md5);

private:
    QList<DeltaCompressibleFile> m_files;
};

} // namespace osmero
} // namespace bvo
