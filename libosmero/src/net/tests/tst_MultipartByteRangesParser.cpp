/*
 * Drives a multipart/byteranges parser with answers built in memory and checks the body bytes,
 * part numbers and error texts it gives. Most tests are a table of rows whose answers go through
 * two drivers: one feeds the parser everything, the other takes range bytes straight from the
 * answer and only reports how many it took. Both use the same draining loop and return one
 * outcome, whose body field carries the error text after a failure. The remaining tests announce
 * how many bytes are still to come, read boundaries out of Content-Type values, or look at the
 * log.
 */
#include "net/MultipartByteRangesParser.h"

#include "LogCapture.h"

#include <QTest>

using bvo::osmero::MultipartByteRangesParser;
using Event = MultipartByteRangesParser::Event;
using Ranges = bvo::RangeList<quint64>;

// addColumn() and QFETCH pass each cell through the meta-type system, which needs this declaration
// for Ranges. The macro specializes a Qt template, so it has to stay outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(Ranges)

namespace {

// Only a label here: nothing is fetched from it. The parser gets it at construction and quotes it
// in its error texts, which the expected reasons repeat.
const QString kSource = QStringLiteral("http://127.0.0.1/pack");
// Both ends of a range are inclusive, so 0-9 is ten bytes and fits kFirst, as 20-29 fits kSecond.
// Bytes 10-19 are asked by no one; the merged-part rows fill that gap.
const Ranges kTwo{{0, 9}, {20, 29}};
const QByteArray kFirst = "0123456789";
const QByteArray kSecond = "abcdefghij";

// `headers` must bring its own line ends; the `eol` after it makes the blank line that closes the
// headers. The `eol` after the body is not part of the body. With range("0-9") and kFirst this
// gives "--XYZ", the header line, a blank line and ten bytes. Nothing compares the body with its
// range, so a row can make the two disagree.
QByteArray part(const QByteArray& headers, const QByteArray& body, const QByteArray& eol = "\r\n")
{
    return "--XYZ" + eol + headers + eol + body + eol;
}

// The line end is included, so results can be joined to other header lines. The total is fixed at
// 100; rows that need another total, or none, write the header out.
QByteArray range(const QByteArray& bytes, const QByteArray& eol = "\r\n")
{
    return "Content-Range: bytes " + bytes + "/100" + eol;
}

// The two parts of kTwo, well formed, then the closing delimiter.
QByteArray twoParts()
{
    return part(range("0-9"), kFirst) + part(range("20-29"), kSecond) + "--XYZ--\r\n";
}

// What a parse gave: the body bytes, the parts whose headers ended, the
// event it stopped at and the ranges the parts held.
struct Outcome
{
    // After Event::Error both drivers overwrite this with the parser's error string, so failing
    // rows compare their reason here and failure messages can print it.
    QByteArray body;
    // The values of parser.part() at each PartHeader event, counted from 0.
    QList<int> parts;
    Event last = Event::NeedMore;
    int held = 0;
};

// Runs the parser until it needs more or ends, reading bodies in small
// pieces so that reads cross nothing but what the parser allows.
void drain(MultipartByteRangesParser& parser, Outcome& outcome)
{
    for (;;) {
        outcome.last = parser.next();
        if (outcome.last == Event::PartHeader) {
            outcome.parts.append(parser.part());
        } else if (outcome.last == Event::BodyBytes) {
            // Smaller than the usual ten-byte body, so a body takes at least two reads and the
            // parser has to announce the rest with another BodyBytes event.
            char buffer[7];
            const qint64 n = parser.readBody(buffer, sizeof buffer);
            // A BodyBytes event promises at least one byte. Without this check, a parser that kept
            // announcing bytes but gave none would keep the loop running forever.
            QVERIFY(n > 0);
            outcome.body.append(buffer, int(n));
        } else {
            return;
        }
    }
}

// Feeds `answer` in the pieces that `cuts` marks, then its end.
Outcome parse(const Ranges& ranges, const QByteArray& answer, const QList<int>& cuts)
{
    // The boundary goes in without the two leading dashes that part() writes before it.
    MultipartByteRangesParser parser("XYZ", ranges, kSource);
    Outcome outcome;
    int from = 0;
    // Cuts are rising offsets from the start of the answer, not lengths. The answer's size is
    // added as the last one, so an empty list feeds everything at once, and {3} on ten bytes feeds
    // bytes 0-2, then 3-9.
    for (int cut : cuts + QList<int>{answer.size()}) {
        parser.feed(answer.mid(from, cut - from));
        from = cut;
        // Draining after each piece makes the parser stop and resume at every cut, instead of
        // seeing the joined bytes later.
        drain(parser, outcome);
        if (outcome.last == Event::Error)
            break;
    }
    // The end is announced even if the last drain already gave End, and the second drain must then
    // still give End. If it gave NeedMore, this is where a truncated answer turns into an error.
    if (outcome.last != Event::Error) {
        parser.endInput();
        drain(parser, outcome);
    }
    if (outcome.last == Event::Error)
        outcome.body = parser.errorString().toUtf8();
    outcome.held = parser.heldRanges();
    return outcome;
}

// Like parse(), but as a caller that reads part bodies itself, straight
// from the answer, whenever the parser holds none of their bytes: it feeds
// the parser only `portion` bytes at a time, and only outside the bytes of
// the ranges.
Outcome parseReadingBodiesDirectly(const Ranges& ranges, const QByteArray& answer, int portion)
{
    // Each round drains first, so by the time the answer is read directly the parser has handed
    // over all the body bytes it was fed.
    MultipartByteRangesParser parser("XYZ", ranges, kSource);
    Outcome outcome;
    int at = 0;
    for (;;) {
        drain(parser, outcome);
        if (outcome.last != Event::NeedMore)
            break;
        // partBodyLeft() has to count bytes of an asked range only. In a merged part the bytes
        // between two ranges must go through feed() below, or they would end up in outcome.body.
        if (at < answer.size() && parser.partBodyLeft() > 0) {
            // Stops at the end of the range, at seven bytes or at the end of the answer, whichever
            // comes first. A ten-byte body not yet fed at all is taken as 7, then 3.
            const int count = int(qMin<qint64>(parser.partBodyLeft(), qMin(7, answer.size() - at)));
            outcome.body += answer.mid(at, count);
            // These bytes never pass through feed(), so the parser must be told they are gone;
            // otherwise it would take the following line end and delimiter for body bytes.
            parser.consumeBody(count);
            at += count;
        } else if (at < answer.size()) {
            parser.feed(answer.mid(at, portion));
            // This may step past the end of the answer, as mid() shortens the last portion by
            // itself. That is why the tests above compare with < and not with !=.
            at += portion;
        } else {
            // Also reached when the answer stops inside a body: partBodyLeft() is still above zero
            // then, but no byte is left to take.
            parser.endInput();
            drain(parser, outcome);
            break;
        }
    }
    if (outcome.last == Event::Error)
        outcome.body = parser.errorString().toUtf8();
    outcome.held = parser.heldRanges();
    return outcome;
}

// The whole answer at once, cut in two at every byte, and byte by byte
// (cutting at every byte only for short answers: that costs the square).
QList<QList<int>> splits(const QByteArray& answer)
{
    // The one empty list in it means no cut: the whole answer in one piece.
    QList<QList<int>> result{{}};
    QList<int> everyByte;
    for (int i = 1; i < answer.size(); ++i) {
        everyByte.append(i);
        // The 113 bytes of twoParts() give 112 answers cut in two, besides the whole one and the
        // one fed byte by byte. An answer of 2048 bytes or more gets only those last two.
        if (answer.size() < 2048)
            result.append({i});
    }
    result.append(everyByte);
    return result;
}

} // namespace

