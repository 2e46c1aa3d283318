/*
 * Checks, row by row, the text a player gets when an update fails. A row of words_data builds an
 * OsmeroError with the helpers failure, refusal and link, and gives the exact html and details
 * expected for it. words then builds a PlayerFailureText from that error, the centerRead flag and
 * the game folder, compares both texts, and checks rules that hold across the rows, such as naming
 * a path once. The expected strings are compared whole, so a change of wording, even of a full
 * stop or a line break, must be made in the rows too.
 */
#include "PlayerFailureText.h"

#include <bvo/osmero/OsmeroError.h>

#include <QNetworkReply>
#include <QtTest>

using bvo::osmero::OsmeroError;
using bvo::updater::PlayerFailureText;

namespace {

// The game folder handed to PlayerFailureText in every row. Paths in the rows are built from it,
// and the expected texts name files relative to it, so data/world.dat stands for kGame +
// "/data/world.dat".
const QString kGame = QStringLiteral("/home/player/Games/Quenzo");
const QString kState = QStringLiteral("http://127.0.0.1:8080/center/projects/quenzo/updates/state.ici");
// Differs from kNotThere in its first sentence only: this one says the server could not be
// reached, the other that it answered without the update. The advice after it is the same, so an
// edit to one usually belongs in both.
const QString kUnreachable = QStringLiteral("The game's update server could not be reached.<br />Check your internet "
                                            "connection, then try again later. If it goes on, the game's servers may "
                                            "be down.");
const QString kNotThere = QStringLiteral("The game's update server did not have the update.<br />Check your internet "
                                         "connection, then try again later. If it goes on, the game's servers may "
                                         "be down.");

// Sets only the values it is given: an empty cause or a negative network code leaves that value
// off the error. Rows without a network argument therefore test an error that carries no network
// failure, which is different from one that carries the code 0.
OsmeroError failure(OsmeroError::UpdateErrorType type, const QString& message, const QString& cause = QString(),
                    int network = -1)
{
    OsmeroError error(type, message);
    if (!cause.isEmpty())
        error.set(OsmeroError::CauseValue, cause);
    if (network >= 0)
        error.set(OsmeroError::NetworkErrorValue, network);
    return error;
}

// Builds the error for paths the update refuses to touch. WriteError is what gives "Error 146" in
// the details; the message appears in no expected text, since the words are made from the list of
// paths.
OsmeroError refusal(const QVariantList& paths)
{
    OsmeroError error(OsmeroError::WriteError, QStringLiteral("Refusing the file path ..."));
    error.set(OsmeroError::RefusedPathsValue, paths);
    return error;
}

// One entry of the refused paths. The rule key picks the sentence, and the other keys depend on
// it: a link has a target, "access" a cause, "occupied" the files left in the folder, while
// "blocking" and "name" need only the path.
QVariantMap link(const QString& path, const QString& target)
{
    return {{"rule", "link"}, {"path", path}, {"target", target}};
}

} // namespace

// Qt Test finds the test through the private slots, so words must stay one of them, and Q_OBJECT
// is what makes the slots visible to it.
class tst_PlayerFailureText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with words by the _data suffix, calls it first, then runs words once for
    // each row it adds. Renaming one without the other breaks the pairing.
    void words_data();
    void words();
};

