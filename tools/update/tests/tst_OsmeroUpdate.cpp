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
    void version();
    void badUsage_data();
    void badUsage();
    void refusedDirectory_data();
    void refusedDirectory();
    void checkOnNothingInstalled_data();
    void checkOnNothingInstalled();
    void logFileAndConsole();
    void centerWithoutProject_data();
    void centerWithoutProject();
    void verboseHealthyRunsShowNothing();
    void plainHttpWarning_data();
    void plainHttpWarning();
    void damagedSettingValue();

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
    for (const char* option : {"--center", "--project", "--check", "--log", "--verbose", "--version",
                               "next final version", "130 interrupted"})
        QVERIFY2(help.contains(option), option);
    // Each option's text runs on as one paragraph: a line of it breaks only
    // where the next word would not fit.
    const QStringList lines = help.section("Options:\n", 1).section("\n\n", 0, 0).split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString next = lines.at(i + 1);
        if (!next.startsWith("   ") || next.trimmed().startsWith('-'))
            continue;
        const int fits = 79 - lines.at(i).size() - 1;
        QVERIFY2(next.trimmed().section(' ', 0, 0).size() > fits,
                 qPrintable("broken before it needs to be:\n" + lines.at(i) + "\n" + next));
    }
    QVERIFY2(help.simplified().contains("Only tell whether an update is needed: a newer version, or the project's "
                                        "check script asks for one (exit code 10). Changes nothing on disk."),
             qPrintable(help));
}

void tst_OsmeroUpdate::version()
{
    QProcess process;
    process.start(UpdateHostFixture::hostPath(), {"--version"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(QRegularExpression("^osmero-update \\d+\\.\\d+\\.\\d+\n$").match(out).hasMatch(), qPrintable(out));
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
    QTest::newRow("no project") << QStringList{"--center", "http://127.0.0.1:1/", "a"} << "--project is missing";
    QTest::newRow("empty project") << QStringList{"--center", "http://127.0.0.1:1/", "--project", "", "a"}
                                   << "--project needs a plain name: the path is empty";
    QTest::newRow("project with a slash") << QStringList{"--center", "http://127.0.0.1:1/", "--project", "../x", "a"}
                                          << "--project needs a plain name";
    QTest::newRow("unknown option") << QStringList{"--centre", "http://127.0.0.1:1/"} << "Unknown option";
    QTest::newRow("log in a missing directory")
        << QStringList{"--center", "http://127.0.0.1:1/", "--project", "game", "--log", "/nonexistent/sub/x.log", "a"}
        << "--log needs a file in an existing directory: /nonexistent/sub/x.log";
}

// Bad usage: exit code 2, the reason first on standard error, then where
// the help is; not the help itself, above which the reason would scroll away.
void tst_OsmeroUpdate::badUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QProcess process;
    process.start(UpdateHostFixture::hostPath(), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(err.section('\n', 0, 0).startsWith(reason), qPrintable(err));
    QCOMPARE(err.section('\n', 1), QString("Run \"osmero-update --help\" for the options.\n"));
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void tst_OsmeroUpdate::refusedDirectory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a game without a project") << "files";
    QTest::newRow("only hidden files") << "hidden";
    QTest::newRow("only a name that is not UTF-8") << "bytes";
    QTest::newRow("a file") << "file";
    QTest::newRow("a link to a file") << "link";
    QTest::newRow("another project installed") << "project";
    QTest::newRow("a link at .osmero, to no folder") << "osmero link";
}

// A directory that is neither missing, empty nor the project is refused
// with exit code 2 and left as it was.
void tst_OsmeroUpdate::refusedDirectory()
{
    QFETCH(QString, kind);
    QVERIFY(m_fixture.publish(1));
    const QString dir = m_fixture.installDir();
    // Before the fixture's removal, which leaves what Qt cannot list.
    const auto removeAll = qScopeGuard([&] { removeTreeAt(QFile::encodeName(dir)); });
    const QString project = m_fixture.projectName();
    const QString other = project + "other";
    QByteArray settings;
    if (kind == "project") {
        // Another game of the same center, installed by osmero-update.
        m_fixture.center().setProjectName(other);
        QVERIFY(m_fixture.publish(1));
        const UpdateHostFixture::Run install = m_fixture.run();
        m_fixture.center().setProjectName(project);
        QVERIFY2(install.exitCode == 0, install.err.constData());
        settings = readFile(dir + "/.osmero/project_settings");
        QVERIFY(settings.contains(other.toUtf8()));
    } else if (kind == "files") {
        QVERIFY(writeFile(dir + "/save/slot1.sav", "mine"));
    } else if (kind == "hidden") {
        QVERIFY(writeFile(dir + "/.config", "mine"));
    } else if (kind == "bytes") {
        QVERIFY(writeFileAt(QFile::encodeName(dir) + "/partie\xe9.sav", "mine"));
    } else if (kind == "file") {
        QVERIFY(writeFile(dir, "mine"));
    } else if (kind == "osmero link") {
        QVERIFY(QDir().mkpath(dir) && QFile::link(dir + ".target", dir + "/.osmero"));
    } else {
        QVERIFY(writeFile(dir + ".target", "mine"));
        QVERIFY(QFile::link(dir + ".target", dir));
    }
    const QMap<QString, QByteArray> before = m_fixture.snapshot();
    const UpdateHostFixture::Run run = m_fixture.run();
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("Refused: "), run.err.constData());
    QCOMPARE(m_fixture.snapshot(), before);
    if (kind == "bytes")
        QCOMPARE(entriesByBytes(QFile::encodeName(dir)), (QMap<QByteArray, QByteArray>{{"partie\xe9.sav", "mine"}}));
    if (kind == "project") {
        QVERIFY2(run.err.contains(QString("holds the project \"%1\", not \"%2\"").arg(other, project).toUtf8()),
                 run.err.constData());
        QCOMPARE(readFile(dir + "/.osmero/project_settings"), settings);
        QDir(QDir::tempPath() + "/Brenvo/" + other).removeRecursively();
    } else if (kind == "osmero link") {
        QVERIFY2(run.err.contains(QString("%1 holds no installed project: its .osmero is a symbolic link to no folder "
                                          "this run may open").arg(dir).toUtf8()),
                 run.err.constData());
    } else {
        QVERIFY(!QFileInfo::exists(dir + "/.osmero"));
    }
    QFile::remove(dir);
    QFile::remove(dir + ".target");
}

void tst_OsmeroUpdate::checkOnNothingInstalled_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("a missing directory") << false;
    QTest::newRow("an empty directory") << true;
}

