#include "GameStart.h"

#include "ShellSession.h"
#include "TestFiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// osmero-game-start run as the launcher runs it: a start that can not take
// the user's rights whole, or can not run the game with them, ends with code
// 127 and one line that says why, and the game never runs; a game it starts
// keeps no terminal of root's.
class tst_GameStart : public QObject
{
    Q_OBJECT

private slots:
    void refused_data()
    {
        // {} stands for a folder of root's alone, {game} for the game's folder.
        QTest::addColumn<bool>("asNobody"); // started by nobody rather than root
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QString>("why");
        QTest::newRow("a command line the launcher never writes")
            << false << QStringList{"--", "{game}/game"} << "no --uid given";
        QTest::newRow("started by another user than root")
            << true << QStringList{"--uid=65534", "--", "{game}/game"}
            << "Can not start {game}/game with nobody's (uid 65534) rights: only root takes another user's rights";
        QTest::newRow("root's rights") << false << QStringList{"--uid=0", "--", "{game}/game"}
                                       << "Can not start {game}/game with root's (uid 0) rights: a game is never "
                                          "started as root here";
        QTest::newRow("a user without account")
            << false << QStringList{"--uid=54321", "--", "{game}/game"}
            << "Can not start {game}/game with uid 54321's rights: no user account can be found for uid 54321";
        QTest::newRow("a folder the user may not enter")
            << false << QStringList{"--uid=65534", "--directory={}", "--", "{game}/game"}
            << "Can not start {game}/game with nobody's (uid 65534) rights: {}: Permission denied";
        QTest::newRow("a program the user may not run")
            << false << QStringList{"--uid=65534", "--", "{}/game"}
            << "Can not start {}/game with nobody's (uid 65534) rights: Permission denied";
        QTest::newRow("a program that is not there")
            << false << QStringList{"--uid=65534", "--directory={game}", "--", "./missing"}
            << "Can not start ./missing with nobody's (uid 65534) rights: No such file or directory";
    }

    void refused()
    {
        QFETCH(bool, asNobody);
        QFETCH(QStringList, commandLine);
        QFETCH(QString, why);
        if (::geteuid() != 0)
            QSKIP("taking another user's rights needs root");
        if (asNobody && QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("running as nobody needs setpriv");
        // Open to all: a game that ran as nobody would say so too.
        QTemporaryDir base;
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0777) == 0);
        const QString roots = base.filePath("roots");
        const QString game = base.filePath("game");
        const QString ran = base.filePath("ran");
        QVERIFY(makeOwnedFolder(roots, 0, 0700) && makeOwnedFolder(game, 65534, 0755));
        // The game and root's copy of it: each says that it ran.
        const QByteArray script = "#!/bin/sh\ntouch " + QFile::encodeName(ran) + "\n";
        for (const QString& program : {roots + "/game", game + "/game"}) {
            QVERIFY(writeFile(program, script));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                       | QFile::ExeOther));
        }
        for (QString& argument : commandLine)
            argument.replace("{game}", game).replace("{}", roots);
        why.replace("{game}", game).replace("{}", roots);

        const QString starter = qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-game-start";
        QProcess process;
        if (asNobody)
            process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--", starter}
                                         + commandLine);
        else
            process.start(starter, commandLine);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), bvo::updater::GameStart::CannotStart);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), "osmero-game-start: " + why + '\n');
        QVERIFY(!QFileInfo::exists(ran));
    }

    // Root's updater started from root's terminal: the game it starts with
    // the player's rights has no controlling terminal, so it can queue no
    // input there for root's shell to run.
    void gameLeavesRootsTerminal()
    {
        if (::geteuid() != 0)
            QSKIP("taking another user's rights needs root");
        QTemporaryDir base;
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0777) == 0);
        const QString record = base.filePath("record");
        ShellSession session;
        QVERIFY2(session.isReady(), qPrintable(session.errorString()));
        // Field 7 of its status is its controlling terminal's number.
        const QString game = "cut -d' ' -f7 /proc/$$/stat > \"$0\"; echo typed > /dev/tty || echo refused >> \"$0\"";
        QVERIFY2(session.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-game-start",
                               {"--uid=65534", "--", "/bin/sh", "-c", game, record}, QProcess::systemEnvironment()),
                 qPrintable(session.errorString()));
        QVERIFY(session.waitForFinished(30000));
        QCOMPARE(session.exitCode(), 0);
        QCOMPARE(readFile(record), QByteArray("0\nrefused\n"));
        QCOMPARE(session.takeTypedInput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(tst_GameStart)
#include "tst_GameStart.moc"
