// The multipart/byteranges answer of a multi-range request, fed to its
// parser as the reply feeds it: the first input byte sets the size of the
// pieces the body arrives in, the first line is the Content-Type header, the
// rest the body. Body bytes are read in small pieces as they become ready;
// a parse that ends well must have held at least the first range asked and
// given exactly the bytes of the ranges it held: the first ones asked, in
// order, since an answer may close before the last ones.
#include "FuzzSupport.h"

#include "net/MultipartByteRangesParser.h"

#include <cstdlib>

using bvo::osmero::MultipartByteRangesParser;
using Event = MultipartByteRangesParser::Event;

namespace {

// Parses what was fed, counting the body bytes; the event it stops at.
Event drain(MultipartByteRangesParser& parser, qint64& bodyBytes)
{
    for (;;) {
        const Event event = parser.next();
        if (event == Event::BodyBytes) {
            char buffer[7];
            const qint64 count = parser.readBody(buffer, sizeof buffer);
            if (count <= 0)
                abort(); // a body said ready must give bytes
            bodyBytes += count;
        } else if (event != Event::PartHeader) {
            return event;
        }
    }
}

} // namespace

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int piece = 1 + data[0];
    const QByteArray rest = fuzzBytes(data + 1, size - 1);
    const int lineEnd = rest.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? rest : rest.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : rest.mid(lineEnd + 1);

    const QByteArray boundary = MultipartByteRangesParser::boundaryOf(contentType);
    if (boundary.isEmpty())
        return 0;
    bvo::RangeList<quint64> ranges;
    ranges << bvo::Range<quint64>(0, 9) << bvo::Range<quint64>(20, 29) << bvo::Range<quint64>(40, 44);
    MultipartByteRangesParser parser(boundary, ranges, QStringLiteral("http://127.0.0.1/pack"));
    qint64 bodyBytes = 0;
    Event event = Event::NeedMore;
    for (int at = 0; at < body.size() && event == Event::NeedMore; at += piece) {
        parser.feed(body.mid(at, piece));
        event = drain(parser, bodyBytes);
    }
    if (event == Event::NeedMore && parser.endInput())
        event = drain(parser, bodyBytes);
    if (event == Event::End) {
        const int held = parser.heldRanges();
        if (held < 1 || held > ranges.size())
            abort();
        qint64 heldBytes = 0;
        for (int i = 0; i < held; ++i)
            heldBytes += qint64(ranges.at(i).size());
        if (bodyBytes != heldBytes)
            abort();
    }
    return 0;
}
