#pragma once

#include "net/MultipartByteRangesParser.h"
#include "net/OnePartRanges.h"

#include <vornik/RangeList.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace bvo {
namespace osmero {

// The body of a 206 answer to several ranges asked in one request, read
// forward once: a multipart/byteranges answer, parsed, or one part that
// holds some of the ranges from the first on (RFC 9110 lets a server answer
// so). Gives the bytes of the ranges in the order asked, read straight from
// the answer, and reads past the bytes between and after them that a
// server merging nearby ranges sends. Either may hold only the first of the
// ranges asked (heldRanges()); the owner asks for the others again. A
// malformed answer is refused with its reason; the owner then drops the
// body and fails the fetch.
class MultiRangeBody
{
public:
    // The answer's bytes not given to the body yet.
    class Input
    {
    public:
        virtual qint64 rawAvailable() const = 0;
        virtual qint64 readRaw(char* data, qint64 maxSize) = 0;

    protected:
        ~Input() = default;
    };

    // `source` names the answer in the reasons of refusals.
    MultiRangeBody(Input& input, const bvo::RangeList<quint64>& ranges, const QString& source);

    // Reads the answer's headers: a multipart type with its boundary, or one
    // part's Content-Range; refuses the answer, naming `url`, when neither
    // can be read.
    void readHeaders(const QByteArray& contentType, const QByteArray& contentRange, const QString& url);
    bool isOnePart() const { return m_onePart.has_value(); }
    // How many ranges, from the first, the answer holds: a one-part answer
    // from its headers on, a multipart one as far as it was parsed (all of
    // it once endInput() found its close).
    int heldRanges() const;

    // Bytes taken from the input and not read yet (a started line
    // included), and the same without a started line.
    qint64 bufferedSize() const { return m_parser ? m_parser->bufferedSize() : 0; }
    qint64 queuedSize() const { return m_parser ? m_parser->queuedSize() : 0; }

    // Parses a multipart answer up to a part body; false when none is ready
    // (more is to come, the answer ended or was refused). A one-part answer
    // is at its body throughout.
    bool advance();
    // Reads past the answer bytes that no range wants, as far as they came:
    // a one-part answer's around its ranges (refusing a part longer than it
    // said), a multipart answer's delimiters, part headers and bytes
    // between ranges (as advance() does).
    void skipUnwanted();
    // At most maxSize bytes of the current range; -1 when no range bytes
    // are ready or the answer was refused.
    qint64 read(char* data, qint64 maxSize);
    // The answer finished, its rest in the input: refuses it when that rest
    // cannot deliver what it owes, or a multipart answer is not closed.
    // What follows the last range's bytes is read past, so that a consumer
    // waiting for a range the answer does not hold finds it drained.
    void endInput();

    bool refused() const { return m_refused; }
    QString errorString() const { return m_error; }

private:
    // Feeds the parser at most `size` of the next input bytes: part headers
    // are short, and the body after them is better read straight. False
    // when none.
    bool feedParser(qint64 size);
    qint64 readPartBody(char* data, qint64 maxSize);
    qint64 readOnePartBody(char* data, qint64 maxSize);
    void refuse(const QString& reason);

    Input& m_input; // not owned: the reply that reads this body
    bvo::RangeList<quint64> m_ranges;
    QString m_source;
    // A multipart answer's parse, from its boundary on. It sees the part
    // headers; body bytes go from the input straight to the consumer.
    std::optional<MultipartByteRangesParser> m_parser;
    // A one-part answer's ranges and where its reading stands.
    std::optional<OnePartRanges> m_onePart;
    bool m_refused = false;
    QString m_error;
};

} // namespace osmero
} // namespace bvo