// Qt Test pairs slots by name: it runs name_data() once to fill the table, then name() for each
// row. Slots that share a table do so by calling the other's _data function, so a new row there
// runs under both drivers.
class tst_MultipartByteRangesParser : public QObject
{
    Q_OBJECT

private slots:
    // Sound answers give the bodies back to back, however they are cut.
    void wellFormed_data()
    {
        // Each row must stream its cells in the order and with the exact types of these columns,
        // and QFETCH finds them by these names.
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("bodies");
        QTest::addColumn<int>("held"); // ranges, from the first, the answer holds, each in a part
        const QByteArray both = kFirst + kSecond;
        const QByteArray typed = "Content-Type: application/octet-stream\r\n";

        QTest::newRow("two parts") << kTwo << twoParts() << both << 2;
        QTest::newRow("line end before the first delimiter, as nginx sends")
            << kTwo << "\r\n" + twoParts() << both << 2;
        // The blank after the dashes keeps "-- XYZ" from being a delimiter. Neither the text
        // before the first delimiter nor that after the closing one may reach the bodies.
        QTest::newRow("preamble and epilogue")
            << kTwo << "a preamble\r\n-- XYZ is no delimiter\r\n" + twoParts() + "an epilogue\r\nof two lines" << both
            << 2;
        QTest::newRow("LF line ends")
            << kTwo
            << part(range("0-9", "\n"), kFirst, "\n") + part(range("20-29", "\n"), kSecond, "\n") + "--XYZ--\n"
            << both << 2;
        QTest::newRow("closing delimiter without line end")
            << kTwo << part(range("0-9"), kFirst) + part(range("20-29"), kSecond) + "--XYZ--" << both << 2;
        // Both the header names and the unit "bytes" vary in case here.
        QTest::newRow("headers in any letter case")
            << kTwo
            << part("CONTENT-TYPE: x\r\ncontent-range: BYTES 0-9/100\r\n", kFirst)
                   + part("Content-type: x\r\nCONTENT-RANGE: bytes 20-29/100\r\n", kSecond) + "--XYZ--\r\n"
            << both << 2;
        QTest::newRow("other headers, folded ones too")
            << kTwo
            << part(typed + "X-Note: one\r\n  folded\r\n\tand again\r\n" + range("0-9"), kFirst)
                   + part(range("20-29") + "X-Other: two\r\n", kSecond) + "--XYZ--\r\n"
            << both << 2;
        // Both bodies are exactly ten bytes: the first is 2 + 5 + 2 + 1, the second 7 + 2 + 1.
        // Only counting by Content-Range gets them right; searching for the next delimiter would
        // end them early.
        QTest::newRow("bodies that look like delimiters and line ends")
            << kTwo << part(range("0-9"), "\r\n--XYZ\r\n\n") + part(range("20-29"), "--XYZ--\r\n\n") + "--XYZ--\r\n"
            << QByteArray("\r\n--XYZ\r\n\n--XYZ--\r\n\n") << 2;
        QTest::newRow("ranges out of file order, answered in the order asked")
            << Ranges{{20, 29}, {0, 9}, {50, 50}}
            << part(range("20-29"), kSecond) + part(range("0-9"), kFirst) + part(range("50-50"), "!") + "--XYZ--\r\n"
            << kSecond + kFirst + "!" << 3;
        // These offsets do not fit in 32 bits, whose largest value is 4294967295. The header is
        // written out because range() would give a total of 100, below the last byte.
        QTest::newRow("a range beyond 4 GiB")
            << Ranges{{0, 9}, {5000000000ull, 5000000001ull}}
            << part(range("0-9"), kFirst) + part("Content-Range: bytes 5000000000-5000000001/6000000000\r\n", "ok")
                   + "--XYZ--\r\n"
            << kFirst + "ok" << 2;
        // A server may answer only the first ranges asked and close
        // (lighttpd answers ten): the parse ends, and says how many came.
        const QByteArray close = "--XYZ--\r\n";
        QTest::newRow("closed after one part of two") << kTwo << part(range("0-9"), kFirst) + close << kFirst << 1;
        QTest::newRow("closed after two parts of three")
            << Ranges{{0, 9}, {20, 29}, {40, 49}}
            << part(range("0-9"), kFirst) + part(range("20-29"), kSecond) + close << kFirst + kSecond << 2;
        // Bytes 0-25 are 10 + 10 + 6. The six letters are only the start of 20-29, so that range
        // does not count as held and its bytes are dropped along with the gap.
        QTest::newRow("closed after a merged part that holds the first range and part of the next")
            << kTwo << part(range("0-25"), kFirst + QByteArray(10, '-') + "abcdef") + close << kFirst << 1;
    }

