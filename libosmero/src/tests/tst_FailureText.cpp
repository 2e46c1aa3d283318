/*
 * Checks how a recorded error is put into words for the person who reads it. Each test builds an
 * OsmeroError from a type, a message and optional values, wraps it in a FailureText and compares
 * the resulting text. The headline leaves out the number, the summary keeps it, and the line joins
 * the summary with a hint. The hint depends on the values of the error, on whether the center had
 * been read before the failure, and on the host, which tells the program, the center and whether a
 * player is reading.
 */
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
    void damagedDownload_data();
    void damagedDownload();
    void hintOfAnAnswer_data();
    void hintOfAnAnswer();
};

void tst_FailureText::headline_data()
{
    // The type travels as a plain int, so the enum needs no metatype for a test column; headline()
    // casts it back.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("damaged"); // the DamagedFileValue, when there is one
    QTest::addColumn<QString>("headline");

    const QString pack = QStringLiteral("Operation Failed :Retrieving pack {d09da52e-1c1e-4c5e-9f0b-5a3f0e1d2c3b} "
                                        "(from patch 0 -> 1) 2002");
    QTest::newRow("a download: message and cause, no number")
        << int(OsmeroError::DownloadError) << "Can not download http://c/state.ici" << "Connection refused"
        << "" << "Can not download http://c/state.ici: Connection refused";
    // The cause is left out when the message already contains it; otherwise the path and the
    // reason would appear twice.
    QTest::newRow("a cause the message holds is said once")
        << int(OsmeroError::WriteError) << "Can't write /g to disk: /g: Permission denied" << "/g: Permission denied"
        << "" << "Can't write /g to disk: /g: Permission denied";
    // With a damaged file set, the headline is built from the file and the cause. The message,
    // which names the pack, is not used.
    QTest::newRow("an entry of a pack: its file and why")
        << int(OsmeroError::InvalidRemoteData) << "The update center's content pack is damaged: http://c/p.ozpc"
        << "CRC-32 of the decoded bytes is 1a2b3c4d, not 5e6f7a8b" << "data/world.dat"
        << "The downloaded data/world.dat is damaged: CRC-32 of the decoded bytes is 1a2b3c4d, not 5e6f7a8b";
    // The message holds a pack's id and version numbers that mean little to a reader, so the cause
    // stands alone.
    QTest::newRow("a failed step: its cause, not the step's description")
        << int(OsmeroError::GenericFailure) << pack << "Request finished before all content was served"
        << "" << "Request finished before all content was served";
    // The step's description is not shown even when there is no cause to replace it; a general
    // sentence is used.
    QTest::newRow("a failed step without a cause")
        << int(OsmeroError::GenericFailure) << pack << "" << "" << "A step of the update failed";
    // With neither message nor cause the number is all that is left, here the value of
    // GenericFailure.
    QTest::newRow("nothing but the number") << int(OsmeroError::GenericFailure) << "" << "" << "" << "Error 1024";
}

void tst_FailureText::headline()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QFETCH(QString, damaged);
    QFETCH(QString, headline);

    OsmeroError error(OsmeroError::UpdateErrorType(type), message);
    // Values are set only when the row has them, so that an absent value is tested as absent and
    // not as an empty string.
    if (!cause.isEmpty())
        error.set(OsmeroError::CauseValue, cause);
    if (!damaged.isEmpty())
        error.set(OsmeroError::DamagedFileValue, damaged);
    // The second argument says whether the center was already read; the headlines here are checked
    // for that case alone.
    const FailureText failure(error, true);
    QCOMPARE(failure.headline(), headline);
    // A damaged download gives its file and its reason apart.
    QString file;
    QString reason;
    // The return value tells whether the error carries a damaged file, so rows without one must
    // give false.
    QCOMPARE(failure.damagedDownload(&file, &reason), !damaged.isEmpty());
    // Putting the two parts back into the sentence must give the headline again, so the two ways
    // of telling the same failure can not drift apart.
    if (!damaged.isEmpty())
        QCOMPARE(QString("The downloaded %1 is damaged: %2").arg(file, reason), headline);
    // The number and the step's description stay in the summary.
    QVERIFY(failure.summary().startsWith(QStringLiteral("Error %1").arg(type)));
    // This holds for the rows whose headline drops the message as well: what the headline hides
    // can still be found here.
    QVERIFY(failure.summary().contains(message));
}

