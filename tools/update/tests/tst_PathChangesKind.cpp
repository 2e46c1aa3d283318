#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <unistd.h>

// A path that is a file in one version and a folder in the next, or the
// reverse: through osmero-update's own runs, centers that osmero-publish
// wrote and nginx. What the next version replaces goes first, the game
// ends byte for byte the published version, and files of the player's own
// in a folder that becomes a file stop the update before it changes
// anything. A folder that holds no file, whichever version or run emptied
// it, is no obstacle.
class tst_PathChangesKind : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void updateAcrossTheChange_data();
    void updateAcrossTheChange();
    void killBetweenRemovalAndWrite_data();
    void killBetweenRemovalAndWrite();
    void updateOverAnEmptiedFolder_data();
    void updateOverAnEmptiedFolder();

private:
    // Writes every version of `change` into `versions` and publishes them,
    // with `final` the final version.
    bool publish(const QString& versions, const QString& change, const QString& final, bool slow = false);
    // An update of `game` killed (-9) `settle` ms after every path of
    // `removed` is gone; `written` must not be a file yet then.
    void killOnceRemoved(const QString& game, const QStringList& removed, const QString& written,
                         const QStringList& environment = {}, int settle = 0);

    UpdateHostFixture m_fixture;
};

namespace {

const QStringList ThroughService{"BV_INSTALL_AS_ROOT=1"};

// The files of each version of a change, by path: v1 first.
using Versions = QList<QMap<QString, QByteArray>>;

Versions versionsOf(const QString& change)
{
    // Large enough that a rate-limited run still fetches well after the
    // removal.
    const QByteArray content = noise(256 * 1024, 7);
    if (change == QLatin1String("file -> folder"))
        return {{{"thing", "a file\n"}, {"readme.txt", "one\n"}},
                {{"thing/inside.txt", content}, {"thing/more/deeper.txt", "deeper\n"}, {"readme.txt", "two\n"}}};
    if (change == QLatin1String("folder -> file at depth 3"))
        return {{{"deep/er/thing/x/y.txt", "y\n"}, {"deep/er/thing/z.txt", "z\n"}, {"deep/er/kept.txt", "kept\n"}},
                {{"deep/er/thing", content}, {"deep/er/kept.txt", "kept\n"}}};
    // v2 leaves the folders "thing" and "thing/sub" on disk, empty.
    if (change == QLatin1String("folder emptied, then a file"))
        return {{{"thing/inside.txt", "inside\n"}, {"thing/sub/other.txt", "other\n"}, {"readme.txt", "one\n"}},
                {{"readme.txt", "two\n"}},
                {{"thing", content}, {"readme.txt", "three\n"}}};
    // "folder -> file", also with a file of the player's.
    return {{{"thing/inside.txt", "inside\n"}, {"thing/sub/other.txt", "other\n"}, {"readme.txt", "one\n"}},
            {{"thing", content}, {"readme.txt", "two\n"}}};
}

bool writeVersion(const QString& directory, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!writeFile(directory + "/" + it.key(), it.value()))
            return false;
    }
    return true;
}

// Empty when the installation holds exactly `files` (system directory
// aside) with the same bytes; otherwise what differs.
QString differences(const UpdateHostFixture& fixture, const QString& installed, const QMap<QString, QByteArray>& files)
{
    const QMap<QString, QByteArray> actual = fixture.snapshot(installed);
    QStringList problems;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!actual.contains(it.key()))
            problems << "missing " + it.key();
        else if (actual.value(it.key()) != it.value())
            problems << "differs " + it.key();
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!files.contains(it.key()))
            problems << "extra " + it.key();
    }
    return problems.join(", ");
}

qint64 packBytesSince(const UpdateHostFixture& fixture, int requestsBefore)
{
    qint64 bytes = 0;
    for (const NginxServer::Request& request : fixture.center().server().requests().mid(requestsBefore)) {
        if (request.uri.endsWith(".ozpc"))
            bytes += request.bytesSent;
    }
    return bytes;
}

} // namespace

