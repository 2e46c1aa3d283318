/*
 * Streams wanted pack entries from a single HTTP reply into cache files. doDownload() sends the
 * request, then readyRead() and a timer drive flushDownloadBuffer(), which either waits for more
 * bytes or lets onReadyRead() read blocks, decode or copy them and complete entries one by one.
 * m_index names the current entry and m_entryRead its bytes consumed, so both must keep step with
 * the reply's position. Failures clear m_success, and the next flush turns that into abort();
 * finished() is emitted once, by abort() or finalize().
 */
#include "update/operations/ozp/OsmeroPackHttpDownloader.h"

#include "net/MultiRangeHttpReply.h"
#include "update/InternalUpdateApi.h"
#include "update/PackEntry.h"
#include "update/RessourcesManager.h"
#include "update/UpdateStatistics.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>
#include <bvo/osmero/ozp/PooledBuffer.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QFileInfo>
#include <QMetaEnum>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace bvo {
namespace osmero {

namespace {

const int ReadBufferSize = 10485760;
// One less than ReadBlock, so the "greater than" test in shouldWaitForMoreData() passes from
// exactly one full block, 1048576 bytes.
const qint64 EnoughToConsume = 1048575;
// One pass reads at most this much: the pass's buffer, kept by the thread's
// pool, stays at the size of a block whatever the reply has buffered.
const qint64 ReadBlock = 1048576;
// Bytes that arrived and wait to be read are told in steps of this size.
const qint64 ArrivalStep = 64 * 1024;

} // namespace

OsmeroPackHttpDownloader::OsmeroPackHttpDownloader(InternalUpdateApi* api, const QList<OsmeroPack::Header>& headers,
                                                   const QSet<FileSignature>& rawSignatures, quint64 contentSize,
                                                   const QUrl& url)
    : AbstractSequentialOsmeroPackDownloader(api, headers, rawSignatures, contentSize), m_url(url)
{
}

OsmeroPackHttpDownloader::~OsmeroPackHttpDownloader()
{
    delete m_reply;
}

bvo::RangeList<quint64> OsmeroPackHttpDownloader::fileRanges() const
{
    bvo::RangeList<quint64> ranges;
    bool open = false;
    quint64 start = 0;
    quint64 end = 0; // exclusive
    for (const OsmeroPack::Header& header : m_headers) {
        // Empty entries take no bytes, and their "end - 1" would fall before their start.
        if (header.packedSize == 0)
            continue;
        // Entries that touch are merged. Offsets 0, 100 and 200 with sizes 100, 50 and 10 give the
        // inclusive ranges 0-149 and 200-209.
        if (open && header.offset == end) {
            end = header.offset + header.packedSize;
            continue;
        }
        if (open)
            ranges.append(bvo::Range<quint64>(start, end - 1));
        start = header.offset;
        end = header.offset + header.packedSize;
        open = true;
    }
    if (open)
        ranges.append(bvo::Range<quint64>(start, end - 1));
    return ranges;
}

void OsmeroPackHttpDownloader::doDownload()
{
    // Aborted before it started: it stays aborted.
    if (m_finishing)
        return;
    // Success is assumed from here on; whatever goes wrong clears it, and nothing sets it again.
    m_success = true;
    const bvo::RangeList<quint64> ranges = fileRanges();
    // With no bytes to fetch there is no request; finalize() still creates the empty entries.
    if (ranges.isEmpty()) {
        finalize();
        return;
    }
    m_reply = new MultiRangeHttpReply(m_api->networkManager(), m_url, ranges, m_contentSize);
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &MultiRangeHttpReply::error, this, &OsmeroPackHttpDownloader::onError);
    connect(m_reply, &QIODevice::readyRead, this, &OsmeroPackHttpDownloader::flushDownloadBuffer);
    m_reply->start();
    // The timer also notices what may come without new data: an answer that has ended, or a
    // failure recorded since the last pass.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &OsmeroPackHttpDownloader::flushDownloadBuffer);
    m_timer->start(100);
}