void tst_FailureText::hintForItsReader_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("cause");
    // The value -1 can stand for none because 0 is already taken by QNetworkReply::NoError.
    QTest::addColumn<int>("network"); // the reply's error; -1: none
    QTest::addColumn<bool>("player");  // the updater's window reads it, not osmero-update's user
    QTest::addColumn<QString>("hint");

    // The URL in this text is the one the host gives as its center, not the document that failed
    // to download.
    const QString down = QStringLiteral("Is the update center running, and is http://c/ its URL?");
    QTest::newRow("a center that is down") << int(OsmeroError::DownloadError) << "Connection refused"
                                           << int(QNetworkReply::ConnectionRefusedError) << true << down;
    // A timeout gets the same hint as a refused connection, and the same for both kinds of reader.
    // The length of the wait in the cause plays no part.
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
    // A row with -1 would leave the error without a network value, which is not the same as
    // storing a value of no error.
    if (network >= 0)
        error.set(OsmeroError::NetworkErrorValue, network);
    // The first field is the program's name, the second how the center is named in the hint; here
    // it is a URL.
    FailureText::Host host{QStringLiteral("osmero-update"), QStringLiteral("http://c/")};
    host.player = player;
    QCOMPARE(FailureText(error, true).hint(host), hint);
}

void tst_FailureText::damagedDownload_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("file"); // the DamagedFileValue
    QTest::addColumn<QString>("cause");
    // True when the center's state had been read before the failure. The rows use both values, and
    // a damaged file gives the same kind of hint with either.
    QTest::addColumn<bool>("centerRead");
    QTest::addColumn<bool>("player");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("hint");
    // The two hints differ in what the reader is able to do: the first is for someone who can
    // publish, the second for a player.
    const QString publish = QStringLiteral("The center's files are damaged or were changed after publishing: publish "
                                           "again, or look at a cache or proxy in between.");
    const QString wait = QStringLiteral("Try again later. If it goes on, the game's publisher must publish the update "
                                        "again.");
    const QString tree = QStringLiteral("http://c/projects/game/updates/trees/3.tree");
    const QString treeMessage = "The update center's tree of version 3 is damaged: " + tree;
    const QString treeCheck = QStringLiteral("its CRC-32 is 1a2b3c4d, not 5e6f7a8b");
    // The summary is the number, the message and the check, joined by colons. The message already
    // ends with the tree's URL, so the file is not named a second time.
    const QString treeSummary = "Error 37: " + treeMessage + ": " + treeCheck;
    QTest::newRow("a tree, for whoever publishes")
        << treeMessage << tree << treeCheck << true << false << treeSummary << publish;
    QTest::newRow("a tree, for the player") << treeMessage << tree << treeCheck << true << true << treeSummary << wait;
    // What arrived from the center's place is the center's, damaged; its
    // message does not name it, the line does.
    const QString state = QStringLiteral("http://c/projects/game/updates/state.ici");
    const QString stateMessage = QStringLiteral("Invalid JSON datas in state.json");
    const QString stateSummary = "Error 37: " + stateMessage + ": " + state + ": " + treeCheck;
    // The center has not been read here, which without a damaged file would lead to the hint that
    // the URL is no update center. The named file takes precedence, as the address was right and
    // the content was not.
    QTest::newRow("the state document, for whoever publishes")
        << stateMessage << state << treeCheck << false << false << stateSummary << publish;
    QTest::newRow("the state document, for the player")
        << stateMessage << state << treeCheck << false << true << stateSummary << wait;
    // The pack is named in the message, the entry's file before its check.
    const QString packMessage =
        QStringLiteral("The update center's content pack is damaged: http://c/ozpc/{d09da52e-1c1e-4c5e-9f0b}.ozpc");
    const QString packCheck = QStringLiteral("MD5 of the packed bytes is 0a1b, not 2c3d");
    // The message names the pack but not the entry, so the entry's path is put in, by the same
    // rule as for the state document.
    const QString packSummary = "Error 37: " + packMessage + ": data/world.dat: " + packCheck;
    QTest::newRow("an entry of a pack, for whoever publishes")
        << packMessage << "data/world.dat" << packCheck << true << false << packSummary << publish;
    QTest::newRow("an entry of a pack, for the player")
        << packMessage << "data/world.dat" << packCheck << true << true << packSummary << wait;
}

// A document or a pack's entry that fails its check is a damaged download
// for both readers: the file and the check apart, and what to do about it.
void tst_FailureText::damagedDownload()
{
    QFETCH(QString, message);
    QFETCH(QString, file);
    QFETCH(QString, cause);
    QFETCH(bool, centerRead);
    QFETCH(bool, player);
    QFETCH(QString, summary);
    QFETCH(QString, hint);
    OsmeroError error(OsmeroError::InvalidRemoteData, message);
    error.set(OsmeroError::CauseValue, cause);
    // This value is what makes the error a damaged download; the type InvalidRemoteData alone does
    // not, as the rows of hintOfAnAnswer() show.
    error.set(OsmeroError::DamagedFileValue, file);
    const FailureText failure(error, centerRead);
    QString named;
    QString reason;
    // Checked before the two parts are compared, since they mean something only when the call
    // returns true.
    QVERIFY(failure.damagedDownload(&named, &reason));
    QCOMPARE(named, file);
    QCOMPARE(reason, cause);
    // The center is named here by its option instead of a URL. The expected hints contain neither,
    // so a damaged download does not question the address.
    FailureText::Host host{QStringLiteral("osmero-update"), QStringLiteral("--center")};
    host.player = player;
    QCOMPARE(failure.hint(host), hint);
    // The summary has no full stop of its own; the line adds it before the hint.
    QCOMPARE(failure.line(host), summary + ". " + hint);
}

