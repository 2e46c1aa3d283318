#include "update/RetrieveOsmeroPackContentOperation.h"

#include "update/DictionaryPrefetch.h"
#include "update/InternalUpdateApi.h"
#include "update/PackEntry.h"
#include "update/operations/ozp/AbstractSequentialOsmeroPackDownloader.h"
#include "update/operations/ozp/OsmeroPackDownloaderFactory.h"

#include <vornik/Logger.h>

#include <QEventLoop>
#include <QMultiHash>

#include <algorithm>

namespace bvo {
namespace osmero {

namespace {

// The files the entries are decoded against, in the order the downloader
// reaches them.
QList<FileSignature> dictionariesInPackOrder(QList<OsmeroPack::Header> headers, const QSet<FileSignature>& raw)
{
    std::sort(headers.begin(), headers.end(), osmero_pack_offset_comparator);
    QList<FileSignature> dictionaries;
    for (const OsmeroPack::Header& header : qAsConst(headers)) {
        if (!raw.contains(pack_entry::rawSignature(header)) && pack_entry::hasDictionary(header))
            dictionaries.append(pack_entry::dictionarySignature(header));
    }
    return dictionaries;
}

} // namespace

RetrieveOsmeroPackContentOperation::RetrieveOsmeroPackContentOperation(InternalUpdateApi* api,
                                                                       const OsmeroPack::Dictionary& dictionary,
                                                                       QSet<FileSignature>& dictionaries,
                                                                       QSet<FileSignature> outputs)
    : UpdateOperation(api, PackContent), m_dictionary(dictionary)
{
    QMultiHash<QString, int> byPath; // entries of each path
    for (int i = 0; i < m_dictionary.headers.size(); ++i)
        byPath.insert(m_dictionary.headers.at(i).path, i);

    for (const FileSignature& input : dictionaries) {
        for (auto it = byPath.constFind(input.path()); it != byPath.cend() && it.key() == input.path(); ++it) {
            const OsmeroPack::Header& header = m_dictionary.headers.at(it.value());
            if (header.dictionaryMd5 != input.md5())
                continue;
            addInput(input);
            addOutput(pack_entry::decodedSignature(header));
            addHeader(header, true);
        }
    }
    for (const FileSignature& output : outputs) {
        if (this->outputs().contains(output))
            continue;
        for (auto it = byPath.constFind(output.path()); it != byPath.cend() && it.key() == output.path(); ++it) {
            const OsmeroPack::Header& header = m_dictionary.headers.at(it.value());
            if (output.md5() == header.packedMd5) {
                // Stored as packed: an entry without compression, or a delta
                // a patch-file operation applies later.
                addOutput(pack_entry::rawSignature(header));
                addHeader(header, false);
                m_rawSignatures.insert(output);
            } else if (output.md5() == header.md5) {
                addOutput(pack_entry::decodedSignature(header));
                addHeader(header, true);
            }
        }
    }
}

RetrieveOsmeroPackContentOperation::~RetrieveOsmeroPackContentOperation() = default;

void RetrieveOsmeroPackContentOperation::addHeader(const OsmeroPack::Header& header, bool extract)
{
    const Progress now = progress();
    setTotalSize(now.totalSize + header.packedSize);
    setTotalUnits(now.totalUnits + unitSize(header.packedSize, extract ? header.size : 0));
    m_pending.append(header);
}

bool RetrieveOsmeroPackContentOperation::executionNeeded() const
{
    return !inputs().isEmpty() || !outputs().isEmpty();
}

UpdateOperation* RetrieveOsmeroPackContentOperation::split(const QSet<FileSignature>& available)
{
    QSet<FileSignature> movedInputs;
    QSet<FileSignature> movedOutputs;
    const QSet<FileSignature> allInputs = inputs();
    for (const FileSignature& input : allInputs) {
        if (available.contains(input))
            continue;
        movedInputs.insert(input);
        mutableInputs().remove(input);
        const QList<OsmeroPack::Header> pending = m_pending;
        for (const OsmeroPack::Header& header : pending) {
            if (header.dictionaryMd5 != input.md5() || header.path != input.path())
                continue;
            // Only a decoded entry needs the dictionary: an entry stored as
            // packed (whose decoded file is no output) stays, with its output
            // and its units.
            const FileSignature decoded = pack_entry::decodedSignature(header);
            if (!outputs().contains(decoded))
                continue;
            m_pending.removeOne(header);
            mutableOutputs().remove(decoded);
            const Progress now = progress();
            setTotalSize(now.totalSize - header.packedSize);
            setTotalUnits(now.totalUnits - unitSize(header.packedSize, header.size));
            movedOutputs.insert(decoded);
        }
    }
    if (movedInputs.isEmpty() || inputs().isEmpty())
        return nullptr;
    auto* rest = new RetrieveOsmeroPackContentOperation(api(), m_dictionary, movedInputs, movedOutputs);
    emit progressed(this);
    return rest;
}

QString RetrieveOsmeroPackContentOperation::toString() const
{
    return QStringLiteral("Retrieving pack %1 (from %2) %3")
        .arg(m_dictionary.uuid.toString(), m_dictionary.label)
        .arg(updateGroup());
}

void RetrieveOsmeroPackContentOperation::abort()
{
    QMutexLocker lock(&m_mutex);
    m_aborted = true;
    if (m_downloader)
        QMetaObject::invokeMethod(m_downloader, "abort", Qt::AutoConnection);
}

bool RetrieveOsmeroPackContentOperation::doExecute()
{
    if (m_pending.isEmpty())
        return true;
    // In the order the downloader reaches and reports them: each reported
    // entry is then found at the front, whatever the number of entries.
    std::stable_sort(m_pending.begin(), m_pending.end(), osmero_pack_offset_comparator);
    AbstractSequentialOsmeroPackDownloader* downloader =
        OsmeroPackDownloaderFactory::download(api(), m_dictionary, m_pending, m_rawSignatures);
    if (!downloader) {
        const QString reason = QStringLiteral("No repository found for this resource");
        BV_LOG(5, reason);
        setErrorString(reason);
        return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_aborted) {
            // Asked to stop before the run: nothing to fetch for anyone.
            delete downloader;
            return false;
        }
        m_downloader = downloader;
    }
    // Direct: the slots run here, on the worker, while this operation
    // belongs to the update process's thread. The pending list and the
    // prefetch are thus touched by this thread only, every report has been
    // counted when the run ends, and no event per entry piles up on a busy
    // update thread.
    connect(downloader, &AbstractSequentialOsmeroPackDownloader::fileDownloaded, this,
            &RetrieveOsmeroPackContentOperation::onFileDownloaded, Qt::DirectConnection);
    connect(downloader, &AbstractSequentialOsmeroPackDownloader::progress, this,
            &RetrieveOsmeroPackContentOperation::onProgress, Qt::DirectConnection);
    QMetaObject::invokeMethod(downloader, "download", Qt::QueuedConnection);
    QEventLoop loop;
    connect(downloader, &AbstractSequentialOsmeroPackDownloader::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_prefetch.reset();

    QMutexLocker lock(&m_mutex);
    const bool result = downloader->success() && !m_aborted;
    if (!result)
        setErrorString(downloader->errorString());
    if (!result && downloader->diskRefused())
        setDiskRefused();
    m_downloader = nullptr;
    // Deleted here, on its thread and outside its slots: a pool worker runs
    // no event loop that would carry out a deferred deletion.
    delete downloader;
    return result;
}

void RetrieveOsmeroPackContentOperation::onFileDownloaded(const OsmeroPack::Header& header)
{
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).md5 == header.md5 && m_pending.at(i).path == header.path) {
            m_pending.removeAt(i);
            m_downloaded.append(header);
            return;
        }
    }
}

void RetrieveOsmeroPackContentOperation::onProgress(quint32 readed, quint32 extracted)
{
    // The request is out and its bytes arrive: reading the dictionaries now
    // no longer delays the first byte.
    if (!m_prefetch)
        m_prefetch.reset(new DictionaryPrefetch(api()->cache(), dictionariesInPackOrder(m_pending, m_rawSignatures)));
    const Progress now = progress();
    setCurrentSize(now.currentSize + readed);
    setCurrentUnits(now.currentUnits + unitSize(readed, extracted));
    emit progressed(this);
}

} // namespace osmero
} // namespace bvo
