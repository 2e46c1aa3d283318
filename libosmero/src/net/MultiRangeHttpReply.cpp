#include "net/MultiRangeHttpReply.h"

#include "net/ContentRange.h"
#include "net/HttpStatus.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/Logger.h>

#include <QPointer>
#include <QNetworkRequest>

namespace bvo {
namespace osmero {

namespace {

// Read-buffer size of the underlying replies when the consumer set none.
// Unbounded, Qt reads whatever the socket holds (megabytes on a fast link)
// into a fresh allocation each time; a bounded window keeps its reads small
// and their memory reused, which is markedly faster.
const qint64 kDefaultReadBufferSize = 1024 * 1024;

const int kMaxRedirects = 6;

} // namespace

void bv_httpRequestSetMultiRange(QNetworkRequest& request, const bvo::RangeList<quint64>& ranges)
{
    QByteArray value("bytes=");
    for (int i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            value += ',';
        value += QByteArray::number(ranges.at(i).first()) + '-' + QByteArray::number(ranges.at(i).last());
    }
    bvLog(0) << value;
    request.setRawHeader("Range", value);
}

MultiRangeHttpReply::MultiRangeHttpReply(NetworkAccessManager* manager, const QUrl& url,
                                         const bvo::RangeList<quint64>& ranges, quint64 fileSize, QObject* parent)
    : QIODevice(parent),
      m_manager(manager),
      m_url(url),
      m_target(url),
      m_ranges(ranges),
      m_wholeFile(ranges.size() == 1 && fileSize == totalRangeSize(ranges)),
      m_readBufferSize(int(kDefaultReadBufferSize))
{
}

MultiRangeHttpReply::~MultiRangeHttpReply()
{
    if (m_reply)
        m_reply->deleteLater();
}

quint64 MultiRangeHttpReply::totalRangeSize(const bvo::RangeList<quint64>& ranges)
{
    quint64 total = 0;
    for (const auto& range : ranges)
        total += range.size();
    return total;
}

void MultiRangeHttpReply::start()
{
    if (m_mode != Mode::Idle) {
        BV_LOG(4, QStringLiteral("Multi range request of %1 started twice").arg(urlText()));
        return;
    }
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_mode = m_ranges.size() > 1 ? Mode::Multipart : Mode::OneRange;
    startRequest();
}

bool MultiRangeHttpReply::isFinished() const
{
    return m_mode == Mode::Finished;
}

void MultiRangeHttpReply::setReadBufferSize(int size)
{
    m_readBufferSize = qMax(0, size);
}

int MultiRangeHttpReply::readBufferSize() const
{
    return m_reply ? m_readBufferSize : 0;
}

bool MultiRangeHttpReply::isSequential() const
{
    return true;
}

qint64 MultiRangeHttpReply::bytesAvailable() const
{
    if (!m_reply)
        return 0;
    return (m_body ? m_body->bufferedSize() : 0) + rawAvailable();
}

qint64 MultiRangeHttpReply::heldSize() const
{
    return (m_body ? m_body->queuedSize() : 0) + m_held.size();
}

qint64 MultiRangeHttpReply::rawAvailable() const
{
    return m_held.size() + (m_reply ? m_reply->bytesAvailable() : 0);
}

qint64 MultiRangeHttpReply::readRaw(char* data, qint64 maxSize)
{
    qint64 count = m_held.read(data, maxSize);
    if (count < maxSize && m_reply)
        count += qMax<qint64>(0, m_reply->read(data + count, maxSize - count));
    return count;
}

void MultiRangeHttpReply::takeFromReply()
{
    if (!m_reply || !m_statusChecked)
        return;
    if (m_readBufferSize > 0 && heldSize() >= m_readBufferSize)
        return;
    // Qt lets a reply with a read-buffer size fetch more only after a read
    // that asks for more than it holds; reads of exactly what it holds
    // never do, and a consumer that waits for more would wait for ever.
    // appendFrom() always asks for more, even of an empty reply.
    m_held.appendFrom(m_reply);
}

qint64 MultiRangeHttpReply::writeData(const char*, qint64)
{
    return -1;
}

void MultiRangeHttpReply::startRequest()
{
    QNetworkRequest request(m_target);
    // One range over the whole file is a plain GET.
    if (!m_wholeFile) {
        if (m_mode == Mode::RangeByRange)
            bvLog(0) << "Current segment" << m_first;
        bv_httpRequestSetMultiRange(request, m_mode == Mode::Multipart ? rangesLeft()
                                                                       : bvo::RangeList<quint64>{currentRange()});
    }
    // The bytes as published, never re-encoded: a server that compresses
    // answers a range request with the whole file, compressed (nginx's gzip
    // does), and Qt would decode only what it asked for itself.
    request.setRawHeader("Accept-Encoding", "identity");
    m_statusChecked = false;
    m_segmentBytes = 0;

    m_reply = m_manager->get(request);
    // What arrives moves on at once into the held bytes, which the read
    // buffer size bounds: the reply itself needs no more than a window.
    m_reply->setReadBufferSize(m_readBufferSize > 0 ? qMin<qint64>(m_readBufferSize, kDefaultReadBufferSize) : 0);
    connect(m_reply, &QNetworkReply::finished, this, &MultiRangeHttpReply::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &MultiRangeHttpReply::onError);
    // Headers are examined in every mode: a range request answered 200 is
    // the whole resource, never the range.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &MultiRangeHttpReply::onHttpMetaData);
    if (m_ranges.size() == 1)
        connect(m_reply, &QIODevice::readyRead, this, &MultiRangeHttpReply::onData, Qt::UniqueConnection);
}

void MultiRangeHttpReply::onHttpMetaData()
{
    if (!m_reply || m_reply != sender())
        return;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusValue.toInt();
    if (!statusValue.isValid() || status < 200)
        return;
    const QUrl location = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status < 400 && !location.isEmpty()) {
        followRedirect(location);
        return;
    }
    if (status < 300 && HttpStatus::isEncoded(m_reply)) {
        fail(QStringLiteral("Http response of %1 is encoded (Content-Encoding: %2) though identity was asked: the "
                            "server must send the published bytes as they are")
                 .arg(urlText(), QString::fromLatin1(m_reply->rawHeader("Content-Encoding").simplified())));
        return;
    }
    if (m_mode == Mode::Multipart && status == 200) {
        BV_LOG(4, QStringLiteral("Http response status is %1 - expected 206 - Http Ranges are certainly not fully "
                                 "supported by the server. Using multiple single ranges request instead")
                      .arg(status));
        restartWithMultipleSingleRangeRequests();
        return;
    }
    // A cache that serves one range a request (varnish) refuses several at
    // once; each alone it serves.
    if (m_mode == Mode::Multipart && status == 416) {
        BV_LOG(4, QStringLiteral("%1 answered 416 to a request of %2 ranges: they are asked one a request")
                      .arg(urlText())
                      .arg(m_ranges.size() - m_first));
        restartWithMultipleSingleRangeRequests();
        return;
    }
    if (!acceptStatus(status))
        return;