void OsmeroPackHttpDownloader::stop()
{
    if (m_timer)
        m_timer->stop();
    if (m_reply) {
        // Deferred, because stop() can run inside a slot called by the reply's own signal.
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void OsmeroPackHttpDownloader::abort()
{
    // Once an end is under way, whoever began it emits finished(); an abort() from a slot during
    // finalize() must not emit it twice.
    const bool wasFinishing = m_finishing;
    m_finishing = true;
    stop();
    m_success = false;
    discardFile();
    if (!wasFinishing)
        emit finished();
}

void OsmeroPackHttpDownloader::finalize()
{
    m_finishing = true;
    // Does real work when no request was made, creating the empty entries. When the last entry is
    // already in, it returns at once.
    onReadyRead();
    stop();
    // Skipped entries have moved m_index on too, so they are not counted as missing and the run
    // can still succeed.
    if (m_index < m_headers.size() && m_success)
        fail(QStringLiteral("Pack download ended with %1 entries missing").arg(m_headers.size() - m_index));
    discardFile();
    emit finished();
}

void OsmeroPackHttpDownloader::flushDownloadBuffer()
{
    if (m_finishing)
        return;
    // A failure noted by an earlier pass or by onError() ends the run here, and abort() emits
    // finished().
    if (!m_success) {
        abort();
        return;
    }
    if (m_index < m_headers.size()) {
        if (shouldWaitForMoreData())
            reportArrival();
        else
            onReadyRead();
    }
    // The last entry is in: the run ends now, not at the timer's next turn.
    if (m_success && m_index >= m_headers.size())
        finalize();
}

bool OsmeroPackHttpDownloader::shouldWaitForMoreData() const
{
    // -1 means no entry is waiting for a known number of bytes, so onReadyRead() has to look.
    if (m_wanted == -1 || !m_reply)
        return false;
    // A finished answer gets no more bytes: what it has must be read now.
    if (m_reply->isFinished())
        return false;
    const qint64 available = m_reply->bytesAvailable();
    if (m_reply->readBufferSize() > 0 && available >= m_reply->readBufferSize())
        return false;
    if (available > EnoughToConsume)
        return false;
    // Small entries are read whole: with 5000 bytes wanted, 4999 wait and 5000 are read.
    return available < m_wanted;
}

void OsmeroPackHttpDownloader::fail(const QString& message, int level)
{
    if (!message.isEmpty()) {
        BV_LOG(level, message);
        setErrorString(message);
    }
    m_success = false;
    discardFile();
}

bool OsmeroPackHttpDownloader::openEntry(const OsmeroPack::Header& header)
{
    m_entryRead = 0;
    m_file = createFile(header.path);
    if (!m_file) {
        fail(QStringLiteral("createFile(%1) FAILED").arg(header.path));
        return false;
    }
    BV_LOG(1, QStringLiteral("Download of %1 (-> %2)").arg(header.path, m_file->fileName()));
    // Truncate: whatever an earlier failed run left there is not this entry.
    // The folder is made only when the file can not be opened without it.
    if (!bvo::Filesystem::mkpathOpen(*m_file, QIODevice::ReadWrite | QIODevice::Truncate)) {
        const QString reason = QStringLiteral("Can't write %1: %2").arg(m_file->fileName(), m_file->errorString());
        // Goes before fail(), which deletes the file but keeps the reason already set.
        setDiskRefused(reason);
        fail(reason);
        return false;
    }
    return true;
}

bool OsmeroPackHttpDownloader::completeEmptyEntry(const OsmeroPack::Header& header)
{
    bvLog(3) << "Empty file" << header.path << "created";
    // Nothing decodes an empty entry: its header must claim empty content.
    const bool raw = m_rawSignatures.contains(pack_entry::rawSignature(header));
    const QByteArray expected = raw ? header.packedMd5 : header.md5;
    // A header without an MD5 makes no claim and is accepted.
    if (!expected.isEmpty() && expected != pack_entry::emptyMd5()) {
        damaged(header, QStringLiteral("%1 is empty in the pack but not in its header").arg(header.path),
                QStringLiteral("it is empty in the pack but not in its header"));
        return false;
    }
    return registerEntry(header);
}

bool OsmeroPackHttpDownloader::registerEntry(const OsmeroPack::Header& header)
{
    // Closed before registration, so the cache is told about a file that is fully written out.
    m_file->close();
    if (m_dictionary)
        m_dictionary->close();
    onFileDownloaded(header);
    // onFileDownloaded() returns nothing; a refused registration shows only in m_success.
    if (!m_success) {
        discardFile();
        return false;
    }
    m_file.reset();
    m_dictionary.reset();
    m_reader.reset();
    ++m_index;
    m_entryRead = 0;
    return true;
}

bool OsmeroPackHttpDownloader::prepareDecoding(const OsmeroPack::Header& header)
{
    m_skip = false;
    m_raw = m_rawSignatures.contains(pack_entry::rawSignature(header));
    if (m_raw) {
        m_rawMd5.reset();
        return true;
    }
    if (pack_entry::hasDictionary(header)) {
        // A dictionary that is absent but was not refused leaves m_dictionary null, and the
        // reader's init() then decides whether it can go on.
        m_dictionary = getDictionary(header.path, header.dictionaryMd5);
        if (m_dictionary) {
            UpdateStatistics* statistics = UpdateStatistics::instance();
            statistics->diffs += 1;
            statistics->read += quint64(m_dictionary->size());
        } else if (m_cache && m_cache->refused(FileSignature(header.path, header.dictionaryMd5))) {
            // Never decoded against the wrong bytes; the entry stays missing.
            BV_LOG(4, QStringLiteral("%1 is not the file its delta applies to: entry skipped").arg(header.path));
            m_skip = true;
            return true;
        }
    }
    // The reader hands its output to the callback, which writes it to m_file; `this` travels as
    // the untyped pointer.
    m_reader = QSharedPointer<OsmeroPackFileReader>::create(header, &OsmeroPackHttpDownloader::http_downloader_calback,
                                                             this, m_dictionary.data());
    if (!m_reader->init()) {
        fail(QStringLiteral("OsmeroPackFileReader initialization failed, probably a dictionary issue: %1")
                 .arg(m_reader->errorString()));
        return false;
    }
    return true;
}

void OsmeroPackHttpDownloader::skipEntry()
{
    m_skip = false;
    discardFile();
    ++m_index;
    m_entryRead = 0;
}

bool OsmeroPackHttpDownloader::completeEntry(const OsmeroPack::Header& header)
{
    if (m_skip) {
        skipEntry();
        return true;
    }
    // A raw entry has no reader, so m_raw must be tested first.
    if (!m_raw && !m_reader->finalize()) {
        // The stage that failed logged it.
        damaged(header, QStringLiteral("Finalize failed: %1: %2").arg(header.path, m_reader->errorString()),
                m_reader->errorString(), 0);
        return false;
    }
    // A raw entry is stored undecoded: its bytes are checked here, before
    // the cache answers for them.
    if (m_raw && m_rawMd5.result() != header.packedMd5) {
        damaged(header, QStringLiteral("%1 does not match its packed MD5").arg(header.path),
                QStringLiteral("MD5 of the packed bytes is %1, not %2")
                    .arg(QString::fromLatin1(m_rawMd5.result().toHex()),
                         QString::fromLatin1(header.packedMd5.toHex())));
        return false;
    }
    // Cleared so that an old errno is not reported as the cause. The flush brings out a full disk
    // before the entry is registered.
    errno = 0;
    if (!m_file->flush()) {
        const QString reason = writeFailure(errno);
        setDiskRefused(reason);
        fail(reason);
        return false;
    }
    if (!registerEntry(header))
        return false;
    UpdateStatistics::instance()->written += m_raw ? header.packedSize : header.size;
    return true;
}

void OsmeroPackHttpDownloader::onReadyRead()
{
    for (;;) {
        if (m_index >= m_headers.size() || !m_success)
            return;
        // Counts the output of one pass. The callback adds to it, possibly during the reader's
        // finalize() too, so progress is emitted after the entry completes.
        m_extracted = 0;
        const OsmeroPack::Header header = m_headers.at(m_index);
        // m_file doubles as the mark of an entry in progress: null means the next one must be
        // opened and its decoding set up.
        if (!m_file) {
            if (!openEntry(header))
                return;
            if (header.packedSize == 0) {
                if (!completeEmptyEntry(header))
                    return;
                continue;
            }
            if (!prepareDecoding(header))
                return;
        }
        if (!m_reply)
            return;
        // m_wanted is -1 here, so the next flush comes back to this check instead of waiting.
        if (m_reply->bytesAvailable() <= 0) {
            if (m_reply->isFinished())
                fail(QStringLiteral("Request finished before all content was served"), 6);
            return;
        }
        m_wanted = qint64(header.packedSize) - qint64(m_entryRead);
        if (shouldWaitForMoreData()) {
            reportArrival();
            return;
        }
        // Never reads past the entry, as the following bytes belong to the next one. A packed size
        // of 2500000 is read as 1048576, 1048576 and 402848 bytes if enough has arrived each time.
        const qint64 n = qMin(qMin(m_wanted, m_reply->bytesAvailable()), ReadBlock);
        // The amount is stale once bytes are read; it is worked out again on the next turn.
        m_wanted = -1;
        if (n <= 0)
            return;
        PooledBuffer buffer{size_t(n)};
        const qint64 c = m_reply->read(buffer.data(), n);
        if (c <= 0)
            return;
        m_entryRead += quint32(c);
        // A skipped entry's bytes are dropped (see prepareDecoding).
        if (m_raw && !m_skip) {
            m_rawMd5.addData(buffer.constData(), int(c));
            if (!http_downloader_calback(buffer.constData(), int(c), this)) {
                // No message: the callback has already logged the failure and recorded its reason.
                fail(QString());
                return;
            }
        } else if (!m_raw && !m_skip && !m_reader->decode(buffer.constData(), int(c))) {
            damaged(header, QStringLiteral("Decode failed: %1: %2").arg(header.path, m_reader->errorString()),
                    m_reader->errorString());
            return;
        }
        if (m_entryRead == header.packedSize && !completeEntry(header))
            return;
        // Leaves out bytes reportArrival() has already told: with 100000 told and 150000 read,
        // progress gets 50000.
        const qint64 told = qMin(c, m_reportedAhead);
        m_reportedAhead -= told;
        emit progress(quint32(c - told), m_extracted);
        UpdateStatistics::instance()->downloaded += quint64(c);
    }
}

void OsmeroPackHttpDownloader::reportArrival()
{
    // Only the part not yet told counts. After 100000 bytes were told, 130000 available stays
    // quiet and 170000 tells 70000 more.
    const qint64 arrived = m_reply->bytesAvailable() - m_reportedAhead;
    if (arrived < ArrivalStep)
        return;
    m_reportedAhead += arrived;
    emit progress(quint32(arrived), 0);
}

void OsmeroPackHttpDownloader::onError(QNetworkReply::NetworkError code)
{
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    BV_LOG(5, QStringLiteral("Network error : %1").arg(QLatin1String(name)));
    const QString reason = m_reply ? m_reply->errorString() : QString();
    setErrorString(reason);
    // The pack it was fetching, named once: a reason may name it already.
    const QString pack = NetworkAccessManager::loggableUrl(m_url);
    OsmeroError::Values values{{OsmeroError::CauseValue, reason.contains(pack) ? reason
                                                                               : QStringLiteral("%1: %2").arg(pack, reason)},
                               {OsmeroError::NetworkErrorValue, int(code)},
                               {OsmeroError::UrlValue, m_url}};
    const QString proxy = m_api->networkManager()->proxyFor(m_url);
    if (!proxy.isEmpty())
        values.insert(OsmeroError::ProxyValue, proxy);
    m_api->setError(OsmeroError::DownloadError, QStringLiteral("Retrieving content pack failed"), values);
    // Only marks the failure; the reply stays until the next flush calls abort().
    m_success = false;
}

void OsmeroPackHttpDownloader::damaged(const OsmeroPack::Header& header, const QString& message, const QString& check,
                                       int level)
{
    fail(message, level);
    // A decoder whose output the disk refused stopped for that: the write's
    // failure is the run's.
    if (diskRefused())
        return;
    m_api->setError(OsmeroError::InvalidRemoteData,
                    QStringLiteral("The update center's content pack is damaged: %1")
                        .arg(NetworkAccessManager::loggableUrl(m_url)),
                    {{OsmeroError::CauseValue, check},
                     {OsmeroError::DamagedFileValue, header.path},
                     {OsmeroError::UrlValue, m_url}});
}

QString OsmeroPackHttpDownloader::writeFailure(int systemError) const
{
    // Needs m_file, so callers build this text before fail() discards the file.
    const QString why = systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError)) : m_file->errorString();
    return QStringLiteral("Can't write %1: %2").arg(m_file->fileName(), why);
}

bool OsmeroPackHttpDownloader::http_downloader_calback(const char* data, int len, void* downloader)
{
    auto* self = static_cast<OsmeroPackHttpDownloader*>(downloader);
    self->m_extracted += quint32(len);
    errno = 0;
    // A short write counts as a failure, as does -1. Returning false ends the entry, for a raw
    // copy and for a decoder alike.
    if (self->m_file->write(data, len) < len) {
        BV_LOG(5, QStringLiteral("Write on disk failed"));
        self->setDiskRefused(self->writeFailure(errno));
        return false;
    }
    return true;
}

} // namespace osmero
} // namespace bvo
