/*
 * Exercises the stream on byte arrays and on a buffer device: byte order and version, strings
 * behind a 16-bit length, and the guard for element counts. Written bytes are compared with
 * literal ones, so the format itself is pinned and not just the round trip. The failure tests look
 * at the stream's status besides the returned value, because a QDataStream keeps its first error
 * until it is reset.
 */
#include <vornik/DataStream.h>

#include <QBuffer>
#include <QtTest>

#include <limits>

using bvo::DataStream;

class tst_DataStream : public QObject
{
    Q_OBJECT

private slots:
    void isBigEndianWithPinnedVersion()
    {
        QByteArray bytes;
        DataStream out(&bytes, QIODevice::WriteOnly);
        out << quint32(0x01020304);
        QCOMPARE(bytes, QByteArray::fromHex("01020304"));
        QCOMPARE(out.version(), int(QDataStream::Qt_5_15));
        QCOMPARE(DataStream(bytes).byteOrder(), QDataStream::BigEndian);
    }

    void shortStringRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty") << QString() << QByteArray::fromHex("0000");
        // The literal is split after \x0a because a hex escape swallows every hex digit that
        // follows, here the "da" of "data". The size 12 is 2 length bytes plus 10 characters;
        // without it the leading NUL would end the array.
        QTest::newRow("ascii") << QStringLiteral("data/a.bin") << QByteArray("\x00\x0a" "data/a.bin", 12);
        // The length counts UTF-8 bytes, not characters: these 11 characters take 17 bytes, which
        // is 0x0011.
        QTest::newRow("non-ascii") << QStringLiteral("d\u00e9j\u00e0/\u65e5\u672c.txt")
                                   << QByteArray::fromHex("0011") + QStringLiteral("d\u00e9j\u00e0/\u65e5\u672c.txt").toUtf8();
        QTest::newRow("inner NUL") << QString::fromUtf8("a\0b", 3) << QByteArray("\x00\x03" "a\0b", 5);
        // 65535 is the largest length that 16 bits can hold.
        QTest::newRow("longest") << QString(65535, QLatin1Char('x'))
                                 << QByteArray::fromHex("ffff") + QByteArray(65535, 'x');
    }

    void shortStringRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QByteArray bytes;
        DataStream out(&bytes, QIODevice::WriteOnly);
        QVERIFY(out.write16BytesSizedUTF8String(text));
        QCOMPARE(bytes, expected);

        DataStream in(bytes);
        QCOMPARE(in.read16BytesSizedUTF8String(), text);
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
    }

    void tooLongStringIsRefused()
    {
        // 32768 two-byte characters need 65536 UTF-8 bytes: one too many.
        const QString text(32768, QChar(0x00e9));
        QByteArray bytes;
        DataStream out(&bytes, QIODevice::WriteOnly);
        // One byte goes out first, so that the last check can show that a refused string adds
        // neither its length nor a part of its text.
        out << qint8(7);
        QVERIFY2(!out.write16BytesSizedUTF8String(text), "a cut string would corrupt the file");
        QCOMPARE(out.status(), QDataStream::WriteFailed);
        QCOMPARE(bytes, QByteArray::fromHex("07"));
    }

    void truncatedStringFails_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("half a length") << QByteArray::fromHex("00");
        // The length announces 5 bytes and 3 follow.
        QTest::newRow("missing text bytes") << QByteArray::fromHex("0005") + QByteArray("abc");
        QTest::newRow("the longest length over two bytes") << QByteArray::fromHex("ffff") + QByteArray("ab");
    }

    void truncatedStringFails()
    {
        QFETCH(QByteArray, bytes);
        DataStream in(bytes);
        QCOMPARE(in.read16BytesSizedUTF8String(), QString());
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
        // Nothing more is read once the stream failed.
        QCOMPARE(in.read16BytesSizedUTF8String(), QString());
    }

    // Counts read from untrusted data pass the guard only when the rest of
    // the data can hold that many elements of their smallest size.
    void elementCountGuard_data()
    {
        QTest::addColumn<int>("bytesLeft");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("minElementSize");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no element, nothing left") << 0 << qint64(0) << qint64(4) << true;
        // 3 * 4 = 12 bytes fit exactly; with 11 bytes left, two rows below, the same count is
        // refused.
        QTest::newRow("exactly what is left") << 12 << qint64(3) << qint64(4) << true;
        QTest::newRow("fewer than what is left") << 13 << qint64(3) << qint64(4) << true;
        QTest::newRow("one element too many") << 11 << qint64(3) << qint64(4) << false;
        QTest::newRow("one element, nothing left") << 0 << qint64(1) << qint64(1) << false;
        QTest::newRow("negative") << 100 << qint64(-1) << qint64(1) << false;
        QTest::newRow("largest qint32") << 100 << qint64(0x7FFFFFFF) << qint64(1) << false;
        QTest::newRow("largest quint32") << 100 << qint64(0xFFFFFFFFu) << qint64(4) << false;
        // Wrapped to 64 bits, (2^63 - 1) * 16 would be -16, which looks smaller than 100:
        // comparing a plain product with what is left would accept this count.
        QTest::newRow("product beyond 64 bits") << 100 << std::numeric_limits<qint64>::max() << qint64(16) << false;
        // With an element size of 0 any count would fit, so it is taken as 1: five elements pass
        // with 5 bytes left, six do not.
        QTest::newRow("element size 0 counts as 1") << 5 << qint64(5) << qint64(0) << true;
        QTest::newRow("element size 0, one too many") << 5 << qint64(6) << qint64(0) << false;
    }

    void elementCountGuard()
    {
        QFETCH(int, bytesLeft);
        QFETCH(qint64, count);
        QFETCH(qint64, minElementSize);
        QFETCH(bool, accepted);
        // What was read before the count is no longer left.
        DataStream in(QByteArray(3, 'h') + QByteArray(bytesLeft, 'x'));
        in.skipRawData(3);
        QCOMPARE(in.checkElementCount(count, minElementSize), accepted);
        QCOMPARE(in.status(), accepted ? QDataStream::Ok : QDataStream::ReadCorruptData);
        // The guard only judges: whether it accepts or refuses, the position stays right after the
        // 3 bytes skipped.
        QCOMPARE(in.device()->pos(), qint64(3));
    }

    void elementCountGuardKeepsEarlierFailure()
    {
        // A count cut short reads as 0, which alone would pass.
        DataStream in(QByteArray::fromHex("0000"));
        // A qint32 needs 4 bytes and 2 are there, so the read itself sets ReadPastEnd. The guard
        // must refuse and leave that status, not replace it with ReadCorruptData.
        qint32 count = -1;
        in >> count;
        QVERIFY(!in.checkElementCount(count, 1));
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    }

    void worksOnDevice()
    {
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadWrite));
        DataStream out(&buffer);
        QVERIFY(out.write16BytesSizedUTF8String(QStringLiteral("\u00fcber")));
        out << qint64(-2);
        // Both streams share the buffer's one position; without going back, the reader would start
        // at the end of what was written.
        buffer.seek(0);
        DataStream in(&buffer);
        QCOMPARE(in.read16BytesSizedUTF8String(), QStringLiteral("\u00fcber"));
        qint64 value = 0;
        in >> value;
        QCOMPARE(value, qint64(-2));
    }
};

QTEST_GUILESS_MAIN(tst_DataStream)
#include "tst_DataStream.moc"
