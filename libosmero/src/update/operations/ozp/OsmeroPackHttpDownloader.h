#pragma once

#include "update/operations/ozp/AbstractSequentialOsmeroPackDownloader.h"

#include <vornik/RangeList.h>

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QUrl>

class QTimer;

namespace bvo {
namespace osmero {

class MultiRangeHttpReply;

// Fetches the wanted entries of a pack's data file with one multi-range
// HTTP request (contiguous entries share a range) and cuts the answer into
// entries as it arrives, polled on every readyRead() and every 100 ms.
class OsmeroPackHttpDownloader : public AbstractSequentialOsmeroPackDownloader
{
    Q_OBJECT

public:
    OsmeroPackHttpDownloader(InternalUpdateApi* api, const QList<OsmeroPack::Header>& headers,
                             const QSet<FileSignature>& rawSignatures, quint64 contentSize, const QUrl& url);
    ~OsmeroPackHttpDownloader() override;

    // The byte ranges the request asks for, from the sorted entries.
    bvo::RangeList<quint64> fileRanges() const;

public slots:
    void abort() override;

protected:
    void doDownload() override;

private slots:
    void flushDownloadBuffer();
    void onReadyRead();
    void onError(QNetworkReply::NetworkError code);
    void finalize();

private:
    static bool http_downloader_calback(const char* data, int len, void* downloader);

    bool shouldWaitForMoreData() const;
    // Creates and opens the current entry's file; false on failure.
    bool openEntry(const OsmeroPack::Header& header);
    // Registers an entry of packed size 0 as an empty file and moves on.
    bool completeEmptyEntry(const OsmeroPack::Header& header);
    // Closes and registers the current entry, then moves to the next; false
    // when the cache refused it (its file is deleted).
    bool registerEntry(const OsmeroPack::Header& header);
    // Raw, or a decoder with the entry's dictionary, or skipped when the
    // dictionary was refused; false on failure.
    bool prepareDecoding(const OsmeroPack::Header& header);
    // The current entry's bytes are all in: checks, closes and registers
    // it, then moves to the next; false on failure.
    bool completeEntry(const OsmeroPack::Header& header);
    // Drops the current entry's file and moves to the next entry.
    void skipEntry();
    // Ends the run as a failure on the next pump; the entry being written is
    // deleted. The message is logged and is the run's reason; an empty one
    // logs nothing (the caller did, and gave the reason).
    void fail(const QString& message, int level = 5);
    // fail() for an entry whose bytes are not what its header promises; the
    // engine's error names the pack's address, the entry's file and the
    // check that failed (`check`).
    void damaged(const OsmeroPack::Header& header, const QString& message, const QString& check, int level = 5);
    // Why writing the current entry's file failed. `systemError`: errno
    // right after the failed call (0 for none), since Qt keeps no reason
    // for a write cut short, as by a full disk.
    QString writeFailure(int systemError) const;
    // Stops the timer and lets the reply go.
    void stop();
    // Bytes wait in the reply until an entry's worth has come; fetched all
    // the same, they are told as progress as they come, and the read that
    // follows does not tell them again.
    void reportArrival();

    QUrl m_url;
    MultiRangeHttpReply* m_reply = nullptr; // owned, handed to deleteLater when done
    int m_index = 0;
    bool m_finishing = false;
    quint32 m_extracted = 0;
    QTimer* m_timer = nullptr; // child
    qint64 m_wanted = -1;
    qint64 m_reportedAhead = 0; // bytes told as progress before they were read
    bool m_raw = false;
    // The current entry's dictionary was refused: its bytes are read and
    // dropped, nothing is registered, and the update fetches the file
    // another way once it sees it missing.
    bool m_skip = false;
    // What a raw entry's bytes hash to, checked before the entry counts.
    QCryptographicHash m_rawMd5{QCryptographicHash::Md5};
};

} // namespace osmero
} // namespace bvo
