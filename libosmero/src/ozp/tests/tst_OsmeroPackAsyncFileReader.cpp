/*
 * Feeds a packed entry to the asynchronous reader in blocks of 50 bytes and records what its
 * finished signal reports. decode and finalize are called without looking at a result; success or
 * failure is read from the signal and from isSuccess.
 */
#include <bvo/osmero/ozp/OsmeroPackAsyncFileReader.h>

#include "PackTestHelpers.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using bvo::osmero::OsmeroPack;
using bvo::osmero::OsmeroPackAsyncFileReader;
using namespace packtest;

class tst_OsmeroPackAsyncFileReader : public QObject
{
    Q_OBJECT

private slots:
    void reportsThroughSignal_data();
    void reportsThroughSignal();
};

void tst_OsmeroPackAsyncFileReader::reportsThroughSignal_data()
{
    QTest::addColumn<bool>("corrupt");
    QTest::addColumn<QList<bool>>("reports");

    QTest::newRow("sound entry") << false << QList<bool>{true};
    // A refused block reports at once; finalize then reports again.
    QTest::newRow("refused block") << true << QList<bool>{false, false};
}

void tst_OsmeroPackAsyncFileReader::reportsThroughSignal()
{
    QFETCH(bool, corrupt);
    QFETCH(QList<bool>, reports);

    const QByteArray content = QByteArray("async entry ").repeated(500);
    QByteArray packed = rawDeflate(content);
    // The first bits of 0xFF announce a reserved deflate block type, so inflating fails at once.
    // The 64 bytes make two blocks, of 50 and 14 bytes; the expected list shows that the second
    // adds no report of its own.
    if (corrupt)
        packed = QByteArray(64, '\xFF');
    OsmeroPack::Header h;
    h.path = "a";
    h.md5 = md5(content);
    h.size = quint32(content.size());
    // Taken after the swap, so the corrupt entry has a matching packed size and fails because of
    // its content.
    h.packedSize = quint32(packed.size());
    h.algorithms = {OsmeroPack::ZipCompression};

    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    OsmeroPackAsyncFileReader reader(h, &WriteSink::writeToDevice, &out);
    QSignalSpy finished(&reader, &OsmeroPackAsyncFileReader::finished);
    QVERIFY(reader.init());
    for (int at = 0; at < packed.size(); at += 50)
        reader.decode(packed.constData() + at, qMin(50, packed.size() - at));
    reader.finalize();

    QList<bool> seen;
    for (const QList<QVariant>& arguments : finished)
        seen << arguments.first().toBool();
    QCOMPARE(seen, reports);
    QCOMPARE(reader.isSuccess(), !corrupt);
    if (!corrupt)
        QVERIFY(out.data() == content);
}

QTEST_GUILESS_MAIN(tst_OsmeroPackAsyncFileReader)
#include "tst_OsmeroPackAsyncFileReader.moc"
