#pragma once

#include "net/ByteQueue.h"
#include "net/MultiRangeBody.h"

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
// them in one request and parses the multipart/byteranges answer, whose
// parts may each hold several ranges and bytes between them (a server may
// merge nearby ranges), taken in the order asked; when the
// server answers 200 (or the answer has no body), or 416 as a cache that
// serves one range a request does (varnish), fetches the ranges not
// delivered yet one request per range. A 206 of one part (with a
// Content-Range and no multipart type) gives the ranges it holds, from the
// first on in list order. An answer that holds only the first ranges asked (one part, or a multipart
// answer closed early: lighttpd answers ten) gives them, and the ranges
// left are asked again in one more request, and so on, each range's bytes
// delivered once; an answer that holds none of them fails the fetch.
// Redirects are followed (http
// and https only, Range sent again, at most six); a failure after one names
// where it led and the URL that sent there.
// The fetch ends once, with finished() or, on any failure, with error()
// alone and the reason in errorString(), both emitted from the event loop:
// it delivers only the bytes asked for, or fails. Every request asks for the
// bytes unencoded ("Accept-Encoding: identity"); an answer with a
// Content-Encoding all the same fails (ProtocolFailure). A single range
// answered 200 (the whole resource) fails with
// OperationNotImplementedError: the server does not serve ranges; a single
// range answered 416 fails like any other error status. Any other
// status is an error (4xx and 5xx with Qt's code for them). A malformed
// answer (a multipart 206 without boundary, a part that holds none of the
// ranges asked in their order, a part shorter or longer than its
// Content-Range, a single answer shorter or longer than its range, a body
// that ends early) is a failure (ProtocolFailure), never a hang; so is one part without a
// Content-Range, or whose Content-Range can not be read, does not hold the
// first range or differs from its length. So is a Content-Range that is
// invalid (a complete length not above its last byte). A failed fetch
// leaves no request running.
//
// The consumer reads on readyRead() while bytesAvailable() is non-zero; a
// read returns -1 while no part body is ready (between parts). It may wait
// until the rest of the range it reads has come (bytesAvailable() counts
// it), never for the bytes of a later range: the ranges an answer does not
// hold are asked again once it is drained.
class MultiRangeHttpReply : public QIODevice, private MultiRangeBody::Input
{
    Q_OBJECT

public:
    // `ranges` holds at least one range; the manager is not owned.
    MultiRangeHttpReply(NetworkAccessManager* manager, const QUrl& url, const bvo::RangeList<quint64>& ranges,
                        quint64 fileSize, QObject* parent = nullptr);
    ~MultiRangeHttpReply() override;

    void start();
    // Every range was delivered; finished() is emitted or on its way.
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
    // Where the fetch stands. Every fetch first asks for all its ranges in
    // one request, and for those an answer did not hold in the next; the
    // fall-back asks for them one request per range.
    enum class Mode {
        Idle,         // constructed, nothing sent
        Multipart,    // the ranges left in one request, the answer parsed as multipart/byteranges
        OnePart,      // the ranges left in one request, answered with one part: its ranges taken from it
        OneRange,     // the one range left (or the whole file) in one request, the answer read as it comes
        RangeByRange, // the fall-back: one request per range in list order, each answer read as it comes
        Finished,     // every range delivered; finished() is emitted
        Failed        // error() is emitted, the reason in errorString()
    };

    bool ended() const { return m_mode == Mode::Finished || m_mode == Mode::Failed; }
    // At most maxSize bytes of the current range, of the answer read as it
    // comes. -1 when the answer was refused.
    qint64 readRangeBody(char* data, qint64 maxSize);
    // Reads the headers of a 206 to several ranges: a multipart answer or
    // one part; fails the fetch when neither can be read.
    void startMultiRangeBody();
    // Fails the fetch when the body refused the answer; true when it did.
    bool bodyRefused();
    bool acceptStatus(int status);
    void followRedirect(const QUrl& location);
    // The range that the current answer read as it comes holds.
    const bvo::Range<quint64>& currentRange() const { return m_ranges.at(m_first); }
    // The ranges the current request asks for, when it asks for all left.
    bvo::RangeList<quint64> rangesLeft() const;
    // The answer to the ranges left held only the first `held` of them:
    // asks for the others in a new request.
    void askForTheRest(int held);
    // For a finished answer (telling the parser where it ends): fails the
    // fetch when it cannot deliver what it owes, its buffered rest shorter
    // than the rest of the range or parts, or a drained multipart answer
    // never closed; true when it did.
    bool failIfCutShort();
    void discardInterimBody();
    // Where the current answer comes from: the URL, or where a redirect led
    // and the URL that sent there.
    QString urlText() const;
    // Forgets the current reply; one still running is stopped and reported
    // to the monitor as ended with `code` (NoError: not a failed download).
    void dropReply(QNetworkReply::NetworkError code = QNetworkReply::OperationCanceledError);
    // A refused answer: logged, counted as a failed download, and the end.
    void fail(const QString& message, QNetworkReply::NetworkError code = QNetworkReply::ProtocolFailure);
    // Every end of the fetch, once: the request dropped, the mode set, and
    // finished() (NoError) or error(code) with `reason` emitted.
    void end(QNetworkReply::NetworkError code, const QString& reason = QString());
    // What was taken from the reply and not used yet, which the read
    // buffer size bounds.
    qint64 heldSize() const;
    // Answer bytes not given to the body: the held ones, then the reply's.
    qint64 rawAvailable() const override;
    qint64 readRaw(char* data, qint64 maxSize) override;
    // Moves what the reply holds into the held bytes, unless they already
    // fill the read buffer: a consumer that waits for more than it was
    // offered leaves bytes in the reply, which fetches no more once full.
    void takeFromReply();

    NetworkAccessManager* m_manager;
    QUrl m_url;
    QUrl m_target; // where the requests go: the URL, or where it redirected
    QUrl m_redirectedFrom; // the URL that redirected to m_target; empty when none did
    int m_redirects = 0;
    bvo::RangeList<quint64> m_ranges;
    // One range over the whole file: plain GETs, answered 200.
    const bool m_wholeFile;
    Mode m_mode = Mode::Idle;
    QNetworkReply* m_reply = nullptr; // owned
    // The current answer's body when it answers several ranges at once:
    // multipart, or one part. It reads from the held bytes or the reply.
    std::optional<MultiRangeBody> m_body;
    // Answer bytes taken from the reply and not read yet: at most about one
    // read buffer, the reply holding at most one more.
    ByteQueue m_held;
    // The first range the current request asks for: every one before it
    // was delivered.
    int m_first = 0;
    int m_readBufferSize; // 0: no bound
    qint64 m_bodyBytes = 0;    // delivered since the start or the fall-back
    qint64 m_segmentBytes = 0; // delivered of the current range
    bool m_statusChecked = false; // the current answer's status was accepted
    bool m_inReadyRead = false;   // onData is emitting readyRead
};

} // namespace osmero
} // namespace bvo
