/*
 * Hands raw Content-Range values to ContentRange::read() and checks either the parsed bounds or
 * the exact reason for the refusal. read() returns an optional and writes its reason through the
 * pointer it is given, so one table holds accepted values with their numbers and the other refused
 * values with their texts. The rows share no state and need no event loop.
 */
#include "net/ContentRange.h"

#include <QTest>

using bvo::osmero::ContentRange;

class tst_ContentRange : public QObject
{
    Q_OBJECT

private slots:
    void validValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("last");
        QTest::addColumn<bool>("lengthKnown");
        QTest::newRow("a range") << QByteArray("bytes 0-19/100") << quint64(0) << quint64(19) << true;
        QTest::newRow("the last byte of the resource") << QByteArray("bytes 99-99/100") << quint64(99) << quint64(99)
                                                       << true;
        // A "*" in place of the length is accepted, and then only completeLengthKnown() tells that
        // no length was given.
        QTest::newRow("unknown complete length") << QByteArray("bytes 5-9/*") << quint64(5) << quint64(9) << false;
        QTest::newRow("blanks around, unit in capitals") << QByteArray("  BYTES 1-2/3 \r\n") << quint64(1)
                                                         << quint64(2) << true;
        QTest::newRow("tabs around, LF line end") << QByteArray("\tbytes 3-4/5\t\n") << quint64(3) << quint64(4)
                                                 << true;
        // 5000000000 is above 4294967295, the largest 32-bit value, so a bound cut to 32 bits
        // would fail here.
        QTest::newRow("beyond 4 GiB") << QByteArray("bytes 5000000000-5000000001/6000000000") << quint64(5000000000)
                                      << quint64(5000000001) << true;
    }

    void validValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(quint64, first);
        QFETCH(quint64, last);
        QFETCH(bool, lengthKnown);
        QString reason;
        const std::optional<ContentRange> range = ContentRange::read(value, &reason);
        // A failed QVERIFY2 returns from the function, so the lines below do not dereference an
        // empty optional.
        QVERIFY2(range, qPrintable(reason));
        QCOMPARE(range->first(), first);
        QCOMPARE(range->last(), last);
        // Both bounds are inclusive: 0-19 holds 19 - 0 + 1 = 20 bytes.
        QCOMPARE(range->size(), qint64(last - first + 1));
        QCOMPARE(range->completeLengthKnown(), lengthKnown);
    }

    // Each refused with its reason (RFC 9110, 14.4).
    void invalidValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("reason");
        // Values that break the syntax share this one reason; values that parse but contradict
        // themselves get a reason with their numbers.
        const QString form = "it is not \"bytes first-last/length\"";
        QTest::newRow("complete length below the last byte")
            << QByteArray("bytes 0-315/100") << "its complete length, 100, is not above its last byte, 315";
        // Offsets count from 0, so a resource of 19 bytes ends at byte 18. This is the nearest
        // refused case; 99-99/100 above is the nearest accepted one.
        QTest::newRow("complete length equal to the last byte")
            << QByteArray("bytes 0-19/19") << "its complete length, 19, is not above its last byte, 19";
        QTest::newRow("last byte before the first") << QByteArray("bytes 19-0/100")
                                                    << "its last byte, 0, comes before its first, 19";
        QTest::newRow("unsatisfied range") << QByteArray("bytes */100") << form;
        QTest::newRow("not a number") << QByteArray("bytes x-19/100") << form;
        QTest::newRow("another unit") << QByteArray("items 0-19/100") << form;
        QTest::newRow("no complete length") << QByteArray("bytes 0-19") << form;
        QTest::newRow("something after it") << QByteArray("bytes 0-19/100, 30-39/100") << form;
        // 18446744073709551616 is 2 to the power 64, one more than quint64 holds. It must be
        // refused, not wrapped to 0.
        QTest::newRow("beyond 64 bits") << QByteArray("bytes 0-18446744073709551616/18446744073709551617") << form;
        // The bounds fit quint64, but the count, 9999999999999999999, is above
        // 9223372036854775807, the largest value of the qint64 that size() is compared as.
        QTest::newRow("more bytes than 63 bits count")
            << QByteArray("bytes 0-9999999999999999998/9999999999999999999") << "it holds more bytes than can be counted";
        QTest::newRow("empty") << QByteArray() << form;
        // Read whole: nothing after a NUL is ignored, and only blanks
        // around the value and a header line's end are trimmed.
        QTest::newRow("NUL, then text") << QByteArray("bytes 10-19/*\0trailing", 22) << form;
        // Without the explicit length, QByteArray would stop at the NUL. The visible text has 15
        // characters, so 16 takes the NUL in as well.
        QTest::newRow("NUL at the end") << QByteArray("bytes 10-19/100\0", 16) << form;
        QTest::newRow("NUL at the start") << QByteArray("\0bytes 10-19/100", 16) << form;
        // QByteArray::trimmed() also strips form feeds and vertical tabs, so these rows would fail
        // with it.
        QTest::newRow("form feed after") << QByteArray("bytes 10-19/100\f") << form;
        QTest::newRow("form feed before") << QByteArray("\fbytes 10-19/100") << form;
        QTest::newRow("vertical tab after") << QByteArray("bytes 10-19/100\v") << form;
        QTest::newRow("carriage return alone after") << QByteArray("bytes 10-19/100\r") << form;
        QTest::newRow("two line ends") << QByteArray("bytes 10-19/100\r\n\r\n") << form;
        QTest::newRow("line end, then text") << QByteArray("bytes 10-19/100\nbytes 0-1/2") << form;
        QTest::newRow("two blanks after the unit") << QByteArray("bytes  10-19/100") << form;
        QTest::newRow("tab after the unit") << QByteArray("bytes\t10-19/100") << form;
        QTest::newRow("blank before the slash") << QByteArray("bytes 10-19 /100") << form;
        // Number parsers of the strtoull() kind take a leading plus sign; here only digits may
        // stand.
        QTest::newRow("plus sign") << QByteArray("bytes +10-19/100") << form;
        QTest::newRow("Latin-1 digit-like byte") << QByteArray("bytes 10-19/10\xb2") << form;
    }

    void invalidValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!ContentRange::read(value, &why));
        // The whole text is compared, so rewording a reason means changing this table too.
        QCOMPARE(why, reason);
    }
};

QTEST_APPLESS_MAIN(tst_ContentRange)
#include "tst_ContentRange.moc"