void tst_PathChangesKind::initTestCase()
{
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

void tst_PathChangesKind::init()
{
    QVERIFY(m_fixture.beginCase());
}

void tst_PathChangesKind::cleanup()
{
    m_fixture.endCase();
}

bool tst_PathChangesKind::publish(const QString& versions, const QString& change, const QString& final, bool slow)
{
    const Versions files = versionsOf(change);
    QStringList directories;
    for (int v = 0; v < files.size(); ++v) {
        directories << versions + "/v" + QString::number(v + 1);
        if (!QFileInfo::exists(directories.last()) && !writeVersion(directories.last(), files.at(v)))
            return false;
    }
    return m_fixture.center().publish(directories, {"--final", final}, m_fixture.centerUrl(slow));
}

void tst_PathChangesKind::killOnceRemoved(const QString& game, const QStringList& removed, const QString& written,
                                          const QStringList& environment, int settle)
{
    QProcess* host = nullptr; // while the run lasts
    QElapsedTimer sinceRemoved;
    bool killed = false;
    bool writtenAtKill = true;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (killed)
            return;
        for (const QString& path : removed) {
            if (QFileInfo::exists(game + "/" + path))
                return;
        }
        if (!sinceRemoved.isValid())
            sinceRemoved.start();
        if (sinceRemoved.elapsed() < settle)
            return;
        killed = true;
        host->kill();
        writtenAtKill = QFileInfo(game + "/" + written).isFile();
    });
    const UpdateHostFixture::Run run = m_fixture.run({}, true, QString(), [&](QProcess& process, const QByteArray&) {
        if (!host) {
            host = &process;
            watch.start(2);
        }
    }, environment);
    watch.stop();
    QVERIFY2(killed, run.out + run.err);
    QCOMPARE(run.exitCode, -1);
    QVERIFY2(!writtenAtKill, "the new file was already written");
}

void tst_PathChangesKind::updateAcrossTheChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("playersFile"); // written into the game after v1
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("result");
    for (const bool service : {false, true}) {
        const QStringList environment = service ? ThroughService : QStringList();
        const char* suffix = service ? ", through osmero-service" : "";
        QTest::addRow("file -> folder%s", suffix)
            << "file -> folder" << QString() << environment << "Version 2: 2 added, 1 modified, 1 removed";
        QTest::addRow("folder -> file%s", suffix)
            << "folder -> file" << QString() << environment << "Version 2: 1 added, 1 modified, 2 removed";
        QTest::addRow("folder -> file at depth 3%s", suffix)
            << "folder -> file at depth 3" << QString() << environment << "Version 2: 1 added, 0 modified, 2 removed";
        QTest::addRow("folder holding a player's file -> file%s", suffix)
            << "folder -> file" << "thing/sub/mine.txt" << environment << "Version 2: 1 added, 1 modified, 2 removed";
    }
}

