/*
 * Packs queued files into numbered data files and returns a serialized header file for each.
 * addFile() fills the queue; compress() runs its files in order through a chain of stages, which
 * deflates them directly or first turns them into a delta against a dictionary. The headers
 * gathered meanwhile tell where each entry lies. Once the data file passes a size limit or the
 * queue ends, the headers are serialized and the file is committed. A failure gives up the whole
 * call, though data files committed before it stay on disk.
 */
#include <bvo/osmero/ozp/OsmeroPackCreator.h>

#include <bvo/osmero/ozp/OsmeroPackHeaderSerialisation.h>

#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamComputeSize.h>
#include <bvo/osmero/ozp/OsmeroPackStreamDeflate.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOpenVCDiffEncode.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOutput.h>

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/VersionNumber.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <initializer_list>
#include <limits>
#include <memory>

namespace bvo {
namespace osmero {

namespace {
const int kDeflateBufferSize = 16384;
const int kRawDeflateLevel = 3;
const int kDeltaDeflateLevel = -1; // zlib's default
const qint64 kStreamReadSize = 4194304;
const qint64 kTempReadSize = 1024;
// For an input of 1000 bytes a packed delta of 800 is kept, and one of 801 gives way to plain
// deflate.
const double kDeltaMaxRatio = 0.8;

using Stage = QSharedPointer<AbstractOsmeroPackStream>;

// Links the stages head to tail, skipping null ones; returns the head.
Stage chain(std::initializer_list<Stage> stages)
{
    Stage head;
    AbstractOsmeroPackStream* tail = nullptr;
    for (const Stage& stage : stages) {
        if (!stage)
            continue;
        // setOutput() makes each stage hold the next one, so the returned head keeps the whole
        // chain alive and a plain pointer is enough for the tail.
        if (tail)
            tail->setOutput(stage);
        else
            head = stage;
        tail = stage.data();
    }
    return head;
}

Stage md5Check(const QByteArray& md5)
{
    return md5.isEmpty() ? Stage() : Stage(new OsmeroPackStreamCheckMd5(md5));
}

QByteArray emptyMd5()
{
    return QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5);
}
} // namespace

OsmeroPackCreator::DeltaCompressibleFile::DeltaCompressibleFile(const QString& diskPath,
                                                               const QString& name,
                                                               const QByteArray& md5,
                                                               quint32 crc32)
    : name(name)
    , diskPath(diskPath)
    , md5(md5)
    , crc32(crc32)
{
}

OsmeroPackCreator::DeltaCompressibleFile::DeltaCompressibleFile(
    const QString& diskPath, const QString& dictionaryPath, const QString& name,
    const QByteArray& md5, const QByteArray& dictionaryMd5, quint32 crc32)
    : name(name)
    , diskPath(diskPath)
    , md5(md5)
    , dictionaryPath(dictionaryPath)
    , dictionaryMd5(dictionaryMd5)
    , crc32(crc32)
{
}

bool OsmeroPackCreator::DeltaCompressibleFile::isDeltaCompressible() const
{
    // The first constructor leaves the path null, which marks a plain file; an empty path that is
    // not null would still count as a delta file.
    return !dictionaryPath.isNull();
}

OsmeroPackCreator::CompressionResult::CompressionResult(
    const QVector<OsmeroPack::CompressionAlgorithm>& algorithms, const QByteArray& packedMd5,
    quint32 packedSize, const QByteArray& md5, quint32 size, quint32 crc32)
    : success(true)
    , algorithms(algorithms)
    , packedMd5(packedMd5)
    , packedSize(packedSize)
    , size(size)
    , md5(md5)
    , crc32(crc32)
{
}

// For an entry stored as it is: packed and decoded bytes are the same, so one digest and one size
// serve for both.
OsmeroPackCreator::CompressionResult::CompressionResult(
    const QVector<OsmeroPack::CompressionAlgorithm>& algorithms, const QByteArray& md5,
    quint32 size, quint32 crc32)
    : CompressionResult(algorithms, md5, size, md5, size, crc32)
{
}

int OsmeroPackCreator::addFile(DeltaCompressibleFile file)
{
    if (!QFile::exists(file.diskPath)) {
        BV_LOG(5, QStringLiteral("File %1 does not exist").arg(file.diskPath));
        return -1;
    }
    if (file.isDeltaCompressible()) {
        if (!QFile::exists(file.dictionaryPath)) {
            BV_LOG(5, QStringLiteral("File %1 does not exist").arg(file.dictionaryPath));
            return -1;
        }
        if (file.dictionaryMd5.isEmpty())
            file.dictionaryMd5 = bvo::Filesystem::md5(file.dictionaryPath);
    }
    m_files.append(file);
    return m_files.size() - 1;
}

OsmeroPackCreator::Result OsmeroPackCreator::compress(const QString& baseName, quint64 maxSize,
                                                      const bvo::VersionNumber& format)
{
    return compress(baseName, maxSize, std::numeric_limits<quint64>::max(), format);
}

OsmeroPackCreator::Result OsmeroPackCreator::compress(const QString& baseName, quint64 maxSize,
                                                      quint64 maxDecodedSize,
                                                      const bvo::VersionNumber& format)
{
    Result result;
    std::unique_ptr<QSaveFile> data;
    QString dataName;
    int number = 0;
    quint64 packSize = 0;
    quint64 decodedSize = 0;
    QList<OsmeroPack::Header> headers;

    for (int i = 0; i < m_files.size(); ++i) {
        const DeltaCompressibleFile& file = m_files.at(i);
        // A data file is opened only when an entry waits for it, so closing the last one opens no
        // further one, and an empty queue succeeds without writing. Numbers start at 1: base.1,
        // then base.2.
        if (!data) {
            dataName = baseName + QLatin1Char('.') + QString::number(++number);
            bvLog(0) << dataName;
            // Written under a temporary name and renamed when complete: a
            // failure never leaves a partial data file, nor a stale tail.
            data.reset(new QSaveFile(dataName));
            if (!bvo::Filesystem::mkpathForFile(dataName) || !data->open(QIODevice::WriteOnly)) {
                BV_LOG(5, QStringLiteral("Data File %1 can not be open").arg(baseName));
                return Result();
            }
        }

        const CompressionResult packed = file.isDeltaCompressible()
            ? doCompressWithDictionary(file, pack_write, data.get())
            : doCompress(file, pack_write, data.get());
        if (!packed) {
            bvLog(5) << "compression of" << file.diskPath << "failed";
            return Result();
        }
        if (!file.md5.isEmpty() && file.md5 != emptyMd5() && packed.md5 != file.md5) {
            BV_LOG(5, QStringLiteral("File %1 corrupt").arg(file.diskPath));
            return Result();
        }

        OsmeroPack::Header header;
        header.path = file.name;
        header.packedMd5 = packed.packedMd5;
        header.md5 = packed.md5;
        header.dictionaryMd5 = packed.dictionaryMd5;
        header.packedSize = packed.packedSize;
        header.size = packed.size;
        header.crc32 = packed.crc32;
        header.algorithms = packed.algorithms;
        // Taken before packSize grows: entries of 10 and 5 packed bytes lie at offsets 0 and 10.
        // The count restarts with every data file.
        header.offset = packSize;
        packSize += packed.packedSize;
        decodedSize += packed.size;
        headers.append(header);

        // The limits are tested after the entry is in, so an entry is never split and a file may
        // exceed them by its last one. With maxSize 100 and entries of 60 packed bytes, the first
        // file closes at 120 and the third entry opens the next.
        if (packSize > maxSize || decodedSize > maxDecodedSize || i == m_files.size() - 1) {
            // Serialized before the commit: if the format is not supported, the data file is
            // dropped uncommitted and none is left without its headers.
            const QByteArray headerFile =
                OsmeroPackHeaderSerialisation().serialize(headers, format);
            if (headerFile.isEmpty()) {
                BV_LOG(5, QStringLiteral("Unsupported format %1").arg(format.toString()));
                return Result();
            }
            if (!data->commit()) {
                BV_LOG(5, QStringLiteral("Data File %1 can not be written").arg(dataName));
                return Result();
            }
            data.reset();
            result.headers.insert(dataName, headerFile);
            headers.clear();
            packSize = 0;
            decodedSize = 0;
        }
    }
    result.success = true;
    return result;
}

OsmeroPackCreator::CompressionResult
OsmeroPackCreator::doCompress(const DeltaCompressibleFile& file, OsmeroPackWriteCallback callback,
                              void* userData)
{
    QFile input(file.diskPath);
    if (!input.open(QIODevice::ReadOnly))
        return CompressionResult();
    // Sizes are 32-bit in the header file.
    if (input.size() > qint64(std::numeric_limits<quint32>::max()))
        return CompressionResult();
    // An empty file skips the chain: the entry gets no algorithm and no bytes, and its digest is
    // the caller's, not a computed one.
    if (input.size() == 0)
        return CompressionResult({}, file.md5, 0, file.crc32);

    // Kept outside the chain too, because the digest and the size are read from these two stages
    // after the run.
    QSharedPointer<OsmeroPackStreamComputeMd5> packedMd5(new OsmeroPackStreamComputeMd5);
    QSharedPointer<OsmeroPackStreamComputeSize> packedSize(new OsmeroPackStreamComputeSize);
    // The order decides what is measured: the check before deflate sees the file's own bytes, the
    // digest and the size after it see the stored ones.
    const Stage head = chain({md5Check(file.md5),
                              Stage(new OsmeroPackStreamDeflate(kRawDeflateLevel, kDeflateBufferSize)),
                              packedMd5, packedSize,
                              Stage(new OsmeroPackStreamOutput(callback, userData))});
    QByteArray md5;
    if (!processWithStream(input, head, md5))
        return CompressionResult();
    return CompressionResult({OsmeroPack::ZipCompression}, packedMd5->md5(), packedSize->size(),
                             md5, quint32(input.size()), file.crc32);
}

OsmeroPackCreator::CompressionResult
OsmeroPackCreator::doCompressWithDictionary(const DeltaCompressibleFile& file,
                                            OsmeroPackWriteCallback callback, void* userData)
{
    // A dictionary that cannot be used is no failure: the file is then packed with plain deflate.
    QFile dictionaryFile(file.dictionaryPath);
    if (!dictionaryFile.open(QIODevice::ReadOnly)) {
        BV_LOG(4, QStringLiteral("Can not open Dictionary"));
        return doCompress(file, callback, userData);
    }
    // These bytes may lie in a mapping of dictionaryFile, which therefore has to outlive the
    // encoder stage.
    const QByteArray dictionaryBytes = dictionary(&dictionaryFile);
    if (dictionaryBytes.isEmpty()) {
        BV_LOG(4, QStringLiteral("Can not open dictionary"));
        return doCompress(file, callback, userData);
    }

    QFile input(file.diskPath);
    if (!input.open(QIODevice::ReadOnly))
        return CompressionResult();
    // An empty file has nothing to encode (the encoder would never start):
    // it is stored as an empty raw entry.
    if (input.size() == 0 || input.size() > qint64(std::numeric_limits<quint32>::max()))
        return doCompress(file, callback, userData);

    // Whether the delta pays off is known only when it is complete, and nothing here takes bytes
    // back out of the data file, so the delta waits in a temporary file.
    QTemporaryFile temp;
    if (!temp.open()) {
        BV_LOG(4, QStringLiteral("Can not create temporary file"));
        return CompressionResult();
    }

    QSharedPointer<OsmeroPackStreamComputeMd5> packedMd5(new OsmeroPackStreamComputeMd5);
    QSharedPointer<OsmeroPackStreamComputeSize> packedSize(new OsmeroPackStreamComputeSize);
    const Stage head = chain(
        {md5Check(file.md5),
         Stage(new OsmeroPackStreamOpenVCDiffEncode(dictionaryBytes.constData(),
                                                    int(dictionaryBytes.size()))),
         Stage(new OsmeroPackStreamDeflate(kDeltaDeflateLevel, kDeflateBufferSize)), packedMd5,
         packedSize, Stage(new OsmeroPackStreamOutput(pack_write, &temp))});
    QByteArray md5;
    if (!processWithStream(input, head, md5))
        return CompressionResult();

    // A delta that saves little is not worth a dictionary at decode time.
    if (double(packedSize->size()) > kDeltaMaxRatio * double(input.size()))
        return doCompress(file, callback, userData);

    // The digest of the bytes read back must match the one taken as they were written, which
    // catches a temporary file that did not keep them.
    QByteArray copiedMd5;
    if (!writeTemp(temp, callback, userData, copiedMd5) || copiedMd5 != packedMd5->md5())
        return CompressionResult();

    // Listed in decoding order, the reverse of the packing: OsmeroPackFileReader builds its stages
    // from this list front to back, so inflate has to come first.
    CompressionResult result({OsmeroPack::ZipCompression, OsmeroPack::OpenVcDiffCompression},
                             packedMd5->md5(), packedSize->size(), md5, quint32(input.size()),
                             file.crc32);
    result.dictionaryMd5 = file.dictionaryMd5;
    return result;
}

bool OsmeroPackCreator::pack_write(const char* data, int len, void* device)
{
    // A short write counts as a failure, since the offsets of later entries rest on full ones.
    return static_cast<QIODevice*>(device)->write(data, len) == len;
}

QByteArray OsmeroPackCreator::dictionary(QFile* file)
{
    if (!file || !file->isOpen())
        return QByteArray();
    const qint64 size = file->size();
    if (size <= 0 || size >= NoDeltaFrom)
        return QByteArray();
    // fromRawData() does not copy: the result is valid only while the file object keeps the
    // mapping.
    if (uchar* mapping = file->map(0, size))
        return QByteArray::fromRawData(reinterpret_cast<const char*>(mapping), int(size));
    file->seek(0);
    return file->readAll();
}

bool OsmeroPackCreator::writeTemp(QTemporaryFile& file, OsmeroPackWriteCallback callback,
                                  void* userData, QByteArray& md5)
{
    if (!file.seek(0))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[kTempReadSize];
    while (!file.atEnd()) {
        const qint64 got = file.read(block, kTempReadSize);
        if (got <= 0)
            return false;
        hash.addData(block, int(got));
        if (!callback(block, int(got), userData))
            return false;
    }
    md5 = hash.result();
    return true;
}

bool OsmeroPackCreator::processWithStream(QFile& input, const Stage& head, QByteArray& md5)
{
    if (!head || !head->init())
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    // One block serves all reads, so the pointer given to consume() is good for that call only.
    QByteArray block(int(kStreamReadSize), Qt::Uninitialized);
    while (!input.atEnd()) {
        const qint64 got = input.read(block.data(), kStreamReadSize);
        // A read error, or no byte before the end: the file is not whole.
        if (got <= 0)
            return false;
        // Hashes the very bytes that are packed, so that the digest fits the entry even if the
        // file changed since it was queued.
        hash.addData(block.constData(), int(got));
        if (!head->consume(block.constData(), int(got)))
            return false;
    }
    if (!head->finalize())
        return false;
    md5 = hash.result();
    return true;
}

} // namespace osmero
} // namespace bvo
