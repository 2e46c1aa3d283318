#pragma once

#include "update/UpdateOperation.h"

#include <bvo/osmero/ozp/OsmeroPack.h>

#include <QList>
#include <QMutex>
#include <QPointer>

#include <memory>

namespace bvo {
namespace osmero {

class AbstractSequentialOsmeroPackDownloader;
class DictionaryPrefetch;

// Fetches chosen entries of one content pack into the resources cache in
// one downloader run: delta entries decoded against their cached
// dictionary (the operation's inputs), others decoded or stored as packed.
class RetrieveOsmeroPackContentOperation : public UpdateOperation
{
    Q_OBJECT

public:
    // Entries whose dictionary is in `dictionaries` produce their decoded
    // file; every other signature of `outputs` is produced by the entry of
    // its path whose packed MD5 (stored as is) or MD5 (decoded) it carries.
    RetrieveOsmeroPackContentOperation(InternalUpdateApi* api, const OsmeroPack::Dictionary& dictionary,
                                       QSet<FileSignature>& dictionaries, QSet<FileSignature> outputs);
    ~RetrieveOsmeroPackContentOperation() override;

    // Adds an entry to fetch; `extract`: it is decoded, which counts too.
    void addHeader(const OsmeroPack::Header& header, bool extract);

    const QList<OsmeroPack::Header>& pendingHeaders() const { return m_pending; }
    const QList<OsmeroPack::Header>& downloadedHeaders() const { return m_downloaded; }
    const QSet<FileSignature>& rawSignatures() const { return m_rawSignatures; }

    bool executionNeeded() const override;
    // Keeps the inputs in `available` and hands every other input, with
    // the entries that need it, to the returned operation.
    UpdateOperation* split(const QSet<FileSignature>& available) override;
    QString toString() const override;

public slots:
    void abort() override;

protected:
    bool doExecute() override;

private slots:
    void onFileDownloaded(const bvo::osmero::OsmeroPack::Header& header);
    void onProgress(quint32 readed, quint32 extracted);

private:
    // Guards the aborted flag and the downloader between the worker and
    // the thread that aborts.
    QMutex m_mutex;
    bool m_aborted = false;
    OsmeroPack::Dictionary m_dictionary;
    QList<OsmeroPack::Header> m_pending;
    QList<OsmeroPack::Header> m_downloaded;
    AbstractSequentialOsmeroPackDownloader* m_downloader = nullptr; // lives during doExecute only
    QSet<FileSignature> m_rawSignatures;
    // Checks the dictionaries ahead of the decoder once the pack's bytes
    // flow; lives during doExecute only and only its worker creates and
    // resets it.
    std::unique_ptr<DictionaryPrefetch> m_prefetch;
};

} // namespace osmero
} // namespace bvo