// v1 installed, then updated to v2 where a path changes kind: the game ends
// as v2 byte for byte, and so does an install of v2 from nothing beside it.
// A file of the player's own in the folder that becomes a file fails the
// update while it plans, naming that file, before any pack is fetched or
// anything changed; once the player moved it away, the update goes through.
void tst_PathChangesKind::updateAcrossTheChange()
{
    QFETCH(QString, change);
    QFETCH(QString, playersFile);
    QFETCH(QStringList, environment);
    QFETCH(QString, result);
    if (!environment.isEmpty() && geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    const QTemporaryDir versions;
    const Versions files = versionsOf(change);
    const QString game = m_fixture.installDir();

    QVERIFY2(publish(versions.path(), change, "1"), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QCOMPARE(differences(m_fixture, game, files.first()), QString());

    QVERIFY2(publish(versions.path(), change, "2"), qPrintable(m_fixture.center().errorString()));
    if (!playersFile.isEmpty()) {
        QVERIFY(writeFile(game + "/" + playersFile, "my own\n"));
        QMap<QString, QByteArray> withMine = files.first();
        withMine.insert(playersFile, "my own\n");
        const int requestsBefore = m_fixture.center().server().requests().size();
        run = m_fixture.run({}, false, QString(), {}, environment);
        QVERIFY2(run.exitCode == 1, run.out + run.err);
        const QByteArray refusal = "Error 146: Refusing the file path \"thing\": a file of the game replaces the "
                                   "folder \"" + game.toUtf8() + "/thing\", which holds what the update may not "
                                   "remove: \"" + game.toUtf8() + "/" + playersFile.toUtf8()
                                   + "\"; move that out of the folder, then update again";
        QVERIFY2(run.err.contains(refusal), run.err.constData());
        QCOMPARE(differences(m_fixture, game, withMine), QString());
        QCOMPARE(packBytesSince(m_fixture, requestsBefore), qint64(0));
        QVERIFY(QFile::remove(game + "/" + playersFile));
    }
    run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(run.out.contains("\n" + result.toUtf8() + "\n"), run.out.constData());
    QCOMPARE(differences(m_fixture, game, files.at(1)), QString());
    run = m_fixture.run({"--check"}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0 && run.out.endsWith("Up to date: version 2\n"), run.out + run.err);

    const QTemporaryDir beside;
    const QString fresh = beside.filePath("game");
    run = m_fixture.run({}, false, fresh, {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QCOMPARE(differences(m_fixture, fresh, files.at(1)), QString());
}

void tst_PathChangesKind::killBetweenRemovalAndWrite_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("removed"); // gone before anything is written
    QTest::addColumn<QString>("written");
    QTest::newRow("file -> folder") << "file -> folder" << "thing" << "thing/inside.txt";
    QTest::newRow("folder -> file") << "folder -> file" << "thing/inside.txt" << "thing";
}

// kill -9 of an update as soon as what v2 replaces is gone, while what
// replaces it is still being fetched at nginx's slow rate: the next run
// ends with v2 byte for byte.
void tst_PathChangesKind::killBetweenRemovalAndWrite()
{
    QFETCH(QString, change);
    QFETCH(QString, removed);
    QFETCH(QString, written);
    const QTemporaryDir versions;
    const Versions files = versionsOf(change);
    const QString game = m_fixture.installDir();
    QVERIFY2(publish(versions.path(), change, "1", true), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run({}, true);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(publish(versions.path(), change, "2", true), qPrintable(m_fixture.center().errorString()));
    killOnceRemoved(game, {removed}, written);
    if (QTest::currentTestFailed())
        return;

    run = m_fixture.run({}, true);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QCOMPARE(differences(m_fixture, game, files.at(1)), QString());
}

void tst_PathChangesKind::updateOverAnEmptiedFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("environment");
    for (const bool service : {false, true}) {
        const QStringList environment = service ? ThroughService : QStringList();
        const char* suffix = service ? ", through osmero-service" : "";
        for (const char* how : {"emptied by the previous version", "emptied by a cut run",
                                "holding only empty folders 3 deep", "holding a player's file"})
            QTest::addRow("%s%s", how, suffix) << QString::fromLatin1(how) << environment;
    }
}

// A file comes where a folder stands that holds no file at any depth: the
// folder goes, whichever version or run emptied it, and the game ends byte
// for byte the last version. A file of the player's at any depth in it
// still stops the update before anything is fetched, and the refusal names
// that file alone, not the folders around it.
void tst_PathChangesKind::updateOverAnEmptiedFolder()
{
    QFETCH(QString, how);
    QFETCH(QStringList, environment);
    if (!environment.isEmpty() && geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    const bool cut = how == QLatin1String("emptied by a cut run");
    const QString change = cut || how.startsWith(QLatin1String("holding only")) ? QStringLiteral("folder -> file")
                                                                                 : QStringLiteral("folder emptied, then a file");
    const QTemporaryDir versions;
    const Versions files = versionsOf(change);
    const QString last = QString::number(files.size());
    const QString game = m_fixture.installDir();

    QVERIFY2(publish(versions.path(), change, "1", cut), qPrintable(m_fixture.center().errorString()));
    UpdateHostFixture::Run run = m_fixture.run({}, cut, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    if (files.size() == 3) {
        QVERIFY2(publish(versions.path(), change, "2"), qPrintable(m_fixture.center().errorString()));
        run = m_fixture.run({}, false, QString(), {}, environment);
        QVERIFY2(run.exitCode == 0, run.out + run.err);
        QCOMPARE(differences(m_fixture, game, files.at(1)), QString());
        QVERIFY(QFileInfo(game + "/thing/sub").isDir());
    }
    QVERIFY2(publish(versions.path(), change, last, cut), qPrintable(m_fixture.center().errorString()));

    if (cut) {
        // Killed once both files are gone and recorded; the folders come
        // back as a kill between the last removal and theirs leaves them.
        killOnceRemoved(game, {"thing/inside.txt", "thing/sub/other.txt"}, "thing", environment, 300);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir().mkpath(game + "/thing/sub"));
    } else if (how.startsWith(QLatin1String("holding only"))) {
        QVERIFY(QDir().mkpath(game + "/thing/a/b/c"));
    } else if (how == QLatin1String("holding a player's file")) {
        const QString mine = "thing/x/y/mine.txt";
        QVERIFY(writeFile(game + "/" + mine, "my own\n"));
        QVERIFY(QDir().mkpath(game + "/thing/empty"));
        QMap<QString, QByteArray> withMine = files.at(1);
        withMine.insert(mine, "my own\n");
        const int requestsBefore = m_fixture.center().server().requests().size();
        run = m_fixture.run({}, false, QString(), {}, environment);
        QVERIFY2(run.exitCode == 1, run.out + run.err);
        const QByteArray refusal = "Error 146: Refusing the file path \"thing\": a file of the game replaces the "
                                   "folder \"" + game.toUtf8() + "/thing\", which holds what the update may not "
                                   "remove: \"" + game.toUtf8() + "/" + mine.toUtf8()
                                   + "\"; move that out of the folder, then update again";
        QVERIFY2(run.err.contains(refusal), run.err.constData());
        QCOMPARE(differences(m_fixture, game, withMine), QString());
        QCOMPARE(packBytesSince(m_fixture, requestsBefore), qint64(0));
        QVERIFY(QFile::remove(game + "/" + mine));
    }

    run = m_fixture.run({}, cut, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(run.out.contains("\nVersion " + last.toUtf8() + ": "), run.out.constData());
    QCOMPARE(differences(m_fixture, game, files.last()), QString());
    QVERIFY(QFileInfo(game + "/thing").isFile());
}

QTEST_GUILESS_MAIN(tst_PathChangesKind)
#include "tst_PathChangesKind.moc"