    void wellFormed()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, bodies);
        QFETCH(int, held);
        // In these rows each held range has a part of its own, so the part numbers must be 0 up to
        // held - 1, in order.
        QList<int> expectedParts;
        for (int i = 0; i < held; ++i)
            expectedParts.append(i);
        for (const QList<int>& cuts : splits(answer)) {
            const Outcome outcome = parse(ranges, answer, cuts);
            // Names the first cut and the number of pieces. For the 113 bytes of twoParts(), the
            // uncut run reads "cut at 113 of 1 pieces" and the byte by byte run "cut at 1 of 113
            // pieces".
            const QByteArray where = "cut at " + QByteArray::number(cuts.value(0, answer.size())) + " of "
                                     + QByteArray::number(cuts.size() + 1) + " pieces";
            QVERIFY2(outcome.last == Event::End, (where + ": " + outcome.body).constData());
            QVERIFY2(outcome.body == bodies, where.constData());
            QVERIFY2(outcome.parts == expectedParts, where.constData());
            QVERIFY2(outcome.held == held, where.constData());
        }
    }

    // A caller reading the bodies itself gets the same bodies.
    void wellFormedReadingBodiesDirectly_data() { wellFormed_data(); }
    void wellFormedReadingBodiesDirectly()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, bodies);
        QFETCH(int, held);
        // One byte at a time, the parser is fed no byte of a range and the caller takes them all.
        // Five can run over the blank line into a body, so both sides read some of it. At 256 a
        // short answer goes in whole and readBody() gives everything.
        for (int portion : {1, 5, 256}) {
            const Outcome outcome = parseReadingBodiesDirectly(ranges, answer, portion);
            const QByteArray where = "fed " + QByteArray::number(portion) + " bytes at a time";
            QVERIFY2(outcome.last == Event::End, (where + ": " + outcome.body).constData());
            QVERIFY2(outcome.body == bodies, where.constData());
            QCOMPARE(outcome.parts.size(), held);
            QCOMPARE(outcome.held, held);
        }
    }

    // Each hostile answer fails with its own reason, however it is cut.
    void hostile_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        // Reasons about the answer as a whole start with this; a Content-Range that cannot be read
        // is reported by quoting the header instead.
        const QString prefix = "Multi range answer of " + kSource;
        const QByteArray second = part(range("20-29"), kSecond);
        const QByteArray close = "--XYZ--\r\n";

        // The body has nine bytes, as its header says, so the mismatch with the range asked is the
        // only thing wrong.
        QTest::newRow("part for a range not asked")
            << part(range("0-8"), "012345678") + second + close << prefix + " sends bytes 0-8 for the range 0-9 asked";
        QTest::newRow("parts out of order")
            << second + part(range("0-9"), kFirst) + close << prefix + " sends bytes 20-29 for the range 0-9 asked";
        QTest::newRow("unreadable Content-Range")
            << part(range("x-9"), kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: bytes x-9/100 - it is not \"bytes first-last/length\"";
        QTest::newRow("reversed Content-Range")
            << part(range("9-0"), kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: bytes 9-0/100 - its last byte, 0, comes before its "
               "first, 9";
        QTest::newRow("Content-Range without total")
            << part("Content-Range: bytes 0-9/*\r\n", kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: bytes 0-9/* - its complete length is not given";
        QTest::newRow("complete length below the last byte")
            << part("Content-Range: bytes 0-9/5\r\n", kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: bytes 0-9/5 - its complete length, 5, is not above "
               "its last byte, 9";
        // The limit case: a last byte of 9 needs a length of at least 10, so a check that only
        // refused lengths below the last byte would let this through.
        QTest::newRow("complete length equal to the last byte")
            << part("Content-Range: bytes 0-9/9\r\n", kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: bytes 0-9/9 - its complete length, 9, is not above "
               "its last byte, 9";
        // The last byte is 2 to the power 64, one more than a quint64 can hold, so it must be
        // refused and not wrap round to 0.
        QTest::newRow("Content-Range beyond 64 bits")
            << part(range("0-18446744073709551616"), kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: bytes 0-18446744073709551616/100 - it is not \"bytes first-last/length\"";
        // Folding is accepted in other headers, but here the value stands on the continuation
        // line, and the expected reason quotes an empty value.
        QTest::newRow("folded Content-Range")
            << part("Content-Range:\r\n bytes 0-9/100\r\n", kFirst) + second + close
            << "Http protocol not fully implemented Content-Range: - it is not \"bytes first-last/length\"";
        // The NUL and a second Content-Range are passed as the line end, so both ranges stand on
        // one line. The NUL is built with a count because a plain string literal would end at it.
        QTest::newRow("NUL byte in a part header")
            << part(range("0-9", QByteArray(1, '\0') + range("50-59")), kFirst) + second + close
            << prefix + " has a part header holding a NUL byte";
        QTest::newRow("part without Content-Range")
            << part("Content-Type: x\r\n", kFirst) + second + close << prefix + " has a part without Content-Range";
        // No blank line closes the headers, so the next delimiter turns up where a header line or
        // the blank line is due.
        QTest::newRow("part without body")
            << "--XYZ\r\n" + range("0-9") + second + close << prefix + " has a part without body";
        // (One byte short, its CR would pass as the last body byte: the
        // consumer's checksums catch that.)
        QTest::newRow("part shorter than its Content-Range")
            << part(range("0-9"), "01234567") + second + close
            << prefix + " has a part 0 whose size differs from its Content-Range";
        // After the ten bytes announced, "X" stands where the line end before the next delimiter
        // must be.
        QTest::newRow("part longer than its Content-Range")
            << part(range("0-9"), kFirst + "X") + second + close
            << prefix + " has a part 0 whose size differs from its Content-Range";
        QTest::newRow("two line ends after a body")
            << part(range("0-9"), kFirst) + "\r\n" + second + close
            << prefix + " has a part 0 whose size differs from its Content-Range";
        QTest::newRow("last part longer than its Content-Range")
            << part(range("0-9"), kFirst) + part(range("20-29"), kSecond + "X") + close
            << prefix + " has a part 1 whose size differs from its Content-Range";
        QTest::newRow("more parts than ranges")
            << part(range("0-9"), kFirst) + second + part(range("40-49"), kFirst) + close
            << prefix + " has more parts than the 2 ranges asked";
        // An answer may close before all ranges are held, but not before the first.
        QTest::newRow("closing delimiter only") << close << prefix + " holds none of the 2 ranges asked";
        QTest::newRow("no closing delimiter") << part(range("0-9"), kFirst) + second
                                              << prefix + " ended before its last part";
        QTest::newRow("ends inside a body") << part(range("0-9"), kFirst) + part(range("20-29"), "abc")
                                            << prefix + " ended before its last part";
        QTest::newRow("ends after the part headers") << "--XYZ\r\n" + range("0-9") + "\r\n"
                                                     << prefix + " ended before its last part";
        // The unfinished line is still read as a header when the input ends, so the reason is the
        // unreadable value, not the early end.
        QTest::newRow("ends inside a part header")
            << part(range("0-9"), kFirst) + "--XYZ\r\nContent-Range: bytes 20-2"
            << "Http protocol not fully implemented Content-Range: bytes 20-2 - it is not \"bytes first-last/length\"";
        QTest::newRow("empty") << QByteArray() << prefix + " ended before its last part";
        // No line matches the boundary given to the parser, so the whole answer passes as preamble
        // until the input ends.
        QTest::newRow("another boundary") << twoParts().replace("XYZ", "ABC")
                                          << prefix + " ended before its last part";
        // The reason must be the endless line, not the early end, so the parser has to give up on
        // the line by its length.
        QTest::newRow("header line that never ends")
            << "--XYZ\r\nX-Long: " + QByteArray(70000, 'a') << prefix + " has a part header line that never ends";
    }

    void hostile()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        for (const QList<int>& cuts : splits(answer)) {
            const Outcome outcome = parse(kTwo, answer, cuts);
            const QByteArray where = "cut at " + QByteArray::number(cuts.value(0, answer.size())) + " of "
                                     + QByteArray::number(cuts.size() + 1) + " pieces";
            QVERIFY2(outcome.last == Event::Error, where.constData());
            // The reason must be the same for every cut, so it may not depend on how much the
            // parser had been fed when it noticed.
            QCOMPARE(QString::fromUtf8(outcome.body), reason);
        }
    }

    // ... and however its bodies are read.
    void hostileReadingBodiesDirectly_data() { hostile_data(); }
    void hostileReadingBodiesDirectly()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        for (int portion : {1, 5, 256}) {
            const Outcome outcome = parseReadingBodiesDirectly(kTwo, answer, portion);
            QVERIFY2(outcome.last == Event::Error, QByteArray::number(portion).constData());
            QCOMPARE(QString::fromUtf8(outcome.body), reason);
        }
    }

    // Told how much is still to come, the parser fails at once when that
    // cannot complete the part it is in, or cannot close the answer, instead
    // of waiting for bytes that will never come. The ranges no part holds
    // yet are owed by no one: the answer may close before them.
    void endKnownEarly_data()
    {
        QTest::addColumn<QByteArray>("fed");
        // Only announced to endInput(); no such bytes are fed afterwards.
        QTest::addColumn<qint64>("stillToFeed");
        QTest::addColumn<bool>("canComplete");
        const QByteArray headers = "--XYZ\r\n" + range("0-9") + "\r\n";
        QTest::newRow("nothing fed, nothing to come") << QByteArray() << qint64(0) << false;
        // No part has started, so nothing is owed yet: nine bytes pass although the two ranges
        // together have twenty.
        QTest::newRow("nothing fed, less to come than the ranges") << QByteArray() << qint64(9) << true;
        // The open part owes its ten bytes, so nine to come fail and ten, in the next row, pass.
        // The line end and closing delimiter that must follow are not counted in.
        QTest::newRow("first headers fed, less to come than its body") << headers << qint64(9) << false;
        QTest::newRow("first headers fed, its body to come") << headers << qint64(10) << true;
        QTest::newRow("all but the closing delimiter, nothing to come")
            << part(range("0-9"), kFirst) + part(range("20-29"), kSecond) << qint64(0) << false;
        // Nine is the length of the closing delimiter with its line end.
        QTest::newRow("all but the closing delimiter, that to come")
            << part(range("0-9"), kFirst) + part(range("20-29"), kSecond) << qint64(9) << true;
        QTest::newRow("closed, nothing to come") << twoParts() << qint64(0) << true;
    }

    void endKnownEarly()
    {
        QFETCH(QByteArray, fed);
        QFETCH(qint64, stillToFeed);
        QFETCH(bool, canComplete);
        MultipartByteRangesParser parser("XYZ", kTwo, kSource);
        parser.feed(fed);
        Outcome outcome;
        // The parser must have read the part's headers before endInput() can compare what the part
        // owes with what is to come.
        drain(parser, outcome);
        QCOMPARE(parser.endInput(stillToFeed), canComplete);
        if (!canComplete) {
            // The failure must be there at once, with nothing more fed.
            QCOMPARE(parser.next(), Event::Error);
            QCOMPARE(parser.errorString(), "Multi range answer of " + kSource + " ended before its last part");
        }
    }

    // Told the end first, the parser fails at a part's headers when less is
    // left than the part announces.
    void partOwingMoreThanIsLeft_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("the first part") << "--XYZ\r\n" + range("0-9") + "\r\n01234";
        QTest::newRow("a later part") << part(range("0-9"), kFirst) + "--XYZ\r\n" + range("20-29") + "\r\nabc";
    }

    void partOwingMoreThanIsLeft()
    {
        QFETCH(QByteArray, rest);
        MultipartByteRangesParser parser("XYZ", kTwo, kSource);
        // Passes because no part is known yet. The announced size must be remembered: the first
        // row then has five bytes left for a body of ten, the second three.
        QVERIFY(parser.endInput(rest.size()));
        parser.feed(rest);
        Outcome outcome;
        // endInput() is not called again, so the error can only come from the count given before
        // feeding.
        drain(parser, outcome);
        QCOMPARE(outcome.last, Event::Error);
        QCOMPARE(parser.errorString(), "Multi range answer of " + kSource + " ended before its last part");
    }

    // Content-Type values, the boundary read, and the reason when none is.
    void boundaryOf_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("boundary");
        QTest::addColumn<QString>("reason");
        // Rows with a boundary expect an empty reason, so boundaryOf() must leave `why` empty when
        // it succeeds.
        const auto row = [](const char* name, const QByteArray& contentType, const QByteArray& boundary) {
            QTest::newRow(name) << contentType << boundary << QString();
        };
        // Refused rows expect an empty boundary. Both arguments go into one arg() call, so a
        // percent sign in the content type would not be taken for a place marker.
        const auto refused = [](const char* name, const QByteArray& contentType, const char* why) {
            QTest::newRow(name) << contentType << QByteArray()
                                << QStringLiteral("Content-Type \"%1\" %2")
                                       .arg(QString::fromLatin1(contentType), QLatin1String(why));
        };
        row("plain", "multipart/byteranges; boundary=00000000001", "00000000001");
        row("quoted", "multipart/byteranges; boundary=\"Q-1\"", "Q-1");
        row("no space", "multipart/byteranges;boundary=abc", "abc");
        row("tab before the parameter", "multipart/byteranges;\tboundary=abc", "abc");
        row("another parameter first", "multipart/byteranges; charset=x; boundary=abc", "abc");
        row("another parameter after", "multipart/byteranges; boundary=abc; charset=x", "abc");
        // Parameter names must be compared whole: a search for "boundary=" would find the end of
        // "xboundary=" first and read "no".
        row("a name that holds boundary first", "multipart/byteranges; xboundary=no; boundary=abc", "abc");
        row("name in capitals", "multipart/byteranges; BOUNDARY=abc", "abc");
        row("type and name in mixed case", "Multipart/ByteRanges; Boundary=\"XYZ\"", "XYZ");
        row("'=' inside quotes", "multipart/byteranges; boundary=\"a=b\"", "a=b");
        row("';' inside quotes", "multipart/byteranges; boundary=\"a;b\"; charset=x", "a;b");
        // Without the C++ escapes the quoted text is a\"b\\c, which must be read as a"b\c.
        row("escaped quote and backslash", "multipart/byteranges; boundary=\"a\\\"b\\\\c\"", "a\"b\\c");
        row("escaped ordinary character", "multipart/byteranges; boundary=\"a\\=b\"", "a=b");
        row("blank inside quotes", "multipart/byteranges; boundary=\"a b\"", "a b");
        row("blanks around '='", "multipart/byteranges; boundary = abc", "abc");
        row("blanks around '=' and quotes", "multipart/byteranges; boundary =\t\"abc\" ; charset=x", "abc");
        // Only the first '=' separates name from value.
        row("'=' in an unquoted value", "multipart/byteranges; boundary=a=b", "a=b");
        // Empty parameters are skipped, unlike a name without '=', which is refused further down.
        row("empty parameters", "multipart/byteranges;; boundary=abc;", "abc");
        refused("no parameter", "multipart/byteranges", "names no boundary");
        refused("not a multipart type", "application/octet-stream", "names no boundary");
        refused("only another parameter", "multipart/byteranges; charset=x", "names no boundary");
        refused("empty boundary", "multipart/byteranges; boundary=", "names an empty boundary");
        refused("empty boundary, then another", "multipart/byteranges; boundary= ; charset=x",
                "names an empty boundary");
        refused("empty quoted boundary", "multipart/byteranges; boundary=\"\"", "names an empty boundary");
        // Names are compared in any letter case, so these two count as the same parameter given
        // twice.
        refused("two boundaries", "multipart/byteranges; boundary=a; Boundary=b", "names two boundaries");
        // The one quote opens the string and must not also be taken for its end.
        refused("lone quote", "multipart/byteranges; boundary=\"", "has a quoted string without its closing quote");
        refused("quote never closed", "multipart/byteranges; boundary=\"abc; charset=x",
                "has a quoted string without its closing quote");
        // The value ends in a backslash and a quote. That quote belongs to the text, so nothing
        // closes the string.
        refused("closing quote escaped", "multipart/byteranges; boundary=\"abc\\\"",
                "has a quoted string without its closing quote");
        refused("text after the quotes", "multipart/byteranges; boundary=\"a\"b", "has text after a quoted string");
        refused("parameter without '='", "multipart/byteranges; boundary; x=y", "has a parameter without '='");
        refused("parameter without a name", "multipart/byteranges; =abc", "has a parameter without a name");
    }

    void boundaryOf()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, boundary);
        QFETCH(QString, reason);
        QString why;
        QCOMPARE(MultipartByteRangesParser::boundaryOf(contentType, &why), boundary);
        QCOMPARE(why, reason);
    }

    // A server may merge nearby ranges into one part, and send bytes around
    // them (lighttpd does): a part that holds the next range asked gives it
    // and every later one it holds in the order asked, and nothing else.
    void coalescedParts_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("bodies"); // or the reason of the failure
        QTest::addColumn<int>("parts");         // -1: the answer fails
        const QString prefix = "Multi range answer of " + kSource;
        const QByteArray close = "--XYZ--\r\n";
        // Stands for bytes 10-19, between the ranges of kTwo. Dashes also begin a delimiter, and
        // must be skipped by count all the same.
        const QByteArray gap(10, '-');
        const auto failure = [](const char* name, const Ranges& ranges, const QByteArray& answer,
                                const QString& reason) {
            QTest::newRow(name) << ranges << answer << reason.toUtf8() << -1;
        };

        // One part of 30 bytes holds both ranges: the 20 asked come out, the 10 between them do
        // not, and PartHeader comes once.
        QTest::newRow("two ranges in one part, with the bytes between")
            << kTwo << part(range("0-29"), kFirst + gap + kSecond) + close << kFirst + kSecond << 1;
        // The first part has 13 bytes, with "xyz" as 10-12. The second has 15: "uvw" is 17-19,
        // kSecond is 20-29 and "ab" is 30-31.
        QTest::newRow("a part with bytes before and after its range")
            << kTwo << part(range("0-12"), kFirst + "xyz") + part(range("17-31"), "uvw" + kSecond + "ab") + close
            << kFirst + kSecond << 2;
        // Four ranges in three parts, the first two merged, as lighttpd
        // answered "19316344-19316350" with "bytes 19316344-19316455".
        QTest::newRow("four ranges in three parts")
            << Ranges{{100, 106}, {200, 211}, {300, 305}, {400, 409}}
            << part("Content-Range: bytes 100-211/1000\r\n",
                    "ABCDEFG" + QByteArray(93, '.') + "HIJKLMNOPQRS")
                   + part("Content-Range: bytes 300-305/1000\r\n", "TUVWXY")
                   + part("Content-Range: bytes 400-409/1000\r\n", "0123456789") + close
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXY0123456789") << 3;
        // The start of the second range in the first part is dropped, and the range comes whole
        // from the next part, so none of its bytes appear twice.
        QTest::newRow("a part that holds the next range and part of the one after")
            << kTwo << part(range("0-25"), kFirst + gap + "abcdef") + part(range("20-29"), kSecond) + close
            << kFirst + kSecond << 2;
        // Once 20-29 has been given, 0-9 lies behind it in the same part, so it must come from a
        // part of its own.
        QTest::newRow("ranges out of file order: a part holds them only in the order asked")
            << Ranges{{20, 29}, {0, 9}}
            << part(range("0-29"), kFirst + gap + kSecond) + part(range("0-9"), kFirst) + close
            << kSecond + kFirst << 2;

        // The part holds all of 20-29, but the next range due is 0-9, and a later range does not
        // make up for it.
        failure("a part that holds only part of the next range", kTwo,
                part(range("5-29"), "56789" + gap + kSecond) + close,
                prefix + " sends bytes 5-29 for the range 0-9 asked");
        failure("a part between the ranges", kTwo, part(range("10-19"), gap) + close,
                prefix + " sends bytes 10-19 for the range 0-9 asked");
        // The second part is already one too many, as the first used up both ranges: the limit is
        // the ranges still open, not the number of parts.
        failure("a merged part, then one for a range it held", kTwo,
                part(range("0-29"), kFirst + gap + kSecond) + part(range("20-29"), kSecond) + close,
                prefix + " has more parts than the 2 ranges asked");
        failure("two Content-Range in a part", kTwo,
                part(range("0-9") + range("20-29"), kFirst) + part(range("20-29"), kSecond) + close,
                prefix + " has a part with two Content-Range");
        failure("a merged part longer than its Content-Range", kTwo,
                part(range("0-29"), kFirst + gap + kSecond + "X") + close,
                prefix + " has a part 0 whose size differs from its Content-Range");
        // Twelve of the 30 bytes arrive. The first range is complete, yet the parse fails because
        // the part itself is not.
        failure("a merged part that ends in the bytes between", kTwo, "--XYZ\r\n" + range("0-29") + "\r\n" + kFirst + "--",
                prefix + " ended before its last part");
    }

    void coalescedParts()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, bodies);
        QFETCH(int, parts);
        // The sign of `parts` picks the outcome expected; `bodies` then holds either the bytes or
        // the reason, and both are compared through outcome.body.
        const Event expected = parts < 0 ? Event::Error : Event::End;
        for (const QList<int>& cuts : splits(answer)) {
            const Outcome outcome = parse(ranges, answer, cuts);
            const QByteArray where = "cut at " + QByteArray::number(cuts.value(0, answer.size())) + " of "
                                     + QByteArray::number(cuts.size() + 1) + " pieces";
            QVERIFY2(outcome.last == expected, (where + ": " + outcome.body).constData());
            QVERIFY2(outcome.body == bodies, (where + ": " + outcome.body).constData());
            // Failing rows give no number of parts, so there is none to compare.
            if (parts >= 0)
                QVERIFY2(outcome.parts.size() == parts, where.constData());
        }
        for (int portion : {1, 5, 256}) {
            const Outcome outcome = parseReadingBodiesDirectly(ranges, answer, portion);
            const QByteArray where = "fed " + QByteArray::number(portion) + " bytes at a time";
            QVERIFY2(outcome.last == expected, (where + ": " + outcome.body).constData());
            QVERIFY2(outcome.body == bodies, (where + ": " + outcome.body).constData());
        }
    }

    // Told the end early, a merged part owes its whole size.
    void coalescedPartOwesItsSize()
    {
        MultipartByteRangesParser parser("XYZ", kTwo, kSource);
        parser.feed("--XYZ\r\n" + range("0-29") + "\r\n");
        Outcome outcome;
        drain(parser, outcome);
        // Counts the gap too, 10 + 10 + 10, as all of it must arrive before the part can end. One
        // byte fewer to come is therefore already a failure.
        QCOMPARE(parser.bodyBytesOwed(), quint64(30));
        QVERIFY(!parser.endInput(29));
    }

    void logsEveryLineAndPart()
    {
        // Must exist before the parse starts, so that it sees the lines the parse logs.
        LogCapture log;
        const Outcome outcome = parse(kTwo, twoParts(), {});
        QCOMPARE(outcome.last, Event::End);
        QVERIFY(log.contains("[HTTP HEADER] Content-Range: bytes 20-29/100", 0));
        QVERIFY(log.contains("Starting segment 1", 1));
        // twoParts() has three delimiters, and counted from zero the closing one is number 2.
        QVERIFY2(log.contains("Starting segment 2", 1), "the closing delimiter counts");
    }
};

// Supplies a main() that runs the slots with no GUI application. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file, and it must follow the class.
QTEST_GUILESS_MAIN(tst_MultipartByteRangesParser)
#include "tst_MultipartByteRangesParser.moc"