    const QString url = NetworkAccessManager::loggableUrl(m_reply->url().adjusted(QUrl::RemoveQuery));
    for (const QNetworkReply::RawHeaderPair& header : m_reply->rawHeaderPairs())
        BV_LOG(0, QStringLiteral("%1 : Header %2=%3")
                      .arg(url, QString::fromLatin1(header.first), QString::fromLatin1(header.second)));
    connect(m_reply, &QIODevice::readyRead, this, &MultiRangeHttpReply::onData, Qt::UniqueConnection);

    if (m_mode == Mode::Multipart && !m_body)
        startMultiRangeBody();
}

void MultiRangeHttpReply::startMultiRangeBody()
{
    const QString url = NetworkAccessManager::loggableUrl(m_reply->url().adjusted(QUrl::RemoveQuery));
    m_body.emplace(static_cast<MultiRangeBody::Input&>(*this), rangesLeft(), urlText());
    m_body->readHeaders(m_reply->rawHeader("Content-Type"), m_reply->rawHeader("Content-Range"), url);
    if (!bodyRefused() && m_body->isOnePart())
        m_mode = Mode::OnePart;
}

bool MultiRangeHttpReply::bodyRefused()
{
    if (!m_body || !m_body->refused())
        return false;
    fail(m_body->errorString());
    return true;
}

void MultiRangeHttpReply::followRedirect(const QUrl& location)
{
    // The same request again, Range header included, at the new place.
    const QUrl target = m_target.resolved(location);
    if (!NetworkAccessManager::isRedirectAllowed(m_target, target)) {
        fail(QStringLiteral("Redirect of %1 to %2 refused: only http and https are followed")
                 .arg(urlText(), NetworkAccessManager::loggableUrl(target)));
        return;
    }
    if (++m_redirects > kMaxRedirects) {
        fail(QStringLiteral("Too many redirects for %1").arg(NetworkAccessManager::loggableUrl(m_url)),
             QNetworkReply::TooManyRedirectsError);
        return;
    }
    // A redirect followed is no failed download, whatever its body.
    dropReply(QNetworkReply::NoError);
    m_redirectedFrom = m_target;
    m_target = target;
    startRequest();
}

bool MultiRangeHttpReply::acceptStatus(int status)
{
    if (m_statusChecked)
        return true;
    m_statusChecked = true;
    const QString url = NetworkAccessManager::loggableUrl(m_target.adjusted(QUrl::RemoveQuery),
                                                          m_redirectedFrom.adjusted(QUrl::RemoveQuery));
    // A range request answered 200 is the whole resource, never the range;
    // a request for the whole file expects exactly that.
    const int expected = m_wholeFile ? 200 : 206;
    if (status != expected) {
        // The whole file for a range: this server does not serve ranges.
        const QNetworkReply::NetworkError code = !m_wholeFile && status == 200
                                                     ? QNetworkReply::OperationNotImplementedError
                                                     : HttpStatus::errorOf(status);
        fail(QStringLiteral("Http response status is %1 - expected %2 for %3").arg(status).arg(expected).arg(url),
             code);
        return false;
    }
    if (m_mode == Mode::Multipart || m_wholeFile)
        return true;
    // A single range answer says which bytes it holds.
    const bvo::Range<quint64>& range = currentRange();
    const QByteArray contentRange = m_reply->rawHeader("Content-Range");
    QString why;
    const std::optional<ContentRange> held = ContentRange::read(contentRange, &why);
    if (held && held->first() == range.first() && held->last() == range.last())
        return true;
    if (!held)
        fail(QStringLiteral("Range answer of %1 holds an unreadable Content-Range \"%2\": %3")
                 .arg(url, QString::fromLatin1(contentRange), why));
    else
        fail(QStringLiteral("Range answer of %1 holds \"%2\" - expected \"bytes %3-%4/...\"")
                 .arg(url, QString::fromLatin1(contentRange)).arg(range.first()).arg(range.last()));
    return false;
}

qint64 MultiRangeHttpReply::readData(char* data, qint64 maxSize)
{
    if (!m_reply)
        return m_mode == Mode::Failed ? -1 : 0;
    if (!m_statusChecked) {
        discardInterimBody();
        return 0;
    }

    const qint64 count = m_body ? m_body->read(data, maxSize) : readRangeBody(data, maxSize);
    // Past what no range wants, so that an answer read to its last range's
    // bytes is seen drained, though its close is still to be read.
    if (m_body)
        m_body->skipUnwanted();
    if (bodyRefused() || !m_reply)
        return -1; // refused: the fetch failed
    if (count >= 0) {
        m_bodyBytes += count;
        // Within readyRead, onData takes the rest once the consumer is done;
        // a consumer that reads at other times (one that polls) gets no such
        // call.
        if (!m_inReadyRead)
            takeFromReply();
    }
    // Once the consumer has taken the whole answer, its end is judged
    // (after this read: the consumer is on the stack).
    if (bytesAvailable() == 0 && m_reply->isFinished())
        QMetaObject::invokeMethod(this, &MultiRangeHttpReply::onFinished, Qt::QueuedConnection);
    return count;
}

qint64 MultiRangeHttpReply::readRangeBody(char* data, qint64 maxSize)
{
    // Never more than the range asked for.
    const qint64 left = qint64(currentRange().size()) - m_segmentBytes;
    if (left <= 0 && bytesAvailable() > 0) {
        fail(QStringLiteral("Range answer of %1 is longer than the %2 bytes asked")
                 .arg(urlText())
                 .arg(currentRange().size()));
        return -1;
    }
    const qint64 count = readRaw(data, qMin(maxSize, left));
    m_segmentBytes += count;
    return count;
}

bool MultiRangeHttpReply::failIfCutShort()
{
    if (m_body) {
        m_body->endInput();
        return bodyRefused();
    }
    const quint64 buffered = quint64(bytesAvailable());
    const quint64 size = currentRange().size();
    if (buffered >= size - quint64(m_segmentBytes))
        return false;
    fail(QStringLiteral("Range answer of %1 ended after %2 of the %3 bytes asked")
             .arg(urlText())
             .arg(quint64(m_segmentBytes) + buffered)
             .arg(size));
    return true;
}

QString MultiRangeHttpReply::urlText() const
{
    return NetworkAccessManager::loggableUrl(m_target, m_redirectedFrom);
}

bvo::RangeList<quint64> MultiRangeHttpReply::rangesLeft() const
{
    bvo::RangeList<quint64> left;
    left.append(m_ranges.mid(m_first));
    return left;
}

void MultiRangeHttpReply::restartWithMultipleSingleRangeRequests()
{
    // From the first range not delivered yet.
    dropReply();
    m_bodyBytes = 0;
    m_mode = Mode::RangeByRange;
    startRequest();
}

void MultiRangeHttpReply::askForTheRest(int held)
{
    const int asked = m_ranges.size() - m_first;
    BV_LOG(4, QStringLiteral("Multi range answer of %1 held %2 of the %3 ranges asked: the other %4 are asked again")
                  .arg(urlText())
                  .arg(held)
                  .arg(asked)
                  .arg(asked - held));
    dropReply();
    m_first += held;
    m_mode = asked - held > 1 ? Mode::Multipart : Mode::OneRange;
    startRequest();
}

void MultiRangeHttpReply::dropReply(QNetworkReply::NetworkError code)
{
    m_held.clear();
    m_body.reset();
    if (!m_reply)
        return;
    disconnect(m_reply, nullptr, this, nullptr);
    // At once, whatever is left of its body: nothing reads it any more, and
    // its read buffer once full would hold its connection for ever.
    m_manager->dropReply(m_reply, code);
    m_reply = nullptr;
}

void MultiRangeHttpReply::fail(const QString& message, QNetworkReply::NetworkError code)
{
    BV_LOG(5, message);
    // An answer that ended well as far as HTTP goes, refused here, is a
    // failed download all the same: the monitor counted it as a success.
    // (A reply still running is reported as it is dropped.)
    if (m_reply && m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError)
        m_manager->reportEnd(m_reply, code);
    end(code, message);
}

void MultiRangeHttpReply::end(QNetworkReply::NetworkError code, const QString& reason)
{
    if (ended())
        return;
    dropReply(code == QNetworkReply::NoError ? QNetworkReply::OperationCanceledError : code);
    if (code == QNetworkReply::NoError) {
        m_mode = Mode::Finished;
    } else {
        setErrorString(reason);
        m_mode = Mode::Failed;
    }
    // Queued: the consumer may be reading on the stack.
    QMetaObject::invokeMethod(
        this,
        [this, code] {
            if (code == QNetworkReply::NoError)
                emit finished();
            else
                emit error(code);
        },
        Qt::QueuedConnection);
}

void MultiRangeHttpReply::discardInterimBody()
{
    // The body of a redirect that the reply follows, before the status of
    // the answer that counts is known: never range data.
    if (m_reply)
        m_reply->skip(m_reply->bytesAvailable());
}

void MultiRangeHttpReply::onData()
{
    if (!m_statusChecked)
        discardInterimBody();
    if (m_body)
        m_body->skipUnwanted();
    if (bodyRefused() || !m_reply || !m_statusChecked)
        return;
    if (bytesAvailable() > 0 && (!m_body || m_body->advance())) {
        // The consumer reads straight from the reply; what it leaves is
        // taken afterwards.
        const QPointer<MultiRangeHttpReply> alive(this);
        m_inReadyRead = true;
        emit readyRead();
        if (!alive)
            return;
        m_inReadyRead = false;
    } else if (bodyRefused()) {
        return;
    }
    takeFromReply();
}

void MultiRangeHttpReply::onFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply || !reply->isFinished())
        return;
    const QNetworkReply::NetworkError code = NetworkAccessManager::errorOf(reply);
    if (code != QNetworkReply::NoError) {
        end(code, NetworkAccessManager::failureReason(reply, m_redirectedFrom));
        return;
    }
    if (!m_statusChecked) {
        fail(QStringLiteral("Answer of %1 ended without a status").arg(urlText()));
        return;
    }
    if (m_body) {
        m_body->skipUnwanted();
        if (bodyRefused())
            return;
    }
    const bool drained = bytesAvailable() == 0;
    if (drained && m_mode != Mode::RangeByRange && m_bodyBytes == 0) {
        BV_LOG(4, QStringLiteral("Multi range request unexpectedly finished with no body"));
        restartWithMultipleSingleRangeRequests();
        return;
    }
    // The whole rest of the answer is buffered now: when it cannot hold the
    // bytes still owed, say so at once. A consumer that waits for a whole
    // range before it reads would otherwise wait for ever.
    if (failIfCutShort())
        return;
    // (Judging it read past what followed the last range bytes.)
    if (bytesAvailable() > 0) {
        emit readyRead(); // the consumer drains it first
        return;
    }
    // Read to its end (closed, for a multipart answer), it holds no more.
    if (m_body && m_body->heldRanges() < m_ranges.size() - m_first) {
        askForTheRest(m_body->heldRanges());
        return;
    }
    if (m_mode == Mode::RangeByRange) {
        if (m_first + 1 < m_ranges.size()) {
            dropReply();
            ++m_first;
            startRequest();
            return;
        }
        BV_LOG(0, QStringLiteral("All segment finished"));
    }
    end(QNetworkReply::NoError);
}

void MultiRangeHttpReply::onError(QNetworkReply::NetworkError code)
{
    BV_LOG(4, QStringLiteral("Request failed: %1").arg(HttpStatus::errorName(code)));
}

} // namespace osmero
} // namespace bvo
