/*
 * Decodes one entry of a pack: packed bytes go in through decode(), pass a chain of stages and
 * leave through the caller's callback. init() builds the chain from the header's algorithms and
 * ends it with the checksum stage, unless that is switched off, and the output stage. finalize()
 * then closes the chain and gives the verdict. The checksum is settled only there, so what the
 * callback got before must not be relied on until it returns true. If a delta is involved, its
 * dictionary stays in memory or mapped for as long as the chain decodes.
 */
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckCrc32.h>
#include <bvo/osmero/ozp/OsmeroPackStreamCheckMd5.h>
#include <bvo/osmero/ozp/OsmeroPackStreamInflate.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOpenVCDiffDecode.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOutput.h>

#include <vornik/Logger.h>

#include <QFile>
#include <QMetaEnum>

#include <limits>

namespace bvo {
namespace osmero {

namespace {
// One short of 32 KiB, as the packs were always decoded with.
const int kInflateChunkSize = 32760;

// What a stage may produce. The last decoding stage yields the entry
// itself; a stage before a delta yields the delta, which for incompressible
// content is somewhat larger than its target: twice the target and a
// margin stays far above what an encoder writes.
quint64 outputBound(quint64 entrySize, bool beforeDelta)
{
    // For an entry of 1000 bytes that is 2000 + 1048576 = 1050576 before a delta, and 1000
    // otherwise.
    return beforeDelta ? 2 * entrySize + (1 << 20) : entrySize;
}
}

OsmeroPackFileReader::OsmeroPackFileReader(const OsmeroPack::Header& header,
                                           OsmeroPackWriteCallback callback, void* userData,
                                           const QByteArray& dictionary)
    : m_header(header)
    , m_callback(callback)
    , m_userData(userData)
    , m_dictionary(dictionary)
{
}

// The device is opened and read only if the header asks for a delta; it must stay alive until its
// mapping is released.
OsmeroPackFileReader::OsmeroPackFileReader(const OsmeroPack::Header& header,
                                           OsmeroPackWriteCallback callback, void* userData,
                                           QIODevice* dictionaryDevice)
    : m_header(header)
    , m_callback(callback)
    , m_userData(userData)
    , m_dictionaryDevice(dictionaryDevice)
{
}

OsmeroPackFileReader::~OsmeroPackFileReader()
{
    // The delta stage points into the dictionary: the chain goes first.
    m_head.reset();
    if (!releaseDictionary())
        BV_LOG(5, QStringLiteral("Delta dictionary not released - potential memory leak"));
}

void OsmeroPackFileReader::disableCheckSum()
{
    // Works only before init(), which decides on the checksum stage.
    m_checkSum = false;
}

bool OsmeroPackFileReader::init()
{
    if (m_state != Created)
        return false;
    // Set first, so that each early return below leaves the reader failed; only the end of the
    // method turns it to Decoding.
    m_state = Failed;
    if (!m_callback)
        return false;
    // Nothing to decode yet bytes announced: without this, such an entry
    // would pass without any check.
    if (m_header.packedSize == 0 && m_header.size != 0)
        return fail(QStringLiteral("Entry %1 has no packed bytes for %2 bytes").arg(m_header.path).arg(m_header.size));
    if (!buildChain())
        return false;
    if (!m_head->init())
        return false;
    m_state = Decoding;
    return true;
}

void OsmeroPackFileReader::append(const QSharedPointer<AbstractOsmeroPackStream>& stage,
                                  AbstractOsmeroPackStream*& tail)
{
    if (tail)
        tail->setOutput(stage);
    else
        m_head = stage;
    tail = stage.data();
}

bool OsmeroPackFileReader::buildChain()
{
    m_head.reset();
    AbstractOsmeroPackStream* tail = nullptr;
    for (int i = 0; i < m_header.algorithms.size(); ++i) {
        const OsmeroPack::CompressionAlgorithm algorithm = m_header.algorithms.at(i);
        // Looks for a delta later in the list. With ZipCompression, OpenVcDiffCompression the
        // search finds index 1 for i = 0, so inflate gets the wide bound; for i = 1 it gives -1
        // and the delta stage gets the entry's size.
        const bool beforeDelta
            = m_header.algorithms.indexOf(OsmeroPack::OpenVcDiffCompression, i + 1) > i;
        QSharedPointer<AbstractOsmeroPackStream> stage;
        switch (algorithm) {
        case OsmeroPack::NoCompression:
            continue;
        case OsmeroPack::ZipCompression:
            stage.reset(new OsmeroPackStreamInflate(kInflateChunkSize));
            break;
        case OsmeroPack::OpenVcDiffCompression:
            if (!prepareDictionary()) {
                BV_LOG(5, QStringLiteral("Preparation of dictionary failed"));
                if (m_errorString.isEmpty())
                    m_errorString = QStringLiteral("its delta dictionary can not be read");
                return false;
            }
            stage.reset(new OsmeroPackStreamOpenVCDiffDecode(m_dictionary.constData(),
                                                             int(m_dictionary.size())));
            break;
        default: {
            // A value outside the enum has no name, so the number is logged with it.
            const char* name = QMetaEnum::fromType<OsmeroPack::CompressionAlgorithm>()
                                   .valueToKey(int(algorithm));
            return fail(QStringLiteral("Format %1 ( %2 ) Not supported").arg(QLatin1String(name)).arg(int(algorithm)));
        }
        }
        stage->initOutputSize(outputBound(m_header.size, beforeDelta));
        append(stage, tail);
    }
    if (m_checkSum) {
        // A CRC32 of 0 counts as not given, and the MD5 is checked instead. Either stage comes
        // after the decoding ones and so sees the entry's own bytes.
        if (m_header.crc32 != 0)
            append(QSharedPointer<AbstractOsmeroPackStream>(
                       new OsmeroPackStreamCheckCrc32(m_header.crc32)),
                   tail);
        else
            append(QSharedPointer<AbstractOsmeroPackStream>(
                       new OsmeroPackStreamCheckMd5(m_header.md5)),
                   tail);
    }
    // Added in every case, so m_head is set even for an entry with no algorithm and no checksum
    // stage.
    append(QSharedPointer<AbstractOsmeroPackStream>(
               new OsmeroPackStreamOutput(m_callback, m_userData)),
           tail);
    return true;
}

bool OsmeroPackFileReader::prepareDictionary()
{
    if (m_mapping || !m_dictionary.isEmpty())
        return true;
    if (!m_dictionaryDevice)
        return fail(QStringLiteral("No dictionary provided for %1").arg(m_header.path));
    if (!m_dictionaryDevice->isOpen() && !m_dictionaryDevice->open(QIODevice::ReadOnly))
        return false;
    // The delta stage takes the dictionary's size as an int.
    if (m_dictionaryDevice->size() > std::numeric_limits<int>::max())
        return fail(QStringLiteral("Dictionary too large for %1").arg(m_header.path));

    // Only a QFile can be mapped; with another device, or if mapping fails, the whole dictionary
    // is read into memory.
    auto* file = qobject_cast<QFile*>(m_dictionaryDevice);
    if (file && file->size() > 0) {
        m_mapping = file->map(0, file->size());
        if (m_mapping)
            m_dictionary = QByteArray::fromRawData(reinterpret_cast<const char*>(m_mapping),
                                                   int(file->size()));
    }
    if (!m_mapping) {
        BV_LOG(4, QStringLiteral("Dictionary mapping failed - loading all data in memory"));
        m_dictionary = m_dictionaryDevice->readAll();
    }
    return true;
}

bool OsmeroPackFileReader::releaseDictionary()
{
    // The array may only be a view of the mapping, so it goes before the mapping does.
    m_dictionary.clear();
    if (!m_mapping)
        return true;
    auto* file = qobject_cast<QFile*>(m_dictionaryDevice);
    if (!file)
        return false;
    // After a failure in finalize() m_mapping stays set, so the destructor tries once more.
    if (!file->unmap(m_mapping)) {
        BV_LOG(5, QStringLiteral("Dictionary unmapping failed :s"));
        return false;
    }
    m_mapping = nullptr;
    return true;
}

bool OsmeroPackFileReader::decode(const char* data, int len)
{
    // Comes before the state check: an empty block, or any block of an empty entry, passes even
    // when the reader is not decoding.
    if ((m_header.packedSize == 0 && m_header.size == 0) || len == 0)
        return true;
    if (m_state != Decoding)
        return false;
    if (!m_head->consume(data, len)) {
        m_state = Failed;
        return false;
    }
    return true;
}

bool OsmeroPackFileReader::finalize()
{
    // An empty entry has nothing to check; init() refused packedSize 0 with
    // a non-zero size.
    if (m_header.packedSize == 0 && m_header.size == 0)
        return true;
    if (m_state != Decoding)
        return false;
    // The dictionary has to last through this call, since the delta stage may still read it; it is
    // released only afterwards.
    const bool ok = m_head->finalize();
    m_state = ok ? Succeeded : Failed;
    if (!releaseDictionary())
        BV_LOG(5, QStringLiteral("Delta dictionary not released - potential memory leak"));
    return ok;
}

// Keeps the first reason, and returns false so that callers can return its result directly.
bool OsmeroPackFileReader::fail(const QString& reason)
{
    BV_LOG(5, reason);
    if (m_errorString.isEmpty())
        m_errorString = reason;
    return false;
}

QString OsmeroPackFileReader::errorString() const
{
    if (!m_errorString.isEmpty() || !m_head)
        return m_errorString;
    return m_head->errorString();
}

bool OsmeroPackFileReader::isFinished() const
{
    return m_state == Succeeded || m_state == Failed;
}

bool OsmeroPackFileReader::isSuccess() const
{
    return m_state == Succeeded;
}

} // namespace osmero
} // namespace bvo
