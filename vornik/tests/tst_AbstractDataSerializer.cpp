/*
 * Checks the six-byte header that AbstractDataSerializer puts before its data: the letters BVCH, a
 * header version byte and a content type byte. The tests write a header with addHeader, read it
 * back, and try data that carries no sound header.
 */
#include <vornik/AbstractDataSerializer.h>

#include <QtTest>

using bvo::AbstractDataSerializer;

class tst_AbstractDataSerializer : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("pack header") << 3 << QByteArray("body");
        QTest::newRow("project tree") << 10 << QByteArray();
        // The length is given because the payload starts with a zero byte, at which a plain C
        // string would end.
        QTest::newRow("next-version tree") << 11 << QByteArray("\x00\x01", 2);
    }

    void roundTrip()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QByteArray data = payload;
        QVERIFY(AbstractDataSerializer::addHeader(data, type, 1));
        // For type 3 the bytes are BVCH, 1, 3, and the four bytes of body follow from position 6.
        QCOMPARE(data.left(6), QByteArray("BVCH\x01", 5) + char(type));

        AbstractDataSerializer reader;
        QVERIFY(reader.unserializeHeader(data));
        QVERIFY(reader.contentIsSain());
        QCOMPARE(reader.contentType(), type);
        QCOMPARE(reader.headerVersion(), 1);
        QCOMPARE(data.mid(reader.headerSize()), payload);
    }

    void foreignContentTypeIsSeen()
    {
        QByteArray data("tree");
        QVERIFY(AbstractDataSerializer::addHeader(data, 11, 1));
        AbstractDataSerializer reader;
        QVERIFY(reader.unserializeHeader(data));
        QVERIFY2(reader.contentType() != 10, "a next-version tree must not pass for a project tree");
    }

    void unsoundContent_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("too short") << QByteArray("BVCH\x01", 5);
        QTest::newRow("wrong magic") << QByteArray("BVCX\x01\x0a", 6);
        QTest::newRow("unknown header version") << QByteArray("BVCH\x02\x0a", 6);
        QTest::newRow("plain JSON") << QByteArray("{\"format\": \"1.0\"}");
    }

    void unsoundContent()
    {
        QFETCH(QByteArray, data);
        AbstractDataSerializer reader;
        QByteArray good("x");
        AbstractDataSerializer::addHeader(good, 3, 1);
        // A good header is read first, so that the checks below show that the failed reading
        // clears the type and size it left.
        QVERIFY(reader.unserializeHeader(good));

        QVERIFY(!reader.unserializeHeader(data));
        QVERIFY(!reader.contentIsSain());
        QCOMPARE(reader.contentType(), -1);
        QCOMPARE(reader.headerSize(), 0);
    }

    void refusesWhatItCannotWrite()
    {
        QByteArray data("x");
        // The type has one byte, so 255 is the largest that fits; a refusal must leave the data as
        // it was.
        QVERIFY(!AbstractDataSerializer::addHeader(data, 256, 1));
        QVERIFY(!AbstractDataSerializer::addHeader(data, 3, 2));
        QCOMPARE(data, QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(tst_AbstractDataSerializer)
#include "tst_AbstractDataSerializer.moc"