void tst_PlayerFailureText::words_data()
{
    // Each row must stream its values in this order and with these types, and QFETCH in words asks
    // for the same names. OsmeroError has to be known to Qt's metatype system to serve as a
    // column.
    QTest::addColumn<OsmeroError>("error");
    QTest::addColumn<bool>("centerRead");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("details");

    const QString download = "Can not download " + kState;
    // The plain shape of the details: the number of the error type, the message, then the cause,
    // joined by colons. DownloadError gives 36 here, and the network code leads to the "could not
    // be reached" text.
    QTest::newRow("a server that refuses")
        << failure(OsmeroError::DownloadError, download, "Connection refused", QNetworkReply::ConnectionRefusedError)
        << false << kUnreachable << "Error 36: " + download + ": Connection refused";
    QTest::newRow("a server that never answers")
        << failure(OsmeroError::DownloadError, download, "no answer from 127.0.0.1 for 60 s",
                   QNetworkReply::TimeoutError)
        << false << kUnreachable << "Error 36: " + download + ": no answer from 127.0.0.1 for 60 s";
    QTest::newRow("a host nobody knows")
        << failure(OsmeroError::DownloadError, download, "Host updates.example not found",
                   QNetworkReply::HostNotFoundError)
        << false << kUnreachable << "Error 36: " + download + ": Host updates.example not found";
    // The server answered, but without the file, so the text is kNotThere. The 404 in front comes
    // from the error type; a pack that meets the same network error under GenericFailure, further
    // down, is numbered 1024.
    QTest::newRow("404") << failure(OsmeroError::ResourcesNotFound, download, "server replied 404 Not Found",
                                    QNetworkReply::ContentNotFoundError)
                         << false << kNotThere << "Error 404: " + download + ": server replied 404 Not Found";
    // The error type alone does not choose the text. This InvalidRemoteData carries a server error
    // and reads as unreachable, while the web page rows below have the same type without a network
    // code and read as kNotThere.
    QTest::newRow("a server error")
        << failure(OsmeroError::InvalidRemoteData, download, "server replied 500 Internal Server Error",
                   QNetworkReply::InternalServerError)
        << false << kUnreachable << "Error 37: " + download + ": server replied 500 Internal Server Error";
    // GenericFailure with a network code gets the unreachable text. The last row has the same type
    // without one, and there the cause itself becomes what the player reads.
    QTest::newRow("a redirect that loops")
        << failure(OsmeroError::GenericFailure, download, "Too many redirects", QNetworkReply::TooManyRedirectsError)
        << false << kUnreachable << "Error 1024: " + download + ": Too many redirects";
    QTest::newRow("a redirect refused")
        << failure(OsmeroError::DownloadError, download, "redirect to ftp://x/ refused: only http and https are followed",
                   QNetworkReply::ProtocolUnknownError)
        << false << kUnreachable
        << "Error 36: " + download + ": redirect to ftp://x/ refused: only http and https are followed";
    QTest::newRow("a certificate the system does not trust")
        << failure(OsmeroError::DownloadError, download, "SSL handshake failed", QNetworkReply::SslHandshakeFailedError)
        << false << kUnreachable << "Error 36: " + download + ": SSL handshake failed";
    // No network code is given: a reply did arrive, but it was not the JSON expected.
    OsmeroError website = failure(OsmeroError::InvalidRemoteData, "Invalid JSON datas in state.json",
                                  "illegal value at offset 0");
    website.set(OsmeroError::UrlValue, QUrl(kState));
    // Neither the message nor the cause holds the address, so the details add it at the end in
    // brackets.
    QTest::newRow("a web page where the server should be")
        << website << false << kNotThere
        << "Error 37: Invalid JSON datas in state.json: illegal value at offset 0 (" + kState + ")";
    // Here the message already begins with the address, so the details must not add the URL value
    // again: words allows kState once. The message also says "update center", which words forbids,
    // hence the reworded end in the expected details.
    OsmeroError page(OsmeroError::InvalidRemoteData,
                     kState + " is a web page, not the update center's state document");
    page.set(OsmeroError::UrlValue, QUrl(kState));
    QTest::newRow("a web page where the state document should be")
        << page << false << kNotThere << "Error 37: " + kState + " is a web page, not a file of the game's update server";
    const QString mesh = "http://127.0.0.1:8080/center/projects/quenzo/updates/mesh";
    OsmeroError meshPage(OsmeroError::InvalidRemoteData, mesh + " is a web page, not the update center's update list");
    meshPage.set(OsmeroError::UrlValue, QUrl(mesh));
    // The same rewording for another address and another message ending, this time with centerRead
    // true.
    QTest::newRow("a web page where the update list should be, the state read")
        << meshPage << true << kNotThere << "Error 37: " + mesh + " is a web page, not a file of the game's update server";
    const QString tree = "http://127.0.0.1:8080/center/projects/quenzo/trees/3";
    OsmeroError damagedTree(OsmeroError::InvalidRemoteData, "The update center's tree of version 3 is damaged: " + tree);
    damagedTree.set(OsmeroError::UrlValue, QUrl(tree));
    damagedTree.set(OsmeroError::CauseValue, QStringLiteral("its CRC-32 is 1a2b3c4d, not 5e6f7a8b"));
    // The damaged file is given as an address, not as a path in the game. The html then speaks of
    // "a file of the update" without naming it, and the address goes to the details, followed by
    // the cause. The message is dropped, which also keeps "update center" out.
    damagedTree.set(OsmeroError::DamagedFileValue, tree);
    const QString damagedHtml = "A file of the update arrived damaged.<br />Try again later. If it goes on, the "
                                "game's publisher must publish the update again.";
    QTest::newRow("a damaged tree of the center")
        << damagedTree << true << damagedHtml << "Error 37: " + tree + ": its CRC-32 is 1a2b3c4d, not 5e6f7a8b";
    // Same type, message and address as the web page row above. The damaged file value is what
    // turns the text from kNotThere into the one about a damaged file.
    OsmeroError damagedState(OsmeroError::InvalidRemoteData, "Invalid JSON datas in state.json");
    damagedState.set(OsmeroError::UrlValue, QUrl(kState));
    damagedState.set(OsmeroError::CauseValue, QStringLiteral("line 1: unexpected character"));
    damagedState.set(OsmeroError::DamagedFileValue, kState);
    QTest::newRow("a damaged state document")
        << damagedState << false << damagedHtml << "Error 37: " + kState + ": line 1: unexpected character";
    QTest::newRow("a redirect to a server that refuses")
        << failure(OsmeroError::DownloadError, download, "redirected to http://127.0.0.1:1/state.ici: Connection refused",
                   QNetworkReply::ConnectionRefusedError)
        << false << kUnreachable
        << "Error 36: " + download + ": redirected to http://127.0.0.1:1/state.ici: Connection refused";
    OsmeroError proxied = failure(OsmeroError::DownloadError, download, "Connection refused",
                                  QNetworkReply::ConnectionRefusedError);
    // Setting the proxy changes both texts: the html also advises checking the proxy settings, and
    // the details end with the proxy's address in brackets. Without it, the same failure is the
    // first row.
    proxied.set(OsmeroError::ProxyValue, QStringLiteral("127.0.0.1:20305"));
    QTest::newRow("a server that refuses, through a proxy")
        << proxied << false
        << "The game's update server could not be reached.<br />Check your internet connection and the updater's "
           "proxy settings, then try again later. If it goes on, the game's servers may be down."
        << "Error 36: " + download + ": Connection refused (through the proxy 127.0.0.1:20305)";
    const QString packUrl = "http://127.0.0.1:8080/center/projects/quenzo/packs/1a2b.ozpc";
    OsmeroError stopped = failure(OsmeroError::DownloadError, "Retrieving content pack failed",
                                  packUrl + ": Connection closed", QNetworkReply::RemoteHostClosedError);
    // The address is set here and is also part of the cause. The details show it once, where the
    // cause has it, with no second copy in brackets.
    stopped.set(OsmeroError::UrlValue, QUrl(packUrl));
    QTest::newRow("a server that stops mid-update")
        << stopped << true << kUnreachable
        << "Error 36: Retrieving content pack failed: " + packUrl + ": Connection closed";
    // A password the proxy refused, with 407 or with 401 as tinyproxy does,
    // or none given (its dialog cancelled).
    const QString proxyRefused = "The proxy refused the updater: it needs a user name and password that it accepts."
                                 "<br />Start the updater again and give the proxy's user name and password when it "
                                 "asks for them; whoever manages your network knows them.";
    // The network code, not the 401 in the cause, says that the proxy wants a password. Both
    // password rows expect the same html and differ only in the cause shown in the details.
    OsmeroError refusedPassword = failure(OsmeroError::ProxyError, download, "server replied 401 Unauthorized",
                                          QNetworkReply::ProxyAuthenticationRequiredError);
    refusedPassword.set(OsmeroError::ProxyValue, QStringLiteral("127.0.0.1:3128"));
    QTest::newRow("a password the proxy refused")
        << refusedPassword << false << proxyRefused
        << "Error 35: " + download + ": server replied 401 Unauthorized (through the proxy 127.0.0.1:3128)";
    OsmeroError cancelled = failure(OsmeroError::ProxyError, download, "Proxy requires authentication",
                                    QNetworkReply::ProxyAuthenticationRequiredError);
    cancelled.set(OsmeroError::ProxyValue, QStringLiteral("127.0.0.1:3128"));
    QTest::newRow("the proxy's password dialog cancelled")
        << cancelled << false << proxyRefused
        << "Error 35: " + download + ": Proxy requires authentication (through the proxy 127.0.0.1:3128)";
    // The error type is enough for the advice on proxy settings. As no proxy value is set, the
    // details have no "through the proxy" ending.
    QTest::newRow("through a proxy")
        << failure(OsmeroError::ProxyError, download, "Proxy connection refused", QNetworkReply::ProxyConnectionRefusedError)
        << false
        << "The game's update server could not be reached.<br />Check your internet connection and the updater's "
           "proxy settings, then try again later. If it goes on, the game's servers may be down."
        << "Error 35: " + download + ": Proxy connection refused";
    const QString pack = "Operation Failed :Retrieving pack {d09da52e-1c1e-4c5e-9f0b-5a3f0e1d2c3b} (from patch 0 -> 1) 2002";
    QTest::newRow("a pack the server lost during the update")
        << failure(OsmeroError::GenericFailure, pack, "server replied 404 Not Found", QNetworkReply::ContentNotFoundError)
        << true << kNotThere << "Error 1024: " + pack + ": server replied 404 Not Found";

    // The pack's address and the check, not the engine's step.
    OsmeroError damagedPack = failure(OsmeroError::InvalidRemoteData,
                                      "The update center's content pack is damaged: " + packUrl,
                                      "inflating failed: Error -3 (invalid distance code)");
    // Unlike the tree and the state document, this damaged file is a path inside the game, so the
    // html names it. The pack's address stays in the details.
    damagedPack.set(OsmeroError::DamagedFileValue, QStringLiteral("data/music.dat"));
    damagedPack.set(OsmeroError::UrlValue, QUrl(packUrl));
    QTest::newRow("a damaged pack")
        << damagedPack << true
        << "A file of the update, data/music.dat, arrived damaged.<br />Try again later. If it goes on, the game's "
           "publisher must publish the update again."
        << "Error 37: " + packUrl + ": inflating failed: Error -3 (invalid distance code)";

    // The cause starts with the path it concerns. That prefix is cut, leaving "Read-only file
    // system" for the details, where the game folder follows once; the message, which holds the
    // path again, is dropped. The cause also decides the advice, here about the mount.
    QTest::newRow("the game folder on a read-only disk")
        << failure(OsmeroError::WriteError, "Can't write " + kGame + " to disk", kGame + ": Read-only file system")
        << true
        << "The update could not write in the game folder.<br />That file system is mounted read-only: mount it "
           "read-write, or move the game to a disk that is, and run the updater again."
        << "Error 146: Read-only file system. Game folder: " + kGame;
    // The path in the cause is below the game folder, so the html names it as data/world.dat. The
    // details keep "Permission denied" and the folder alone, and the advice is now about the user,
    // not the disk.
    QTest::newRow("a file of the game nobody may write")
        << failure(OsmeroError::WriteError, "Can't write " + kGame + "/data/world.dat to disk",
                   kGame + "/data/world.dat: Permission denied")
        << true
        << "The update could not write data/world.dat in the game folder.<br />Run the updater as a user who may "
           "write there."
        << "Error 146: Permission denied. Game folder: " + kGame;

    const QString deep = kGame + "/worlds/north/region-7";
    // Links that share a folder are put on one line under it: maps and music appear after "In
    // worlds/north/region-7/:", so that long path is written once. The link in the game folder
    // itself gets its own line. The headline counts links, not lines, hence 3.
    QTest::newRow("links out of the game, named once under their folder")
        << refusal({link(deep + "/maps", "/mnt/old/maps"), link(deep + "/music", "/mnt/old/music"),
                    link(kGame + "/saves", "/home/player/saves")})
        << true
        << "The update can not go on: 3 symbolic links in the game folder lead outside it:<br />In "
           "worlds/north/region-7/: maps (to /mnt/old/maps), music (to /mnt/old/music)<br />saves (to "
           "/home/player/saves)<br />Move what they point to back into the game folder, or remove the links, then "
           "start the updater again."
        << "Error 146. Game folder: " + kGame;
    // The cause is shown in brackets as it stands, so its own brackets end up nested. With a
    // single folder the headline has no number.
    QTest::newRow("a folder the update may not write")
        << refusal({QVariantMap{{"rule", "access"}, {"path", kGame + "/data"}, {"cause", "Permission denied (it belongs to root)"}}})
        << true
        << "The update can not go on: it may not write in this folder of the game:<br />data (Permission denied (it "
           "belongs to root))<br />Give your user the right to write there, or ask whoever installed the game to, "
           "then start the updater again."
        << "Error 146. Game folder: " + kGame;
    // The engine found the player's own folders closed by their mode alone:
    // its command opens them, as the console says it.
    OsmeroError ownFolders = refusal(
        {QVariantMap{{"rule", "access"}, {"path", kGame + "/data"}, {"cause", "Permission denied"}},
         QVariantMap{{"rule", "access"}, {"path", kGame + "/maps"}, {"cause", "Permission denied"}}});
    // When the error carries a hint, it takes the place of the usual advice about rights seen in
    // the row above. It is shown word for word, full paths included, which is why words takes it
    // out before counting the game folder.
    ownFolders.set(OsmeroError::HintValue, "Give yourself the right to write in " + kGame + "/data and " + kGame
                                               + "/maps: chmod u+w " + kGame + "/data " + kGame
                                               + "/maps, then try again.");
    QTest::newRow("the player's own folders closed by their mode")
        << ownFolders << true
        << "The update can not go on: it may not write in these 2 folders of the game:<br />data (Permission "
           "denied)<br />maps (Permission denied)<br />Give yourself the right to write in " + kGame + "/data and "
           + kGame + "/maps: chmod u+w " + kGame + "/data " + kGame + "/maps, then try again."
        << "Error 146. Game folder: " + kGame;
    // The link stands between two folders in the input, yet the text groups by rule: links first,
    // then folders, with an empty line between the two parts. Inside a group the input order
    // stays, so data comes before bin. Each part has its own headline and advice.
    QTest::newRow("folders on a read-only disk, and a link")
        << refusal({QVariantMap{{"rule", "access"}, {"path", kGame + "/data"}, {"cause", "Read-only file system"}},
                    link(kGame + "/mods", "/mnt/mods"),
                    QVariantMap{{"rule", "access"}, {"path", kGame + "/bin"}, {"cause", "Read-only file system"}}})
        << true
        << "The update can not go on: a symbolic link in the game folder leads outside it:<br />mods (to /mnt/mods)"
           "<br />Move what it points to back into the game folder, or remove the link, then start the updater "
           "again.<br /><br />The update can not go on: it may not write in these 2 folders of the game:<br />data "
           "(Read-only file system)<br />bin (Read-only file system)<br />Their disk is mounted read-only: mount it "
           "read-write, or move the game to a disk that is, then start the updater again."
        << "Error 146. Game folder: " + kGame;
    // The singular of the row above: "this folder" and "Its disk" instead of "these 2 folders" and
    // "Their disk".
    QTest::newRow("one folder on a read-only disk")
        << refusal({QVariantMap{{"rule", "access"}, {"path", kGame + "/data"}, {"cause", "Read-only file system"}}})
        << true
        << "The update can not go on: it may not write in this folder of the game:<br />data (Read-only file system)"
           "<br />Its disk is mounted read-only: mount it read-write, or move the game to a disk that is, then start "
           "the updater again."
        << "Error 146. Game folder: " + kGame;
    // The files left are shown relative to the folder in the way, not to the game: data/extra
    // once, then mine.txt and notes/a.txt.
    QTest::newRow("a folder in the way of a file")
        << refusal({QVariantMap{{"rule", "occupied"},
                                {"path", kGame + "/data/extra"},
                                {"left", QStringList{kGame + "/data/extra/mine.txt", kGame + "/data/extra/notes/a.txt"}}}})
        << true
        << "The update can not go on: a file of the update takes the place of a folder that holds files it may not "
           "remove:<br />data/extra: mine.txt, notes/a.txt<br />Move those files out of the folder, then start the "
           "updater again."
        << "Error 146. Game folder: " + kGame;
    QTest::newRow("a file of the player's where the new version has a folder")
        << refusal({QVariantMap{{"rule", "blocking"}, {"path", kGame + "/added"}}}) << true
        << "The update can not go on: a file that is not the game's stands where the new version has a folder:<br />"
           "added<br />Move that file out of the game folder, then start the updater again."
        << "Error 146. Game folder: " + kGame;
    OsmeroError names = refusal({QVariantMap{{"rule", "name"}, {"path", "../../etc/passwd"}}});
    // Replaces the type that refusal set, so the details say 37 instead of 146. The refused paths
    // remain on the error, and the html is still made from them. The path is not under the game
    // folder and is shown unchanged.
    names.set(OsmeroError::InvalidRemoteData, "Refusing the file path ...");
    QTest::newRow("a name the game folder may not hold")
        << names << true
        << "The update can not go on: it names a file the game folder may not hold:<br />../../etc/passwd<br />Try "
           "again later. If it goes on, the game's publisher must publish the update again."
        << "Error 37. Game folder: " + kGame;

    OsmeroError disk = failure(OsmeroError::NotEnoughDiskSpace, "Not enough space on disk to update",
                               "needs 2 MB free on " + kGame + ", 1 MB free");
    // The headline joins message and cause, so the details keep only the number. The cause already
    // names the game folder, so the details leave out the usual "Game folder" ending and the path
    // is still said once.
    QTest::newRow("a full disk: its words, the number in the details")
        << disk << true
        << "Not enough space on disk to update: needs 2 MB free on " + kGame + ", 1 MB free<br />Free some disk "
           "space and run the updater again."
        << "Error 145";
    // With no network code, damaged file or refused path, the cause is all the player reads, and
    // the message, which describes the step, goes to the details after the number.
    QTest::newRow("a failed step: its cause, the step in the details")
        << failure(OsmeroError::GenericFailure, pack, "Request finished before all content was served") << true
        << "Request finished before all content was served" << "Error 1024: " + pack;
}

