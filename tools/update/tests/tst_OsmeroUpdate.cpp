#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

// osmero-update as a process: its command line, the directories it refuses,
// its check, its log and its errors.
class tst_OsmeroUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void help();
    void badUsage_data();
    void badUsage();
    void refusedDirectory_data();
    void refusedDirectory();
    void checkOnNothingInstalled();
    void logFileAndConsole();
    void centerWithoutProject();

private:
    UpdateHostFixture m_fixture;
};

void tst_OsmeroUpdate::initTestCase()
{
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

void tst_OsmeroUpdate::init()
{
    QVERIFY(m_fixture.beginCase());
}

void tst_OsmeroUpdate::cleanup()
{
    m_fixture.endCase();
}

void tst_OsmeroUpdate::help()
{
    QProcess process;
    process.start(UpdateHostFixture::hostPath(), {"--help"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    for (const char* option : {"--center", "--project", "--check", "--log", "130 interrupted"})
        QVERIFY2(help.contains(option), option);
}

void tst_OsmeroUpdate::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << QStringList() << "--center needs an http or https URL";
    QTest::newRow("no directory") << QStringList{"--center", "http://127.0.0.1:1/", "--project", "game"}
                                  << "One DIRECTORY is needed";
    QTest::newRow("two directories") << QStringList{"--center", "http://127.0.0.1:1/", "--project", "game", "a", "b"}
                                     << "One DIRECTORY is needed";
    QTest::newRow("file URL") << QStringList{"--center", "file:///etc/", "--project", "game", "a"}
                              << "--center needs an http or https URL";
    QTest::newRow("no project") << QStringList{"--center", "http://127.0.0.1:1/", "a"} << "--project needs a plain name";
    QTest::newRow("project with a slash") << QStringList{"--center", "http://127.0.0.1:1/", "--project", "../x", "a"}
                                          << "--project needs a plain name";
    QTest::newRow("unknown option") << QStringList{"--centre", "http://127.0.0.1:1/"} << "Unknown option";
}

// Bad usage: exit code 2, the reason and the help on standard error.
void tst_OsmeroUpdate::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QProcess process;
    process.start(UpdateHostFixture::hostPath(), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(err.contains(reason), qPrintable(err));
    QVERIFY(err.contains("--center"));
}

void tst_OsmeroUpdate::refusedDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a game without a project") << "files";
    QTest::newRow("only hidden files") << "hidden";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
}

// A directory that is neither missing, empty nor a project is refused with
// exit code 2 and left as it was.
void tst_OsmeroUpdate::refusedDirectory()
{
    QFETCH(QString, kind);
    QVERIFY(m_fixture.publish(1));
    const QString dir = m_fixture.installDir();
    if (kind == "files") {
        QVERIFY(writeFile(dir + "/save/slot1.sav", "mine"));
    } else if (kind == "hidden") {
        QVERIFY(writeFile(dir + "/.config", "mine"));
    } else if (kind == "file") {
        QVERIFY(writeFile(dir, "mine"));
    } else {
        QVERIFY(writeFile(dir + ".target", "mine"));
        QVERIFY(QFile::link(dir + ".target", dir));
    }
    const QMap<QString, QByteArray> before = m_fixture.snapshot();
    const UpdateHostFixture::Run run = m_fixture.run();
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("Refused: "), run.err.constData());
    QCOMPARE(m_fixture.snapshot(), before);
    QVERIFY(!QFileInfo::exists(dir + "/.osmero"));
    QFile::remove(dir);
    QFile::remove(dir + ".target");
}

// --check on a missing directory: an update is available (10), nothing is
// installed.
void tst_OsmeroUpdate::checkOnNothingInstalled()
{
    QVERIFY(m_fixture.publish(3));
    const UpdateHostFixture::Run run = m_fixture.run({"--check"});
    QCOMPARE(run.exitCode, 10);
    QVERIFY2(run.out.contains("Update available"), run.out.constData());
    QVERIFY2(run.out.startsWith("Checking for updates\nUpdate center read\n"), run.out.constData());
    QVERIFY(m_fixture.snapshot().isEmpty());
}

// --log receives every line, traces included; the console only errors.
void tst_OsmeroUpdate::logFileAndConsole()
{
    QVERIFY(m_fixture.publish(1));
    QTemporaryDir logs;
    const QString log = logs.filePath("sub/update.log");
    const UpdateHostFixture::Run run = m_fixture.run({"--check", "--log", log});
    QCOMPARE(run.exitCode, 10);
    const QByteArray logged = readFile(log);
    QVERIFY2(logged.contains("[0] Checking updates..."), logged.constData());
    QVERIFY(logged.contains("[3] Repo url changed, forcing update"));
    QVERIFY2(!run.err.contains("[3]") && !run.err.contains("[0]"), run.err.constData());

    const UpdateHostFixture::Run bad = m_fixture.run({"--check", "--log", logs.path()});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY2(bad.err.contains("Can not write the log file"), bad.err.constData());
}

// A center that does not publish the project: exit code 1, the error code
// and message, and the engine's error line on the console.
void tst_OsmeroUpdate::centerWithoutProject()
{
    const UpdateHostFixture::Run run = m_fixture.run();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Error 404: "), run.err.constData());
    QVERIFY2(run.err.contains("[5]"), run.err.constData());
    QVERIFY(m_fixture.snapshot().isEmpty());
}

QTEST_GUILESS_MAIN(tst_OsmeroUpdate)
#include "tst_OsmeroUpdate.moc"
