#include <bvo/osmero/FailureText.h>

#include <QNetworkReply>
#include <QtTest>

using bvo::osmero::FailureText;
using bvo::osmero::OsmeroError;

class tst_FailureText : public QObject
{
    Q_OBJECT

private slots:
    void headline_data();
    void headline();
    void hintForItsReader_data();
    void hintForItsReader();
    void damagedDocumentOfTheCenter_data();
    void damagedDocumentOfTheCenter();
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
    // A damaged download gives its file and its reason apart.
    QString file;
    QString reason;
    const bool damaged = failure.damagedDownload(&file, &reason);
    QCOMPARE(damaged, headline.startsWith("The downloaded "));
    if (damaged)
        QCOMPARE(QString("The downloaded %1 is damaged: %2").arg(file, reason), headline);
    // The number and the step's description stay in the summary.
    QVERIFY(failure.summary().startsWith(QStringLiteral("Error %1").arg(type)));
    QVERIFY(failure.summary().contains(message));
}

void tst_FailureText::hintForItsReader_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("network"); // the reply's error; -1: none
    QTest::addColumn<bool>("player");  // the updater's window reads it, not osmero-update's user
    QTest::addColumn<QString>("hint");

    const QString damaged = QStringLiteral("data/world.dat does not match its packed MD5");
    QTest::newRow("a damaged pack, for whoever publishes")
        << int(OsmeroError::GenericFailure) << damaged << -1 << false
        << "The center's files are damaged or were changed after publishing: publish again, or look at a cache or "
           "proxy in between.";
    QTest::newRow("a damaged pack, for the player")
        << int(OsmeroError::GenericFailure) << damaged << -1 << true
        << "Try again later. If it goes on, the game's publisher must publish the update again.";
    const QString down = QStringLiteral("Is the update center running, and is http://c/ its URL?");
    QTest::newRow("a center that is down") << int(OsmeroError::DownloadError) << "Connection refused"
                                           << int(QNetworkReply::ConnectionRefusedError) << true << down;
    QTest::newRow("a center that never answers, for the player")
        << int(OsmeroError::DownloadError) << "no answer from 127.0.0.1 for 60 s"
        << int(QNetworkReply::TimeoutError) << true << down;
    QTest::newRow("a center that never answers, for whoever publishes")
        << int(OsmeroError::DownloadError) << "no answer from 127.0.0.1 for 1.5 s"
        << int(QNetworkReply::TimeoutError) << false << down;
}

// What to do, in the words of the one who reads it: a player can wait and
// tell; whoever runs osmero-update can publish the center again.
void tst_FailureText::hintForItsReader()
{
    QFETCH(int, type);
    QFETCH(QString, cause);
    QFETCH(int, network);
    QFETCH(bool, player);
    QFETCH(QString, hint);

    OsmeroError error(OsmeroError::UpdateErrorType(type), QStringLiteral("Can not download http://c/state.ici"));
    error.set(OsmeroError::CauseValue, cause);
    if (network >= 0)
        error.set(OsmeroError::NetworkErrorValue, network);
    FailureText::Host host{QStringLiteral("osmero-update"), QStringLiteral("http://c/")};
    host.player = player;
    QCOMPARE(FailureText(error, true).hint(host), hint);
}

void tst_FailureText::damagedDocumentOfTheCenter_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("centerRead");
    QTest::addColumn<bool>("player");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("summary");
    const QString publish = QStringLiteral("The center's files are damaged or were changed after publishing: publish "
                                           "again, or look at a cache or proxy in between.");
    const QString wait = QStringLiteral("Try again later. If it goes on, the game's publisher must publish the update "
                                        "again.");
    const QString tree = QStringLiteral("http://c/projects/game/updates/trees/3.tree");
    const QString treeMessage = "The update center's tree of version 3 is damaged: " + tree;
    const QString treeSummary = "Error 37: " + treeMessage + ": its CRC-32 is 1a2b3c4d, not 5e6f7a8b";
    QTest::newRow("a tree, for whoever publishes") << treeMessage << tree << true << false << publish << treeSummary;
    QTest::newRow("a tree, for the player") << treeMessage << tree << true << true << wait << treeSummary;
    // What arrived from the center's place is the center's, damaged; its
    // message does not name it, the line does.
    const QString state = QStringLiteral("http://c/projects/game/updates/state.ici");
    const QString stateMessage = QStringLiteral("Invalid JSON datas in state.json");
    const QString stateSummary =
        "Error 37: Invalid JSON datas in state.json: " + state + ": its CRC-32 is 1a2b3c4d, not 5e6f7a8b";
    QTest::newRow("the state document, for whoever publishes")
        << stateMessage << state << false << false << publish << stateSummary;
    QTest::newRow("the state document, for the player")
        << stateMessage << state << false << true << wait << stateSummary;
}

// A document of the center that fails its check is a damaged download for
// both readers: the file and the check apart, and what to do about it.
void tst_FailureText::damagedDocumentOfTheCenter()
{
    QFETCH(QString, message);
    QFETCH(QString, url);
    QFETCH(bool, centerRead);
    QFETCH(bool, player);
    QFETCH(QString, hint);
    QFETCH(QString, summary);
    OsmeroError error(OsmeroError::InvalidRemoteData, message);
    error.set(OsmeroError::CauseValue, QStringLiteral("its CRC-32 is 1a2b3c4d, not 5e6f7a8b"));
    error.set(OsmeroError::DamagedFileValue, url);
    const FailureText failure(error, centerRead);
    QString file;
    QString reason;
    QVERIFY(failure.damagedDownload(&file, &reason));
    QCOMPARE(file, url);
    QCOMPARE(reason, QStringLiteral("its CRC-32 is 1a2b3c4d, not 5e6f7a8b"));
    FailureText::Host host{QStringLiteral("osmero-update"), QStringLiteral("--center")};
    host.player = player;
    QCOMPARE(failure.hint(host), hint);
    QCOMPARE(failure.line(host), summary + ". " + hint);
}

QTEST_GUILESS_MAIN(tst_FailureText)
#include "tst_FailureText.moc"