// What the player reads: no address of a server they do not run, the
// headline never again in the details, each path once.
void tst_PlayerFailureText::words()
{
    QFETCH(OsmeroError, error);
    QFETCH(bool, centerRead);
    QFETCH(QString, html);
    QFETCH(QString, details);

    const PlayerFailureText text(error, centerRead, kGame);
    // A failed comparison ends the row at once, so the checks below run only when both texts
    // match.
    QCOMPARE(text.html(), html);
    QCOMPARE(text.details(), details);
    const QString said = text.html() + '\n' + text.details();
    // These are words of the engine's messages, several of which the rows feed in on purpose. The
    // search covers both texts and minds upper and lower case.
    for (const char* word : {"update center", "its URL", "--center"})
        QVERIFY2(!said.contains(QLatin1String(word)), word);
    // A part is one headline with its lines, as in the row with a link and two folders. Nothing of
    // it may come back in the details. An empty headline or line would fail here too, as every
    // string contains the empty one.
    for (const PlayerFailureText::Part& part : text.parts()) {
        QVERIFY2(!text.details().contains(part.headline), qPrintable(part.headline));
        for (const QString& line : part.lines)
            QVERIFY2(!text.details().contains(line), qPrintable(line));
    }
    // The engine's advice is said as it stands: a command names its folders whole.
    QString prose = said;
    // The hint is escaped first because it is looked for in html. In the row with the player's own
    // folders it names the game folder four times; once it is removed, only the mention in the
    // details is left and the limit of one holds.
    prose.remove(error.get(OsmeroError::HintValue).toString().toHtmlEscaped());
    QVERIFY2(prose.count(kGame) <= 1, qPrintable(said));
    QVERIFY2(said.count(kState) <= 1, qPrintable(said));
}

// Runs the tests with a QCoreApplication and no display, which is enough as the html is only
// compared as a string. The moc include after it is needed because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_PlayerFailureText)
#include "tst_PlayerFailureText.moc"
