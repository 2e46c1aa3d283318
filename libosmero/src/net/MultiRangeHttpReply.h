#pragma once

#include "net/ByteQueue.h"
#include "net/MultipartByteRangesParser.h"

#include <vornik/RangeList.h>

#include <QIODevice>
#include <QNetworkReply>
#include <QUrl>

#include <optional>

class QNetworkRequest;

namespace bvo {
namespace osmero {

class NetworkAccessManager;

// Sets the "Range" header of `request` to all of `ranges`, in list order.
void bv_httpRequestSetMultiRange(QNetworkRequest& request, const bvo::RangeList<quint64>& ranges);

// Several byte ranges of one URL as one sequential read-only device: the
// bodies of the ranges back to back, in list order. Asks first for all of
// them in one request and parses the multipart/byteranges answer; when the
// server answers 200 (or the answer has no body), fetches them one request
// per range. Redirects are followed (http and https only, Range sent again).
// The fetch ends with finished() or, on any failure, with error() alone and
// the reason in errorString(): it delivers only the bytes asked for, or
// fails. A single range answered 200 (the whole resource) fails with
// OperationNotImplementedError: the server does not serve ranges. Any other
// status is an error (4xx and 5xx with Qt's code for them). A malformed
// answer (206 without boundary, a part for a range not asked, a part or
// single answer shorter or longer than its range, a body that ends early)
// is a failure (ProtocolFailure), never a hang.
//
// The consumer reads on readyRead() while bytesAvailable() is non-zero; a
// read returns -1 while no part body is ready (between parts).
class MultiRangeHttpReply : public QIODevice
{
    Q_OBJECT

public:
    // `ranges` holds at least one range; the manager is not owned.
    MultiRangeHttpReply(NetworkAccessManager* manager, const QUrl& url, const bvo::RangeList<quint64>& ranges,
                        quint64 fileSize, QObject* parent = nullptr);
    ~MultiRangeHttpReply() override;

    void start();
    // Every range was delivered and finished() emitted.
    bool isFinished() const;
    // Bounds the bytes held for the consumer (0: no bound) of every request
    // sent afterwards; each request itself reads through a window of at
    // most 1 MiB on top.
    void setReadBufferSize(int size);
    int readBufferSize() const;

    bool isSequential() const override;
    qint64 bytesAvailable() const override;

    static quint64 totalRangeSize(const bvo::RangeList<quint64>& ranges);

signals:
    void error(QNetworkReply::NetworkError code);
    void finished();
    void metaDataChanged();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private slots:
    void startRequest();
    void restartWithMultipleSingleRangeRequests();
    void onHttpMetaData();
    void onData();
    void onFinished();
    void onError(QNetworkReply::NetworkError code);

private:
    // Multipart parsing applies: several ranges asked in one request.
    bool parsing() const { return m_multipleRanges && m_multipart; }
    // Parses up to a part body; false when none is ready (more is to come,
    // the answer ended or failed).
    bool advanceParser();
    // Feeds the parser the next few answer bytes: part headers are short,
    // and the body after them is better read straight. False when none.
    bool feedParser();
    bool acceptStatus(int status);
    void followRedirect(const QUrl& location);
    quint64 currentRangeSize() const;
    // For a finished answer (telling the parser where it ends): fails the
    // fetch when it cannot deliver what it owes, its buffered rest shorter
    // than the rest of the range or parts, or a drained multipart answer
    // never closed; true when it did.
    bool failIfCutShort();
    void discardInterimBody();
    QString urlText() const;
    void dropReply();
    void fail(const QString& message, QNetworkReply::NetworkError code = QNetworkReply::ProtocolFailure);
    qint64 heldLimit() const;
    // What was taken from the reply and not used yet, which the read
    // buffer size bounds.
    qint64 heldSize() const;
    // Answer bytes not given to the parser: the held ones, then the reply's.
    qint64 rawAvailable() const;
    qint64 readRaw(char* data, qint64 maxSize);
    // Moves what the reply holds into the held bytes, unless they already
    // fill the read buffer: a consumer that waits for more than it was
    // offered leaves bytes in the reply, which fetches no more once full.
    void takeFromReply();

    NetworkAccessManager* m_manager;
    QUrl m_url;
    QUrl m_target; // where the requests go: the URL, or where it redirected
    int m_redirects = 0;
    bvo::RangeList<quint64> m_ranges;
    quint64 m_fileSize;
    QNetworkReply* m_reply = nullptr; // owned
    // The current multipart answer's parse, from its boundary on. It sees
    // the part headers; body bytes go from the held bytes or the reply
    // straight to the consumer.
    std::optional<MultipartByteRangesParser> m_parser;
    // Answer bytes taken from the reply and not read yet: at most about one
    // read buffer, the reply holding at most one more.
    ByteQueue m_held;
    int m_segment = -1; // the range fetched after the fall-back, -1 before
    int m_readBufferSize = -1;
    bool m_multipleRanges = false;
    bool m_multipart = true;
    qint64 m_bodyBytes = 0;
    qint64 m_segmentBytes = 0; // single-range mode: bytes of the current range
    bool m_finished = false;
    bool m_inReadyRead = false; // onData is emitting readyRead
    bool m_failed = false;
    bool m_rangeSent = false;     // the current request carries a Range header
    bool m_statusChecked = false; // its answer status was accepted
};

} // namespace osmero
} // namespace bvo
