/*
 * A round trip builds a GameStartCommand, turns it into a list of arguments, parses that list and
 * compares each getter with what was set. The refusal table goes the other way: it hands
 * hand-written lists to parse() and expects an invalid command with an exact message, so rewording
 * a message in the parser means changing its row here. Between the two, one plain test covers a
 * command without a program, whose list a caller completes by appending to it.
 */
#include "GameStartCommand.h"

#include <QtTest>

using bvo::updater::GameStartCommand;

// osmero-game-start's command line: what the launcher writes reads back
// whole, and a line it did not write is refused with its reason, so that
// root never starts a program it was not told to start whole.
class tst_GameStartCommand : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with readsWhatIsWritten() by the "_data" suffix and runs that test once
    // for each row. The column names must match the QFETCH names there.
    void readsWhatIsWritten_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("the program alone") << -1 << "" << false << QStringList();
        // The space in the folder needs no quoting, because each option is one element of a list
        // and no shell splits it.
        QTest::newRow("everything") << 7 << "/games/my game" << true << QStringList{"-cp", "a.jar", "Main"};
        // After "--" nothing is an option of the starter's.
        QTest::newRow("arguments that look like options")
            << 3 << "" << false << QStringList{"--", "--uid=0", "--directory=/root", ""};
    }

    void readsWhatIsWritten()
    {
        QFETCH(int, status);
        QFETCH(QString, directory);
        QFETCH(bool, executable);
        QFETCH(QStringList, arguments);
        GameStartCommand written(65534, QStringLiteral("/usr/bin/java"), arguments);
        written.setStatusDescriptor(status);
        written.setDirectory(directory);
        written.setMakesExecutable(executable);

        const GameStartCommand read = GameStartCommand::parse(written.arguments());
        // Checked before the getters, so that a line refused by mistake reports the parser's
        // reason instead of a puzzling mismatch further down.
        QVERIFY2(read.isValid(), qPrintable(read.why()));
        QCOMPARE(read.user(), uid_t(65534));
        QCOMPARE(read.program(), QStringLiteral("/usr/bin/java"));
        QCOMPARE(read.programArguments(), arguments);
        QCOMPARE(read.statusDescriptor(), status);
        QCOMPARE(read.directory(), directory);
        QCOMPARE(read.makesExecutable(), executable);
    }

    // Without a program, the line ends with "--": a prefix to which the
    // caller adds what to start.
    void prefixEndsTheOptions()
    {
        // The whole list is compared, so an option that was not set must leave nothing behind: no
        // empty folder, no status of -1.
        QCOMPARE(GameStartCommand(1000).arguments(), (QStringList{"--uid=1000", "--"}));
        QCOMPARE(GameStartCommand::parse(GameStartCommand(1000).arguments() + QStringList{"/bin/true"}).program(),
                 QStringLiteral("/bin/true"));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QString>("why");
        // This line lacks both the user and the program. The expected message fixes which one is
        // reported: the missing user.
        QTest::newRow("nothing") << QStringList() << "no --uid given";
        QTest::newRow("no user") << QStringList{"--", "/bin/true"} << "no --uid given";
        QTest::newRow("no program") << QStringList{"--uid=1000"} << "no program to start after \"--\"";
        QTest::newRow("nothing after the separator") << QStringList{"--uid=1000", "--"}
                                                     << "no program to start after \"--\"";
        // An empty string after "--" counts as no program, although the list does have an element
        // there.
        QTest::newRow("an empty program") << QStringList{"--uid=1000", "--", ""} << "no program to start after \"--\"";
        QTest::newRow("a user name") << QStringList{"--uid=nobody", "--", "/bin/true"}
                                     << "--uid needs a user id, not \"nobody\"";
        QTest::newRow("an empty user") << QStringList{"--uid=", "--", "/bin/true"} << "--uid needs a user id, not \"\"";
        QTest::newRow("a negative user") << QStringList{"--uid=-1", "--", "/bin/true"}
                                         << "--uid needs a user id, not \"-1\"";
        // Many number parsers accept a leading sign. Here only plain digits count, so "+5" must
        // not pass as 5.
        QTest::newRow("a signed user") << QStringList{"--uid=+5", "--", "/bin/true"}
                                       << "--uid needs a user id, not \"+5\"";
        // 4294967295 is 2^32 - 1, the same bits as uid_t(-1), which calls such as setresuid take
        // as "leave this id alone". Accepting it would keep the caller's user.
        QTest::newRow("the id that means no change") << QStringList{"--uid=4294967295", "--", "/bin/true"}
                                                     << "--uid needs a user id, not \"4294967295\"";
        // 2^32 cut down to 32 bits is 0, the id of root, so the range has to be checked before any
        // narrowing.
        QTest::newRow("a user beyond 32 bits") << QStringList{"--uid=4294967296", "--", "/bin/true"}
                                               << "--uid needs a user id, not \"4294967296\"";
        // These are the Arabic-Indic digits one and zero. A test for digits that accepts all of
        // Unicode would let them through as 10.
        QTest::newRow("other digits") << QStringList{"--uid=\u0661\u0660", "--", "/bin/true"}
                                      << "--uid needs a user id, not \"\u0661\u0660\"";
        QTest::newRow("two users") << QStringList{"--uid=1000", "--uid=0", "--", "/bin/true"} << "--uid is given twice";
        // 2 is the highest descriptor still refused, and 3, used in the round trip above, the
        // lowest one accepted.
        QTest::newRow("standard error as status") << QStringList{"--uid=1000", "--status-fd=2", "--", "/bin/true"}
                                                  << "--status-fd needs a descriptor above standard error, not \"2\"";
        // One more than the largest 32-bit int, so a conversion that wraps would turn it negative.
        QTest::newRow("a status beyond an int")
            << QStringList{"--uid=1000", "--status-fd=2147483648", "--", "/bin/true"}
            << "--status-fd needs a descriptor above standard error, not \"2147483648\"";
        QTest::newRow("two statuses") << QStringList{"--uid=1000", "--status-fd=3", "--status-fd=4", "--", "/bin/true"}
                                      << "--status-fd is given twice";
        // The option with nothing after "=" is an error, while a command whose directory() is
        // empty reads back as valid above. Such a command therefore has to be written without the
        // option.
        QTest::newRow("an empty folder") << QStringList{"--uid=1000", "--directory=", "--", "/bin/true"}
                                         << "--directory needs a folder";
        QTest::newRow("two folders") << QStringList{"--uid=1000", "--directory=/a", "--directory=/b", "--", "/bin/true"}
                                     << "--directory is given twice";
        QTest::newRow("executable twice") << QStringList{"--uid=1000", "--executable", "--executable", "--", "/bin/true"}
                                          << "--executable is given twice";
        QTest::newRow("an unknown option") << QStringList{"--uid=1000", "--keep-environment", "--", "/bin/true"}
                                           << "unknown option \"--keep-environment\"";
        // A bare path is not taken for the program, and the complaint is about the path rather
        // than about the missing "--".
        QTest::newRow("the program before the separator") << QStringList{"--uid=1000", "/bin/true"}
                                                          << "unknown option \"/bin/true\"";
    }

    void refused()
    {
        QFETCH(QStringList, commandLine);
        const GameStartCommand command = GameStartCommand::parse(commandLine);
        QVERIFY(!command.isValid());
        // QTEST compares with the "why" column of the current row, which is why that column has no
        // QFETCH.
        QTEST(command.why(), "why");
    }
};

QTEST_GUILESS_MAIN(tst_GameStartCommand)
#include "tst_GameStartCommand.moc"
