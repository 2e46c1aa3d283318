#include "net/MultiRangeBody.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

namespace {

// What the parser is fed at a time between part bodies: a part's headers
// take about a hundred bytes.
const qint64 kHeaderPortion = 256;
// ... and at most this at a time of the part bytes no range wants, which a
// server that coalesces nearby ranges sends between them.
const qint64 kSkipPortion = 64 * 1024;

} // namespace

MultiRangeBody::MultiRangeBody(Input& input, const bvo::RangeList<quint64>& ranges, const QString& source)
    : m_input(input), m_ranges(ranges), m_source(source)
{
}

void MultiRangeBody::readHeaders(const QByteArray& contentType, const QByteArray& contentRange, const QString& url)
{
    QString why;
    const QByteArray boundary = MultipartByteRangesParser::boundaryOf(contentType, &why);
    const bool multipart = contentType.trimmed().toLower().startsWith("multipart/");
    if (!boundary.isEmpty()) {
        m_parser.emplace(boundary, m_ranges, m_source);
    } else if (multipart || contentRange.isEmpty()) {
        refuse(QStringLiteral("Multi range answer of %1 %2: %3")
                   .arg(url,
                        multipart ? QLatin1String("has no multipart boundary")
                                  : QLatin1String("is one part without Content-Range"),
                        why));
    } else if (!(m_onePart = OnePartRanges::read(contentRange, m_ranges, m_source, &why))) {
        refuse(why);
    } else {
        // RFC 9110 lets a server answer several ranges with one part.
        BV_LOG(4, QStringLiteral("Multi range answer of %1 is one part, \"%2\": %3 of the %4 ranges asked are taken "
                                 "from it")
                      .arg(url, QString::fromLatin1(contentRange))
                      .arg(m_onePart->heldRanges())
                      .arg(m_ranges.size()));
    }
}

int MultiRangeBody::heldRanges() const
{
    if (m_onePart)
        return m_onePart->heldRanges();
    return m_parser ? m_parser->heldRanges() : 0;
}

bool MultiRangeBody::advance()
{
    if (!m_parser)
        return true;
    for (;;) {
        switch (m_parser->next()) {
        case MultipartByteRangesParser::Event::BodyBytes:
            return true;
        case MultipartByteRangesParser::Event::PartHeader:
            continue;
        case MultipartByteRangesParser::Event::NeedMore:
            // Body bytes are read where they are, without passing through
            // the parser; those no range wants go through it, dropped.
            if (m_parser->state() == MultipartByteRangesParser::State::PartBody && m_parser->partBodyLeft() > 0)
                return m_input.rawAvailable() > 0;
            if (feedParser(qBound(kHeaderPortion, m_parser->bodyToSkip(), kSkipPortion)))
                continue;
            return false;
        // The end is known only once the finished answer was judged: an
        // answer without body gets the fall-back before that.
        case MultipartByteRangesParser::Event::End:
            return false;
        case MultipartByteRangesParser::Event::Error:
            refuse(m_parser->errorString());
            return false;
        }
    }
}

bool MultiRangeBody::feedParser(qint64 size)
{
    QByteArray portion(int(qMin(size, m_input.rawAvailable())), Qt::Uninitialized);
    const qint64 count = m_input.readRaw(portion.data(), portion.size());
    if (count <= 0)
        return false;
    portion.truncate(int(count));
    m_parser->feed(portion);
    return true;
}

qint64 MultiRangeBody::read(char* data, qint64 maxSize)
{
    return m_parser ? readPartBody(data, maxSize) : readOnePartBody(data, maxSize);
}

qint64 MultiRangeBody::readPartBody(char* data, qint64 maxSize)
{
    if (!advance())
        return -1;
    if (m_parser->queuedSize() > 0)
        return m_parser->readBody(data, maxSize);
    const qint64 count = m_input.readRaw(data, qMin(maxSize, m_parser->partBodyLeft()));
    m_parser->consumeBody(count);
    return count;
}

qint64 MultiRangeBody::readOnePartBody(char* data, qint64 maxSize)
{
    skipUnwanted();
    if (m_refused)
        return -1;
    if (m_onePart->wanted() == 0)
        return -1;
    const qint64 count = m_input.readRaw(data, qMin(maxSize, m_onePart->wanted()));
    m_onePart->advance(count);
    return count;
}

void MultiRangeBody::skipUnwanted()
{
    if (m_parser) {
        advance();
        return;
    }
    if (!m_onePart)
        return;
    char skipped[4096];
    qint64 count;
    while ((count = qMin(qMin<qint64>(m_onePart->toSkip(), sizeof skipped), m_input.rawAvailable())) > 0)
        m_onePart->advance(m_input.readRaw(skipped, count));
    if (m_onePart->position() == m_onePart->partSize() && m_input.rawAvailable() > 0)
        refuse(QStringLiteral("Multi range answer of %1 is longer than the %2 bytes of its Content-Range")
                   .arg(m_source)
                   .arg(m_onePart->partSize()));
}

void MultiRangeBody::endInput()
{
    if (m_onePart) {
        const qint64 passed = m_onePart->position() + m_input.rawAvailable();
        if (passed < m_onePart->partSize())
            refuse(QStringLiteral("Multi range answer of %1 ended after %2 of the %3 bytes of its Content-Range")
                       .arg(m_source)
                       .arg(passed)
                       .arg(m_onePart->partSize()));
        return;
    }
    if (!m_parser)
        return;
    if (!m_parser->endInput(m_input.rawAvailable())) {
        refuse(m_parser->errorString());
        return;
    }
    // Up to the next range bytes, or to the end: the close, perhaps before
    // the last range asked.
    advance();
}

void MultiRangeBody::refuse(const QString& reason)
{
    m_refused = true;
    m_error = reason;
}

} // namespace osmero
} // namespace bvo
