#include "net/MultiRangeHttpReply.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <vornik/Logger.h>

#include <QMetaEnum>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace bvo {
namespace osmero {

namespace {

// A part header line longer than this is not a header.
const qint64 kMaxHeaderLine = 64 * 1024;

// Read-buffer size of the underlying replies when the consumer set none.
// Unbounded, Qt reads whatever the socket holds (megabytes on a fast link)
// into a fresh allocation each time; a bounded window keeps its reads small
// and their memory reused, which is markedly faster.
const qint64 kDefaultReadBufferSize = 1024 * 1024;

QString errorName(QNetworkReply::NetworkError code)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code));
}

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
    : QIODevice(parent), m_manager(manager), m_url(url), m_ranges(ranges), m_fileSize(fileSize)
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
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    startRequest();
}

bool MultiRangeHttpReply::isFinished() const
{
    return m_finished;
}

void MultiRangeHttpReply::setReadBufferSize(int size)
{
    m_readBufferSize = size;
}

int MultiRangeHttpReply::readBufferSize() const
{
    return m_reply ? int(m_reply->readBufferSize()) : 0;
}

bool MultiRangeHttpReply::isSequential() const
{
    return true;
}

qint64 MultiRangeHttpReply::bytesAvailable() const
{
    return m_reply ? m_reply->bytesAvailable() + m_partialLine.size() : 0;
}

qint64 MultiRangeHttpReply::writeData(const char*, qint64)
{
    return -1;
}

void MultiRangeHttpReply::startRequest()
{
    QNetworkRequest request(m_url);
    m_multipleRanges = m_ranges.size() > 1;
    m_rangeSent = false;
    m_statusChecked = false;

    // One range over the whole file is a plain GET.
    if (m_multipleRanges || m_fileSize != totalRangeSize(m_ranges)) {
        if (m_multipart) {
            bv_httpRequestSetMultiRange(request, m_ranges);
        } else {
            bvLog(0) << "Current segment" << m_segment;
            if (m_segment < 0 || m_segment >= m_ranges.size())
                return;
            bv_httpRequestSetMultiRange(request, bvo::RangeList<quint64>{m_ranges.at(m_segment)});
        }
        m_rangeSent = true;
    }

    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(m_readBufferSize != -1 ? m_readBufferSize : kDefaultReadBufferSize);
    connect(m_reply, &QNetworkReply::finished, this, &MultiRangeHttpReply::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &MultiRangeHttpReply::onError);
    // Headers are examined in every mode: a range request answered 200 is
    // the whole resource, never the range.
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &MultiRangeHttpReply::onHttpMetaData);
    if (!m_multipleRanges)
        connect(m_reply, &QIODevice::readyRead, this, &MultiRangeHttpReply::onData, Qt::UniqueConnection);
    m_partSize = -1;
    m_partPosition = 0;
    m_partialLine.clear();
}

void MultiRangeHttpReply::onHttpMetaData()
{
    if (!m_reply || m_reply != sender())
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (parsing() && status != 206) {
        BV_LOG(4, QStringLiteral("Http response status is %1 - expected 206 - Http Ranges are certainly not fully "
                                 "supported by the server. Using multiple single ranges request instead")
                      .arg(status));
        restartWithMultipleSingleRangeRequests();
        return;
    }
    if (!parsing() && !acceptSingleRangeAnswer())
        return;

    const QString url = m_reply->url().toString(QUrl::RemoveQuery);
    for (const QNetworkReply::RawHeaderPair& header : m_reply->rawHeaderPairs())
        BV_LOG(0, QStringLiteral("%1 : Header %2=%3")
                      .arg(url, QString::fromLatin1(header.first), QString::fromLatin1(header.second)));
    connect(m_reply, &QIODevice::readyRead, this, &MultiRangeHttpReply::onData, Qt::UniqueConnection);

    if (parsing() && m_boundary.isEmpty()) {
        const QList<QByteArray> pieces = m_reply->rawHeader("Content-Type").split(';');
        if (pieces.size() >= 2 && pieces.at(1).contains("boundary")) {
            const QByteArray& piece = pieces.at(1);
            QByteArray boundary = piece.mid(piece.lastIndexOf('=') + 1).trimmed();
            // RFC 2046 allows the boundary to be quoted.
            if (boundary.size() >= 2 && boundary.startsWith('"') && boundary.endsWith('"'))
                boundary = boundary.mid(1, boundary.size() - 2);
            m_boundary = boundary;
        }
        if (m_boundary.isEmpty())
            fail(QStringLiteral("Multi range answer of %1 has no multipart boundary").arg(url));
    }
}

