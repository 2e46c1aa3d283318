/*
 * Cuts the body of a multipart/byteranges answer into its parts with a state machine that reads
 * lines, and counts bytes inside a part's body. Bytes go in through feed(); next() takes whole
 * lines with takeLine() and hands them to parseLine(), which moves m_state on until there is an
 * event to report. A Content-Range header sets m_held and m_partSize, and advanceInBody() then
 * decides when the body is over, whether its bytes were read, skipped or taken straight from the
 * source. endInput() makes a shortage known early, so that a cut answer ends in an error and not
 * in a wait.
 */
#include "net/MultipartByteRangesParser.h"

#include "net/ContentRange.h"

#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

namespace {

// A part header line longer than this is not a header.
const qint64 kMaxHeaderLine = 64 * 1024;

bool isLineEnd(const QByteArray& line)
{
    return line == "\r\n" || line == "\n";
}

} // namespace

MultipartByteRangesParser::MultipartByteRangesParser(const QByteArray& boundary,
                                                     const bvo::RangeList<quint64>& ranges, const QString& source)
    : m_boundary(boundary), m_ranges(ranges), m_source(source)
{
}

// Scans by hand instead of splitting at ';', since a quoted value may hold one: boundary="a;b"
// gives a;b. Each turn of the loop starts with the index on a ';' and must leave it on the next
// one or at the end. The media type before the first ';' is not looked at.
QByteArray MultipartByteRangesParser::boundaryOf(const QByteArray& contentType, QString* reason)
{
    const auto refuse = [&](const char* why) {
        if (reason)
            *reason =
                QStringLiteral("Content-Type \"%1\" %2").arg(QString::fromLatin1(contentType), QLatin1String(why));
        return QByteArray();
    };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };

    // media-type = type "/" subtype *( OWS ";" OWS [ name "=" value ] )
    // (RFC 9110); a value is a token or a quoted string. Blanks around '='
    // and an unquoted value holding characters beyond a token's (RFC 2046
    // boundaries may) are tolerated.
    const int size = contentType.size();
    int at = contentType.indexOf(';');
    QByteArray boundary;
    bool found = false;
    while (at >= 0 && at < size) {
        ++at; // past the ';'
        while (at < size && isBlank(contentType.at(at)))
            ++at;
        // The index stays on the ';' for the loop to step over, so "; ;boundary=x" and a ';' at
        // the very end are accepted.
        if (at == size || contentType.at(at) == ';')
            continue; // an empty parameter
        const int nameEnd = contentType.indexOf('=', at);
        const int nextSemicolon = contentType.indexOf(';', at);
        // An '=' beyond the next ';' belongs to a later parameter: in "; a; boundary=x" the name a
        // has none of its own.
        if (nameEnd < 0 || (nextSemicolon >= 0 && nextSemicolon < nameEnd))
            return refuse("has a parameter without '='");
        const QByteArray name = contentType.mid(at, nameEnd - at).trimmed().toLower();
        if (name.isEmpty())
            return refuse("has a parameter without a name");
        at = nameEnd + 1;
        while (at < size && isBlank(contentType.at(at)))
            ++at;
        QByteArray value;
        if (at < size && contentType.at(at) == '"') {
            // quoted-string = DQUOTE *( qdtext / "\" char ) DQUOTE
            bool closed = false;
            // The loop's increment still runs after the closing quote is seen, so the index ends
            // one past it, ready for the check of what follows.
            for (++at; at < size && !closed; ++at) {
                const char c = contentType.at(at);
                if (c == '"') {
                    closed = true;
                } else if (c == '\\') {
                    if (++at == size)
                        break;
                    value += contentType.at(at);
                } else {
                    value += c;
                }
            }
            if (!closed)
                return refuse("has a quoted string without its closing quote");
            while (at < size && isBlank(contentType.at(at)))
                ++at;
            if (at < size && contentType.at(at) != ';')
                return refuse("has text after a quoted string");
        } else {
            const int end = nextSemicolon < 0 ? size : nextSemicolon;
            value = contentType.mid(at, end - at).trimmed();
            at = end;
        }
        if (name == "boundary") {
            if (found)
                return refuse("names two boundaries");
            found = true;
            boundary = value;
        }
    }
    if (!found)
        return refuse("names no boundary");
    if (boundary.isEmpty())
        return refuse("names an empty boundary");
    return boundary;
}