// --check where nothing is installed: the center's next final version is
// available (10), and nothing is written: the directory stays missing or
// empty.
void tst_OsmeroUpdate::checkOnNothingInstalled()
{
    QFETCH(bool, exists);
    QVERIFY(m_fixture.publish(3));
    const QString dir = m_fixture.installDir();
    if (exists)
        QVERIFY(QDir().mkpath(dir));
    const UpdateHostFixture::Run run = m_fixture.run({"--check"});
    QCOMPARE(run.exitCode, 10);
    QCOMPARE(run.out, QByteArray("Checking for updates\nUpdate center read\n"
                                 "Update available: version 3 (nothing installed)\n"));
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(QFileInfo::exists(dir), exists);
    if (exists)
        QVERIFY(QDir(dir).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

// --log receives every line, traces included; the console only the
// program's own lines. A log file that can not be written, or whose
// directory is missing, is a usage error that creates nothing.
void tst_OsmeroUpdate::logFileAndConsole()
{
    QVERIFY(m_fixture.publish(1));
    QTemporaryDir logs;
    const QString log = logs.filePath("update.log");
    const UpdateHostFixture::Run run = m_fixture.run({"--log", log});
    QCOMPARE(run.exitCode, 0);
    const QByteArray logged = readFile(log);
    QVERIFY2(logged.contains("[0] Checking updates..."), logged.constData());
    QVERIFY(logged.contains("[3] Repo url changed, forcing update"));
    QCOMPARE(run.err, QByteArray());
    const QRegularExpression own("^(Checking for updates|Update center read|Updating|"
                                 "[ 1-9][ 0-9][0-9] %.*|Version 1: 12 added, 0 modified, 0 removed)$");
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(own.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    }

    const UpdateHostFixture::Run bad = m_fixture.run({"--check", "--log", logs.path()});
    QCOMPARE(bad.exitCode, 2);
    QVERIFY2(bad.err.contains("Can not write the log file"), bad.err.constData());

    const UpdateHostFixture::Run missing = m_fixture.run({"--check", "--log", logs.filePath("sub/update.log")});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.err.contains("--log needs a file in an existing directory"), missing.err.constData());
    QVERIFY(!QFileInfo::exists(logs.filePath("sub")));
}

void tst_OsmeroUpdate::centerWithoutProject_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::newRow("plain") << false;
    QTest::newRow("--verbose") << true;
}

