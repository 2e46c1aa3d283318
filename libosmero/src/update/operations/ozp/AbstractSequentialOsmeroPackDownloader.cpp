/*
 * Holds what a sequential pack download needs whatever the transport: entries sorted by offset,
 * one cache made on first need, and the state of the entry being written. A subclass fetches the
 * bytes in doDownload(), takes its output file from createFile() and reports each complete file to
 * onFileDownloaded(), which registers it and emits the signal. Failures are kept as a first reason
 * plus a flag for disk refusals.
 */
#include "update/operations/ozp/AbstractSequentialOsmeroPackDownloader.h"

#include "update/InternalUpdateApi.h"
#include "update/PackEntry.h"
#include "update/RessourcesManager.h"

#include <bvo/osmero/ozp/OsmeroPackFileReader.h>
#include <vornik/Logger.h>


#include <algorithm>

namespace bvo {
namespace osmero {

bool osmero_pack_offset_comparator(const OsmeroPack::Header& a, const OsmeroPack::Header& b)
{
    return a.offset < b.offset;
}

AbstractSequentialOsmeroPackDownloader::AbstractSequentialOsmeroPackDownloader(
    InternalUpdateApi* api, const QList<OsmeroPack::Header>& headers, const QSet<FileSignature>& rawSignatures,
    quint64 contentSize)
    : m_api(api),
      m_headers(headers),
      m_rawSignatures(rawSignatures),
      m_cache(api->cache()),
      m_version(api->versionAfterUpdate(true)),
      m_contentSize(contentSize)
{
    // Registers the types by name so they can travel in queued signals; the static makes this
    // happen once per process.
    static const int registered = [] {
        qRegisterMetaType<OsmeroPack::Header>("bvo::osmero::OsmeroPack::Header");
        return qRegisterMetaType<OzpExtractionError>(
            "bvo::osmero::AbstractSequentialOsmeroPackDownloader::OzpExtractionError");
    }();
    Q_UNUSED(registered)
}

AbstractSequentialOsmeroPackDownloader::~AbstractSequentialOsmeroPackDownloader()
{
    discardFile();
}

void AbstractSequentialOsmeroPackDownloader::download()
{
    // doDownload() relies on this order, both to merge neighbouring entries and to cut the byte
    // stream into files.
    std::sort(m_headers.begin(), m_headers.end(), osmero_pack_offset_comparator);
    doDownload();
}

bool AbstractSequentialOsmeroPackDownloader::ensureCache()
{
    // Id 0 means no cache yet, so a creation that failed is tried again on the next call.
    if (m_cacheId == 0 && m_cache)
        m_cacheId = m_cache->createCache(m_version);
    return m_cacheId != 0;
}

void AbstractSequentialOsmeroPackDownloader::onFileDownloaded(const OsmeroPack::Header& header)
{
    const FileSignature raw = pack_entry::rawSignature(header);
    // A raw entry is filed under its packed signature, any other under its decoded one, so a
    // lookup must use the matching form.
    const FileSignature signature = m_rawSignatures.contains(raw) ? raw : pack_entry::decodedSignature(header);
    if (!ensureCache() || !m_cache->update(signature, m_cacheId)) {
        // The file is there but nobody would find it: the entry is missing.
        const QString reason = QStringLiteral("Can not register %1 in the resources cache").arg(header.path);
        BV_LOG(5, reason);
        setErrorString(reason);
        m_success = false;
        return;
    }
    emit fileDownloaded(header);
}

void AbstractSequentialOsmeroPackDownloader::setErrorString(const QString& reason)
{
    if (m_errorString.isEmpty())
        m_errorString = reason;
}

void AbstractSequentialOsmeroPackDownloader::setDiskRefused(const QString& reason)
{
    setErrorString(reason);
    m_diskRefused = true;
}

QSharedPointer<QFile> AbstractSequentialOsmeroPackDownloader::createFile(const QString& path)
{
    if (!ensureCache())
        return {};
    // The cache's own path check: an entry path from the pack never leaves
    // the cache directory.
    const QString full = m_cache->filePath(m_cacheId, path);
    if (full.isEmpty())
        return {};
    // Drops what this cache already holds for the path before the new file takes its place.
    m_cache->remove(path, m_cacheId, false);
    return QSharedPointer<QFile>::create(full);
}

QSharedPointer<QIODevice> AbstractSequentialOsmeroPackDownloader::getDictionary(const QString& path,
                                                                                 const QByteArray& md5)
{
    if (!ensureCache())
        return {};
    return m_cache->file(FileSignature(path, md5));
}

void AbstractSequentialOsmeroPackDownloader::discardFile()
{
    // The reader goes first, as it may have been built on a bare pointer to the dictionary.
    m_reader.reset();
    if (m_dictionary)
        m_dictionary->close();
    m_dictionary.reset();
    if (m_file) {
        m_file->close();
        m_file->remove();
        m_file.reset();
    }
}

} // namespace osmero
} // namespace bvo