// Bytes may still be fed after endInput(): they count down what it announced until allFed() turns
// true.
void MultipartByteRangesParser::feed(const QByteArray& bytes)
{
    m_input.append(bytes);
    if (m_endKnown)
        m_stillToFeed = qMax<qint64>(0, m_stillToFeed - bytes.size());
}

// With 100 body bytes owed, 60 buffered and 30 to feed, 90 do not suffice, and the parse is cut
// here before a reader waits for the rest. Where no body bytes are owed, bytes left are enough to
// go on, and next() finds out whether the closing delimiter is among them. An earlier failure
// keeps its reason.
bool MultipartByteRangesParser::endInput(qint64 stillToFeed)
{
    m_endKnown = true;
    m_stillToFeed = qMax<qint64>(0, stillToFeed);
    if (m_state == State::Failed || m_state == State::Truncated)
        return false;
    const quint64 left = quint64(bufferedSize() + m_stillToFeed);
    if (left >= bodyBytesOwed() && (left > 0 || m_state == State::Epilogue))
        return true;
    truncate();
    return false;
}

// Gives BodyBytes again on each call while wanted bytes are queued, so the caller must take them
// with readBody() to get on. Lines after the closing delimiter are read and dropped until the
// input ends.
MultipartByteRangesParser::Event MultipartByteRangesParser::next()
{
    for (;;) {
        switch (m_state) {
        case State::Failed:
        case State::Truncated:
            return Event::Error;
        case State::PartBody:
            skipQueued();
            if (m_state != State::PartBody)
                continue;
            if (!m_input.isEmpty())
                return Event::BodyBytes;
            return allFed() ? truncate() : Event::NeedMore;
        default:
            break;
        }
        QByteArray line;
        if (!takeLine(line)) {
            if (m_state == State::Failed)
                return Event::Error;
            if (!allFed())
                return Event::NeedMore;
            return m_state == State::Epilogue ? Event::End : truncate();
        }
        bvLog(0) << "[HTTP HEADER]" << QString::fromLatin1(line).simplified();
        if (m_state == State::Epilogue)
            continue;
        parseLine(line);
        if (m_state == State::PartBody)
            return Event::PartHeader;
        if (m_state == State::Failed || m_state == State::Truncated)
            return Event::Error;
    }
}

qint64 MultipartByteRangesParser::readBody(char* data, qint64 maxSize)
{
    if (m_state != State::PartBody)
        return 0;
    const qint64 count = m_input.read(data, qMin(maxSize, partBodyLeft()));
    advanceInBody(count);
    return count;
}

qint64 MultipartByteRangesParser::partBodyLeft() const
{
    return m_state == State::PartBody ? m_held->wanted() : 0;
}

qint64 MultipartByteRangesParser::bodyToSkip() const
{
    return m_state == State::PartBody ? m_held->toSkip() : 0;
}

// A part of bytes 0-99 that holds the ranges 10-19 and 50-59 has 10 bytes to skip, 10 to read, 30
// to skip, 10 to read and 40 to skip. The last skip ends the part, so the state is tested again
// before m_held is asked.
void MultipartByteRangesParser::skipQueued()
{
    qint64 count;
    while (m_state == State::PartBody && (count = qMin<qint64>(m_held->toSkip(), m_input.size())) > 0)
        advanceInBody(m_input.skip(count));
}