bool MultiRangeHttpReply::acceptSingleRangeAnswer()
{
    if (!m_rangeSent || m_statusChecked || !m_reply)
        return true;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;
    m_statusChecked = true;
    // An error status ends the fetch with the reply's own error; a success
    // other than 206 is the whole resource, not the range asked for.
    const int code = status.toInt();
    if (code >= 200 && code < 300 && code != 206) {
        fail(QStringLiteral("Http response status is %1 - expected 206 for the range request of %2")
                 .arg(code)
                 .arg(m_url.toString(QUrl::RemoveQuery)));
        return false;
    }
    return true;
}

void MultiRangeHttpReply::parseHeaders()
{
    if (!parsing() || !m_reply || m_reply->bytesAvailable() == 0 || m_boundary.isEmpty() || m_state == InPartBody)
        return;

    static const QRegularExpression contentRange(
        QStringLiteral(".*Content-Range: bytes ([0-9]+)-([0-9]+)\\/([0-9]+).*"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

    while (m_reply->bytesAvailable() > 0) {
        // A line cut by the end of what arrived so far is kept here: taking
        // it out of the reply lets the reply's read buffer refill.
        const QByteArray piece = m_reply->readLine(kMaxHeaderLine + 2 - m_partialLine.size());
        if (piece.isEmpty())
            break;
        m_partialLine += piece;
        if (!m_partialLine.endsWith('\n')) {
            if (m_partialLine.size() > kMaxHeaderLine) {
                fail(QStringLiteral("Multi range answer of %1 has a part header line that never ends")
                         .arg(m_url.toString()));
                return;
            }
            continue;
        }
        QByteArray line;
        line.swap(m_partialLine);
        bvLog(0) << "[HTTP HEADER]" << QString::fromLatin1(line).simplified();
        if (m_closed)
            continue; // epilogue

        if (line.startsWith("--")) {
            if (line.mid(2, m_boundary.size()) != m_boundary)
                continue;
            if (m_state == InPartHeaders) {
                fail(QStringLiteral("Multi range answer of %1 has a part without body").arg(m_url.toString()));
                return;
            }
            ++m_segment;
            bvLog(1) << "Starting segment" << m_segment;
            if (line.mid(2 + m_boundary.size()).startsWith("--")) {
                m_closed = true;
                m_state = AfterPartBody;
            } else {
                m_state = InPartHeaders;
                m_partSize = -1;
            }
            continue;
        }
        if (m_state != InPartHeaders)
            continue; // preamble, or the line end after a part's body

        if (line.toLower().startsWith("content-type:"))
            continue;
        if (line.toLower().startsWith("content-range:")) {
            const QRegularExpressionMatch match = contentRange.match(QString::fromLatin1(line));
            bool firstOk = false, lastOk = false;
            const quint64 first = match.hasMatch() ? match.captured(1).toULongLong(&firstOk) : 0;
            const quint64 last = match.hasMatch() ? match.captured(2).toULongLong(&lastOk) : 0;
            if (!firstOk || !lastOk || last < first || last - first >= quint64(std::numeric_limits<qint64>::max())) {
                fail(QStringLiteral("Http protocol not fully implemented ") + QString::fromLatin1(line).trimmed());
                return;
            }
            m_partSize = qint64(last - first + 1);
            if (m_segment >= 0 && m_segment < m_ranges.size()) {
                const quint64 expected = m_ranges.at(m_segment).size();
                if (expected != quint64(m_partSize))
                    BV_LOG(6, QStringLiteral("Range size (%1) is not the size expected ( %2)").arg(m_partSize).arg(expected));
            }
            continue;
        }
        if (line == "\r\n" || line == "\n") {
            if (m_partSize < 0) {
                fail(QStringLiteral("Multi range answer of %1 has a part without Content-Range").arg(m_url.toString()));
                return;
            }
            m_state = InPartBody;
            m_partPosition = 0;
            return;
        }
    }
}

qint64 MultiRangeHttpReply::readData(char* data, qint64 maxSize)
{
    if (!m_reply)
        return m_failed ? -1 : 0;

    qint64 count = 0;
    if (parsing()) {
        if (m_state != InPartBody)
            parseHeaders();
        if (!m_reply)
            return -1;
        if (m_state != InPartBody) {
            // No part body ready. A finished reply will not bring one: what
            // is left cannot be parsed, or everything was read.
            if (m_reply->isFinished()) {
                if (bytesAvailable() > 0)
                    fail(QStringLiteral("Multi range answer of %1 ends inside a part header").arg(m_url.toString()));
                else
                    QMetaObject::invokeMethod(this, "onFinished", Qt::QueuedConnection);
            }
            return -1;
        }
        const qint64 wanted = qMin(qMin(maxSize, m_partSize - m_partPosition), m_reply->bytesAvailable());
        count = m_reply->read(data, wanted);
        if (count > 0) {
            m_partPosition += count;
            if (m_partPosition == m_partSize)
                m_state = AfterPartBody;
            m_bodyBytes += count;
        }
    } else {
        if (!acceptSingleRangeAnswer())
            return -1;
        count = m_reply->read(data, maxSize);
        if (count > 0)
            m_bodyBytes += count;
    }

    if (m_reply->bytesAvailable() == 0 && m_reply->isFinished())
        QMetaObject::invokeMethod(this, "onFinished", Qt::QueuedConnection);
    return count;
}

void MultiRangeHttpReply::restartWithMultipleSingleRangeRequests()
{
    dropReply();
    m_bodyBytes = 0;
    m_boundary.clear();
    m_multipart = false;
    m_segment = 0;
    m_state = BeforeFirstPart;
    m_closed = false;
    startRequest();
}

void MultiRangeHttpReply::dropReply()
{
    if (!m_reply)
        return;
    disconnect(m_reply, nullptr, this, nullptr);
    if (m_reply->isFinished()) {
        m_reply->deleteLater();
    } else {
        connect(m_reply, &QNetworkReply::finished, m_reply, &QObject::deleteLater);
        m_reply->abort();
    }
    m_reply = nullptr;
}

void MultiRangeHttpReply::fail(const QString& message)
{
    BV_LOG(5, message);
    dropReply();
    m_failed = true;
    // Queued: the consumer may be reading on the stack.
    QMetaObject::invokeMethod(
        this, [this] { emit error(QNetworkReply::ProtocolFailure); }, Qt::QueuedConnection);
}

void MultiRangeHttpReply::onData()
{
    if (!m_reply || m_reply->bytesAvailable() == 0)
        return;
    if (parsing() && m_state != InPartBody) {
        parseHeaders();
        if (!m_reply || m_state != InPartBody || m_reply->bytesAvailable() == 0)
            return;
    } else if (!parsing() && !acceptSingleRangeAnswer()) {
        return;
    }
    emit readyRead();
}

bool MultiRangeHttpReply::isIgnoredError(QNetworkReply* reply, QNetworkReply::NetworkError code) const
{
    if (code == QNetworkReply::NoError)
        return true;
    // The abort of a multi-range request that was not answered 206.
    return code == QNetworkReply::OperationCanceledError && m_multipleRanges &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 206 && m_segment == -1;
}

void MultiRangeHttpReply::onFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply || !reply->isFinished())
        return;
    if (bytesAvailable() > 0) {
        emit readyRead();
        return;
    }
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_reply = nullptr;

    if (m_multipart && m_bodyBytes == 0) {
        BV_LOG(4, QStringLiteral("Multi range request unexpectedly finished with no body"));
        restartWithMultipleSingleRangeRequests();
        return;
    }
    if (!isIgnoredError(reply, reply->error())) {
        m_failed = true;
        emit error(reply->error());
        return;
    }
    if (parsing() && (!m_closed || m_state == InPartBody)) {
        fail(QStringLiteral("Multi range answer of %1 ended before its last part").arg(m_url.toString()));
        return;
    }
    if (!m_multipart) {
        ++m_segment;
        if (m_segment < m_ranges.size()) {
            startRequest();
            return;
        }
        BV_LOG(0, QStringLiteral("All segment finished"));
    }
    m_finished = true;
    emit finished();
}

void MultiRangeHttpReply::onError(QNetworkReply::NetworkError code)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (reply && isIgnoredError(reply, code))
        return;
    BV_LOG(4, QStringLiteral("Request failed: %1").arg(errorName(code)));
}

} // namespace osmero
} // namespace bvo
