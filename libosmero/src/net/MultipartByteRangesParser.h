#pragma once

#include "net/ByteQueue.h"
#include "net/OnePartRanges.h"

#include <vornik/RangeList.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace bvo {
namespace osmero {

// The multipart/byteranges body of a 206 answer to a request for several
// ranges (RFC 7233 appendix A, RFC 2046), fed as it arrives. It accepts
// parts in the order asked, each holding the next range asked whole, and
// perhaps more of them and bytes around them (a server may coalesce nearby
// ranges: RFC 9110, 14.2), each holding exactly the bytes its Content-Range
// announces, then the closing delimiter once at least one range came: a
// server may answer only the first ranges (lighttpd answers ten), and
// heldRanges() says how many; anything else fails with its reason. Only the
// bytes of the ranges are given, the others skipped. Lines may end in CRLF
// or LF; part headers other than Content-Range are ignored.
//
// The caller feeds bytes, then calls next() until it needs more; in a part
// body it takes the bytes with readBody(), or, once nothing is queued and
// partBodyLeft() is not 0, reads them straight from its source and tells
// consumeBody(); bytes to skip (bodyToSkip()) it feeds. Once the input is
// known to end, endInput() says so, and the parse ends with End or with an
// error.
class MultipartByteRangesParser
{
public:
    enum class State {
        Preamble,        // before the first delimiter
        PartHeaders,     // from a delimiter to the empty line
        PartBody,        // the bytes its Content-Range announced
        AfterPartBody,   // the line end after a body
        BeforeDelimiter, // the delimiter after that line end
        Epilogue,        // after the closing delimiter
        Truncated,       // the input ended before the closing delimiter
        Failed           // a malformed answer
    };
    enum class Event {
        NeedMore,   // every byte fed is used: feed more
        PartHeader, // a part's headers ended: part() names it, its body follows
        BodyBytes,  // the current part's body has bytes ready for readBody()
        End,        // the closing delimiter came, and the input ended; heldRanges() came
        Error       // errorString() says why; the parse stays failed
    };

    // The boundary without its leading "--"; `source` names the answer in
    // the reasons of failures.
    MultipartByteRangesParser(const QByteArray& boundary, const bvo::RangeList<quint64>& ranges,
                              const QString& source);

    // The boundary that a Content-Type header value names: its parameters
    // read in any order, names in any letter case, blanks allowed around
    // '=', a quoted value unquoted and unescaped. Empty, with `reason` set,
    // when it names none, an empty one or two, or cannot be read.
    static QByteArray boundaryOf(const QByteArray& contentType, QString* reason = nullptr);

    void feed(const QByteArray& bytes);
    // The input ends once `stillToFeed` more bytes are fed. False, with the
    // parse failed, when those and the bytes buffered cannot complete the
    // answer: fewer than the current part still owes, or none left and no
    // closing delimiter read.
    bool endInput(qint64 stillToFeed = 0);

    // Parses what was fed up to the next event.
    Event next();
    // At most maxSize bytes of the current range; 0 outside a body.
    qint64 readBody(char* data, qint64 maxSize);
    // Bytes of the current range not read yet, queued or to come; 0 outside
    // a body, and while part bytes that no range wants come first.
    qint64 partBodyLeft() const;
    // Part bytes that no range wants, to come before the next range's or
    // the part's end: the caller feeds them, and the parser drops them.
    qint64 bodyToSkip() const;
    // The caller took `count` bytes of the current part's body straight from
    // the source instead of feeding them; nothing may be queued, and count
    // is at most partBodyLeft().
    void consumeBody(qint64 count);

    State state() const { return m_state; }
    // The index of the current part, -1 before the first.
    int part() const { return m_part; }
    // How many ranges, from the first, the parts so far hold.
    int heldRanges() const { return m_nextRange; }
    QString errorString() const { return m_error; }
    // Bytes fed and not parsed or read yet, a started line included.
    qint64 bufferedSize() const { return m_input.size() + m_line.size(); }
    // The same without the started line: a line waiting for its end is
    // kept apart, so that a caller bounding what it feeds still feeds.
    qint64 queuedSize() const { return m_input.size(); }
    // Body bytes still to come: the rest of the current part, or its whole
    // body once its headers named it. The ranges no part holds yet are owed
    // by no one: the answer may close before them.
    quint64 bodyBytesOwed() const;

private:
    // Every byte of the input was fed.
    bool allFed() const { return m_endKnown && m_stillToFeed == 0; }
    // A whole line, or the last one when the input ended without a line end.
    bool takeLine(QByteArray& line);
    void parseLine(const QByteArray& line);
    void startPart(const QByteArray& delimiter);
    void parseHeader(const QByteArray& line);
    void advanceInBody(qint64 count);
    // Drops the queued bytes that no range wants.
    void skipQueued();
    void fail(const QString& reason);
    Event truncate();

    QByteArray m_boundary;
    bvo::RangeList<quint64> m_ranges;
    QString m_source;
    ByteQueue m_input;
    QByteArray m_line; // the start of a line whose end has not come yet
    State m_state = State::Preamble;
    int m_part = -1;
    qint64 m_partSize = -1; // -1 until the part's Content-Range is read
    // The ranges the current part holds, and where its reading stands.
    std::optional<OnePartRanges> m_held;
    int m_nextRange = 0; // the first range that no part read so far holds
    bool m_endKnown = false;
    qint64 m_stillToFeed = 0;
    QString m_error;
};

} // namespace osmero
} // namespace bvo