// Queued bytes come before those the caller took from the source, so a call made while some are
// queued would count out of order; it is logged and changes nothing.
void MultipartByteRangesParser::consumeBody(qint64 count)
{
    if (!m_input.isEmpty() || count < 0 || count > partBodyLeft()) {
        BV_LOG(4, QStringLiteral("consumeBody(%1) refused: %2 bytes queued, %3 left in the part")
                      .arg(count)
                      .arg(m_input.size())
                      .arg(partBodyLeft()));
        return;
    }
    // These bytes bypass feed(), so they are taken off the announced rest here; otherwise allFed()
    // would stay false at the end.
    if (m_endKnown)
        m_stillToFeed = qMax<qint64>(0, m_stillToFeed - count);
    advanceInBody(count);
}

// The one place where a body ends. The position counts skipped bytes as well, so it is compared
// with the size of the whole part and not with the bytes delivered.
void MultipartByteRangesParser::advanceInBody(qint64 count)
{
    m_held->advance(count);
    if (m_held->position() == m_partSize)
        m_state = State::AfterPartBody;
}

// Bytes to skip are included, because the server sends them too. Once a Content-Range announced
// 500 bytes, 500 are owed even before the empty line.
quint64 MultipartByteRangesParser::bodyBytesOwed() const
{
    if (m_state == State::Epilogue)
        return 0;
    quint64 owed = 0;
    if (m_state == State::PartBody)
        owed += quint64(m_partSize - m_held->position());
    else if (m_state == State::PartHeaders && m_partSize >= 0)
        owed += quint64(m_partSize); // its body is still to come
    return owed;
}

// A line may come in pieces: m_line keeps its start over several calls until the rest arrives.
bool MultipartByteRangesParser::takeLine(QByteArray& line)
{
    const bool lastBytes = allFed();
    if (m_input.isEmpty() && (m_line.isEmpty() || !lastBytes))
        return false;
    // The two extra bytes leave room for a CRLF after a line of the longest length, and the limit
    // bounds what m_line grows to when no line end comes.
    m_line += m_input.readLine(kMaxHeaderLine + 2 - m_line.size());
    // The body may end without a line end after the closing delimiter.
    if (!m_line.endsWith('\n') && !(lastBytes && m_input.isEmpty())) {
        if (m_line.size() > kMaxHeaderLine)
            fail(QStringLiteral("Multi range answer of %1 has a part header line that never ends").arg(m_source));
        return false;
    }
    line.swap(m_line);
    m_line.clear();
    return true;
}

// The closing delimiter passes this test as well; startPart() tells it from an opening one by the
// "--" after the boundary.
void MultipartByteRangesParser::parseLine(const QByteArray& line)
{
    const bool delimiter = line.startsWith("--") && line.mid(2, m_boundary.size()) == m_boundary;
    switch (m_state) {
    case State::Preamble:
        if (delimiter)
            startPart(line);
        return;
    case State::PartHeaders:
        if (delimiter)
            fail(QStringLiteral("Multi range answer of %1 has a part without body").arg(m_source));
        else
            parseHeader(line);
        return;
    case State::AfterPartBody:
    case State::BeforeDelimiter:
        // A part's body is followed by exactly one line end, then a
        // delimiter: anything else means the body was not the size that
        // its Content-Range announced.
        if (m_state == State::AfterPartBody && isLineEnd(line)) {
            m_state = State::BeforeDelimiter;
        } else if (m_state == State::BeforeDelimiter && delimiter) {
            startPart(line);
        } else {
            fail(QStringLiteral("Multi range answer of %1 has a part %2 whose size differs from its Content-Range")
                     .arg(m_source)
                     .arg(m_part));
        }
        return;
    default:
        return;
    }
}

