#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/ozp/OsmeroPack.h>

#include <vornik/VersionNumber.h>

#include <QFile>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>

namespace bvo {
namespace osmero {

class InternalUpdateApi;
class OsmeroPackFileReader;
class RessourcesManager;

// Fetches entries of one content pack into a new persistent cache of the
// update's resources manager, each entry decoded, or stored as packed when
// its signature (path, packed MD5) is among the raw signatures. Lives on
// the thread that created it; download() starts, finished() ends the run,
// success() tells how it went.
class AbstractSequentialOsmeroPackDownloader : public QObject
{
    Q_OBJECT

public:
    enum OzpExtractionError {
        NoError = 0,
        DictionnaryError = 1,
        DataCorruptedError = 2,
        OzpNotFoundNorReadableError = 3,
        IOError = 4,
    };
    Q_ENUM(OzpExtractionError)

    // `api` is not owned and outlives the downloader; `contentSize` is the
    // size of the pack's data file.
    AbstractSequentialOsmeroPackDownloader(InternalUpdateApi* api, const QList<OsmeroPack::Header>& headers,
                                           const QSet<FileSignature>& rawSignatures, quint64 contentSize);
    ~AbstractSequentialOsmeroPackDownloader() override;

    bool success() const { return m_success; }
    // Why the run failed, from where it failed (the reply, an entry's
    // decoding or writing); empty when it did not, or was aborted.
    QString errorString() const { return m_errorString; }
    // The run failed because the disk refused an entry's file.
    bool diskRefused() const { return m_diskRefused; }

public slots:
    // Sorts the entries by pack offset and starts the run.
    void download();
    // Ends the run at once as a failure; finished() follows.
    virtual void abort() = 0;

signals:
    void fileDownloaded(bvo::osmero::OsmeroPack::Header header);
    void progress(quint32 readed, quint32 extracted);
    void finished();

protected slots:
    // Registers the entry's written file in the cache, then fileDownloaded().
    void onFileDownloaded(const bvo::osmero::OsmeroPack::Header& header);

protected:
    virtual void doDownload() = 0;

    // A closed file at the entry's place in this downloader's cache, whose
    // folder may not exist yet; null when the cache can not be made or
    // refuses the path.
    QSharedPointer<QFile> createFile(const QString& path);
    // The cached file of (path, md5), unopened; null when there is none.
    QSharedPointer<QIODevice> getDictionary(const QString& path, const QByteArray& md5);
    // Deletes the file of the entry being written, if any: a failed entry
    // leaves nothing behind.
    void discardFile();
    // Records why the run fails; the first reason stays.
    void setErrorString(const QString& reason);
    // The same for a write the disk refused.
    void setDiskRefused(const QString& reason);

    InternalUpdateApi* m_api; // not owned
    QList<OsmeroPack::Header> m_headers;
    QSet<FileSignature> m_rawSignatures;
    QSharedPointer<RessourcesManager> m_cache;
    unsigned short m_cacheId = 0;
    bvo::VersionNumber m_version;
    QSharedPointer<QFile> m_file;
    QSharedPointer<QIODevice> m_dictionary;
    quint32 m_entryRead = 0;
    QSharedPointer<OsmeroPackFileReader> m_reader;
    quint64 m_contentSize;
    bool m_success = false;

private:
    bool ensureCache();

    QString m_errorString;
    bool m_diskRefused = false;
};

// Entries in data-file order.
bool osmero_pack_offset_comparator(const OsmeroPack::Header& a, const OsmeroPack::Header& b);

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::AbstractSequentialOsmeroPackDownloader::OzpExtractionError)
