#include <bvo/osmero/FailureText.h>

#include <QtTest>

using bvo::osmero::FailureText;
using bvo::osmero::OsmeroError;

class tst_FailureText : public QObject
{
    Q_OBJECT

private slots:
    void headline_data();
    void headline();
};

void tst_FailureText::headline_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("headline");

    const QString pack = QStringLiteral("Operation Failed :Retrieving pack {d09da52e-1c1e-4c5e-9f0b-5a3f0e1d2c3b} "
                                        "(from patch 0 -> 1) 2002");
    QTest::newRow("a download: message and cause, no number")
        << int(OsmeroError::DownloadError) << "Can not download http://c/state.ici" << "Connection refused"
        << "Can not download http://c/state.ici: Connection refused";
    QTest::newRow("a cause the message holds is said once")
        << int(OsmeroError::WriteError) << "Can't write /g to disk: /g: Permission denied" << "/g: Permission denied"
        << "Can't write /g to disk: /g: Permission denied";
    QTest::newRow("an entry that does not finalize: its file and why")
        << int(OsmeroError::GenericFailure) << pack
        << "Finalize failed: data/world.dat: CRC-32 of the decoded bytes is 1a2b3c4d, expected 5e6f7a8b"
        << "The downloaded data/world.dat is damaged: CRC-32 of the decoded bytes is 1a2b3c4d, expected 5e6f7a8b";
    QTest::newRow("an entry that does not decode")
        << int(OsmeroError::GenericFailure) << pack << "Decode failed: data/music.dat: inflating failed: -3"
        << "The downloaded data/music.dat is damaged: inflating failed: -3";
    QTest::newRow("an entry whose MD5 differs")
        << int(OsmeroError::GenericFailure) << pack << "data/world.dat does not match its packed MD5"
        << "The downloaded data/world.dat is damaged: it does not match its packed MD5";
    QTest::newRow("a failed step: its cause, not the step's description")
        << int(OsmeroError::GenericFailure) << pack << "Request finished before all content was served"
        << "Request finished before all content was served";
    QTest::newRow("a failed step without a cause")
        << int(OsmeroError::GenericFailure) << pack << "" << "A step of the update failed";
    QTest::newRow("nothing but the number") << int(OsmeroError::GenericFailure) << "" << "" << "Error 1024";
}

void tst_FailureText::headline()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QFETCH(QString, headline);

    OsmeroError error(OsmeroError::UpdateErrorType(type), message);
    if (!cause.isEmpty())
        error.set(OsmeroError::CauseValue, cause);
    const FailureText failure(error, true);
    QCOMPARE(failure.headline(), headline);
    // The number and the step's description stay in the summary.
    QVERIFY(failure.summary().startsWith(QStringLiteral("Error %1").arg(type)));
    QVERIFY(failure.summary().contains(message));
}

QTEST_GUILESS_MAIN(tst_FailureText)
#include "tst_FailureText.moc"