// A center that does not publish the project: exit code 1 and one line
// with the error code and message; --verbose shows the engine's errors
// first, without time stamps or source paths.
void tst_OsmeroUpdate::centerWithoutProject()
{
    QFETCH(bool, verbose);
    const UpdateHostFixture::Run run = m_fixture.run(verbose ? QStringList{"--verbose"} : QStringList());
    QCOMPARE(run.exitCode, 1);
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith("Error 404: "), run.err.constData());
    if (verbose) {
        QVERIFY2(run.err.contains("\nerror: "), run.err.constData());
        for (const QByteArray& line : lines.mid(0, lines.size() - 1))
            QVERIFY2(line.startsWith("error: ") || line.startsWith("warning: "), line.constData());
        QVERIFY2(!run.err.contains("[5]") && !run.err.contains(".cpp:"), run.err.constData());
    } else {
        QCOMPARE(lines.size(), 1);
    }
    QVERIFY(m_fixture.snapshot().isEmpty());
}

// --verbose shows the engine's warnings and errors that a user can act on:
// an installation and an update that go well have none, while the log
// file keeps the engine's own lines at their levels.
void tst_OsmeroUpdate::verboseHealthyRunsShowNothing()
{
    QTemporaryDir logs;
    const QString log = logs.filePath("update.log");
    for (int version : {1, 2}) {
        QVERIFY(m_fixture.publish(version));
        const UpdateHostFixture::Run run = m_fixture.run({"--verbose", "--log", log});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(run.err, QByteArray());
    }
    QVERIFY2(readFile(log).contains("CHANGING GROUP"), "the log file lost the engine's own lines");
}

void tst_OsmeroUpdate::plainHttpWarning_data()
{
    QTest::addColumn<QString>("center");
    QTest::addColumn<bool>("warned");
    // Nothing listens on port 1: each run fails at once.
    QTest::newRow("http to another host") << "http://0.0.0.0:1/" << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:1/" << false;
    QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2:1/" << false;
    QTest::newRow("http to localhost") << "http://LocalHost:1/" << false;
    QTest::newRow("http to ::1") << "http://[::1]:1/" << false;
    QTest::newRow("https to another host") << "https://0.0.0.0:1/" << false;
}

// The whole game comes from the center: over plain http to another host,
// one warning line says that anyone on the way can change it.
void tst_OsmeroUpdate::plainHttpWarning()
{
    QFETCH(QString, center);
    QFETCH(bool, warned);
    QProcess process;
    process.start(UpdateHostFixture::hostPath(),
                  {"--center", center, "--project", m_fixture.projectName(), "--check", m_fixture.installDir()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QByteArray err = process.readAllStandardError();
    const QByteArray warning = "Warning: " + center.toUtf8() + " is plain http: anyone on the network path can "
                               "change the game it sends, programs and update scripts included. Serve update "
                               "centers over https.\n";
    QCOMPARE(err.startsWith(warning), warned);
    QCOMPARE(err.count("Warning: "), warned ? 1 : 0);
}

// A typed value of the game's settings whose stream claims 2^31 values is
// no value: a check and an update read the other settings and end as they
// would without it, and the update writes it back as no value.
void tst_OsmeroUpdate::damagedSettingValue()
{
    QVERIFY(m_fixture.publish(1));
    const UpdateHostFixture::Run install = m_fixture.run();
    QVERIFY2(install.exitCode == 0, install.err.constData());
    const QString path = m_fixture.installDir() + "/.osmero/project_settings";
    QByteArray settings = readFile(path);
    QVERIFY2(settings.startsWith("[General]\n"), settings.constData());
    settings.insert(10, "broken=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
    QVERIFY(writeFile(path, settings));

    const UpdateHostFixture::Run check = m_fixture.run({"--check"});
    QVERIFY2(check.exitCode == 0, check.out + check.err);
    QCOMPARE(UpdateHostFixture::lastLine(check.out), QString("Up to date: version 1"));

    QVERIFY(m_fixture.publish(2));
    const UpdateHostFixture::Run update = m_fixture.run({"--verbose"});
    QVERIFY2(update.exitCode == 0, update.out + update.err);
    QVERIFY2(update.err.contains("Setting broken is damaged, read as no value: a list claims 2147483647 items"),
             update.err.constData());
    const QByteArray after = readFile(path);
    QVERIFY2(after.contains("\nbroken=@Invalid()\n") && after.contains("\nproject_id="), after.constData());
}

QTEST_GUILESS_MAIN(tst_OsmeroUpdate)
#include "tst_OsmeroUpdate.moc"