void tst_FailureText::hintOfAnAnswer_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("network"); // the reply's error; -1: none
    // An empty string means that no proxy was used, and then the value is not set at all.
    QTest::addColumn<QString>("proxy"); // the ProxyValue, when the request went through one
    QTest::addColumn<bool>("centerRead");
    QTest::addColumn<QString>("hint");

    const QString down = QStringLiteral("The server may be down or overloaded: try again later.");
    // The address of the proxy is not part of the hint. Its presence only changes who may be to
    // blame, because a proxy can answer with a 502 or a 503 itself.
    const QString proxyDown =
        QStringLiteral("The proxy or the server behind it may be down or overloaded: try again later.");
    // The text begins with the center as the host names it, which is "--center" in this test.
    const QString notACenter = QStringLiteral("--center is not the URL of an update center.");
    // Qt reports a 503 by its own code, a 502 as an unknown server error.
    QTest::newRow("503 before the center is read")
        << int(OsmeroError::InvalidRemoteData) << "server replied 503 Service Unavailable"
        << int(QNetworkReply::ServiceUnavailableError) << "" << false << down;
    QTest::newRow("502 before the center is read")
        << int(OsmeroError::InvalidRemoteData) << "server replied 502 Bad Gateway"
        << int(QNetworkReply::UnknownServerError) << "" << false << down;
    // A third code of Qt for the same hint: what counts is that the server reported an error of
    // its own, not which one.
    QTest::newRow("500 before the center is read")
        << int(OsmeroError::InvalidRemoteData) << "server replied 500 Internal Server Error"
        << int(QNetworkReply::InternalServerError) << "" << false << down;
    QTest::newRow("502 through a proxy")
        << int(OsmeroError::InvalidRemoteData) << "server replied 502 Bad Gateway"
        << int(QNetworkReply::UnknownServerError) << "127.0.0.1:3128" << false << proxyDown;
    QTest::newRow("503 through a proxy")
        << int(OsmeroError::InvalidRemoteData) << "server replied 503 Service Unavailable"
        << int(QNetworkReply::ServiceUnavailableError) << "127.0.0.1:3128" << false << proxyDown;
    // With the center already read the hint stays the same, so an error of the server does not
    // depend on when it happens.
    QTest::newRow("503 for a document after the center's state")
        << int(OsmeroError::InvalidRemoteData) << "server replied 503 Service Unavailable"
        << int(QNetworkReply::ServiceUnavailableError) << "" << true << down;
    // What answers, and answers no center's document, is no center.
    QTest::newRow("a web page where the state document should be")
        << int(OsmeroError::InvalidRemoteData) << "" << -1 << "" << false << notACenter;
    // A cause without a network error is not enough to blame the server. With no damaged file
    // named either, the answer is taken for something that is not a center's document.
    QTest::newRow("a state document that does not decode, no damaged file named")
        << int(OsmeroError::InvalidRemoteData) << "illegal value at offset 0" << -1 << "" << false << notACenter;
}

// An HTTP error before the center is read tells of the server that
// answered, not of the URL asked.
void tst_FailureText::hintOfAnAnswer()
{
    QFETCH(int, type);
    QFETCH(QString, cause);
    QFETCH(int, network);
    QFETCH(QString, proxy);
    QFETCH(bool, centerRead);
    QFETCH(QString, hint);

    OsmeroError error(OsmeroError::UpdateErrorType(type), QStringLiteral("Can not download http://c/state.ici"));
    if (!cause.isEmpty())
        error.set(OsmeroError::CauseValue, cause);
    // The last two rows leave the value out; their download itself succeeded and only the content
    // was wrong.
    if (network >= 0)
        error.set(OsmeroError::NetworkErrorValue, network);
    if (!proxy.isEmpty())
        error.set(OsmeroError::ProxyValue, proxy);
    // The player flag is left as the host has it by default, since these rows do not compare
    // readers.
    const FailureText::Host host{QStringLiteral("osmero-update"), QStringLiteral("--center")};
    QCOMPARE(FailureText(error, centerRead).hint(host), hint);
}

QTEST_GUILESS_MAIN(tst_FailureText)
#include "tst_FailureText.moc"