void MultipartByteRangesParser::startPart(const QByteArray& delimiter)
{
    // Counted before the closing test, so after two parts and the closing delimiter part() is 2.
    ++m_part;
    bvLog(1) << "Starting segment" << m_part;
    if (delimiter.mid(2 + m_boundary.size()).startsWith("--")) {
        // Closed before the last range: the caller asks for the rest.
        if (m_nextRange == 0) {
            fail(QStringLiteral("Multi range answer of %1 holds none of the %2 ranges asked")
                     .arg(m_source)
                     .arg(m_ranges.size()));
            return;
        }
        m_state = State::Epilogue;
        return;
    }
    // Ranges are compared and not parts, as one part may hold several. This also keeps m_nextRange
    // a valid index for parseHeader().
    if (m_nextRange >= m_ranges.size()) {
        fail(QStringLiteral("Multi range answer of %1 has more parts than the %2 ranges asked")
                 .arg(m_source)
                 .arg(m_ranges.size()));
        return;
    }
    m_state = State::PartHeaders;
    // Forgets the part before, so that parseHeader() can tell a missing Content-Range from a
    // second one.
    m_partSize = -1;
    m_held.reset();
}

void MultipartByteRangesParser::parseHeader(const QByteArray& line)
{
    // A field holding NUL is invalid (RFC 9110, 5.5); read as text, it would
    // end early and hide what follows it.
    if (line.contains('\0')) {
        fail(QStringLiteral("Multi range answer of %1 has a part header holding a NUL byte").arg(m_source));
        return;
    }
    const QByteArray lower = line.toLower();
    if (lower.startsWith("content-type:"))
        return;
    if (lower.startsWith("content-range:")) {
        QString why;
        std::optional<ContentRange> range = ContentRange::read(line.mid(int(qstrlen("content-range:"))), &why);
        // A part must say the resource's length, as nginx's always do: one
        // that does not is not taken on trust.
        if (range && !range->completeLengthKnown()) {
            why = QStringLiteral("its complete length is not given");
            range.reset();
        }
        if (!range) {
            fail(QStringLiteral("Http protocol not fully implemented %1 - %2")
                     .arg(QString::fromLatin1(line).trimmed(), why));
            return;
        }
        if (m_held) {
            fail(QStringLiteral("Multi range answer of %1 has a part with two Content-Range").arg(m_source));
            return;
        }
        // Matching starts at the next range asked, which is how the order of the answer is
        // enforced.
        m_held = OnePartRanges::of(*range, m_ranges, m_nextRange);
        if (!m_held) {
            const bvo::Range<quint64>& asked = m_ranges.at(m_nextRange);
            fail(QStringLiteral("Multi range answer of %1 sends bytes %2-%3 for the range %4-%5 asked")
                     .arg(m_source)
                     .arg(range->first())
                     .arg(range->last())
                     .arg(asked.first())
                     .arg(asked.last()));
            return;
        }
        if (m_held->heldRanges() > 1 || range->size() != qint64(m_ranges.at(m_nextRange).size()))
            BV_LOG(1, QStringLiteral("Multi range answer of %1 sends bytes %2-%3 for %4 of the ranges asked")
                          .arg(m_source)
                          .arg(range->first())
                          .arg(range->last())
                          .arg(m_held->heldRanges()));
        // Moved on before the body has come: with 0-9, 20-29 and 100-109 asked, a first part 0-29
        // takes m_nextRange from 0 to 2 and sets m_partSize to 30.
        m_nextRange += m_held->heldRanges();
        m_partSize = range->size();
        return;
    }
    // Headers not handled above reach this test too and, not being an empty line, change nothing.
    if (isLineEnd(line)) {
        if (m_partSize < 0) {
            fail(QStringLiteral("Multi range answer of %1 has a part without Content-Range").arg(m_source));
            return;
        }
        // Once the end is known, a part that owes more than is left fails
        // now: its reader may wait for its bytes.
        if (m_endKnown && quint64(bufferedSize() + m_stillToFeed) < quint64(m_partSize)) {
            truncate();
            return;
        }
        m_state = State::PartBody;
    }
}

void MultipartByteRangesParser::fail(const QString& reason)
{
    m_state = State::Failed;
    m_error = reason;
}

// A state of its own lets the caller tell an answer cut short from a malformed one.
MultipartByteRangesParser::Event MultipartByteRangesParser::truncate()
{
    m_state = State::Truncated;
    m_error = QStringLiteral("Multi range answer of %1 ended before its last part").arg(m_source);
    return Event::Error;
}

} // namespace osmero
} // namespace bvo
