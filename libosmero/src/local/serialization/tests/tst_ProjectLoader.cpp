#include "local/serialization/ProjectLoader.h"

#include "local/ProjectDirectory.h"
#include "local/serialization/LocalTreeFile.h"

#include <LogCapture.h>
#include <TestFiles.h>
#include <TreeState.h>
#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>

#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace bvo::osmero;

namespace {

QByteArray journalLine(const QString& path, const char* version)
{
    return path.toUtf8() + "|00ff|1|0|7|2022-02-03T04:05:06Z|" + version + "|base\n";
}

// A game folder of `owner` holding a project of its own, as a user could
// put one in place of another.
bool installedFolder(const QString& path, uid_t owner)
{
    const QString settings = path + "/.osmero/project_settings";
    const QByteArray folder = QFile::encodeName(path);
    return writeFile(settings, "[General]\nproject_id=game\n") && ::chown(folder.constData(), owner, owner) == 0
           && ::chown(QFile::encodeName(path + "/.osmero").constData(), owner, owner) == 0
           && ::chown(QFile::encodeName(settings).constData(), owner, owner) == 0;
}

} // namespace

class tst_ProjectLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshDirectory();
    void missingDirectoryWithoutCreate();
    void journalIsReplayedNotSaved_data();
    void journalIsReplayedNotSaved();
    void earlierBuildsRunFiles_data();
    void earlierBuildsRunFiles();
    void osValue_data();
    void osValue();
    void projectIdentity_data();
    void projectIdentity();
    void componentsFromSettings();
    void saveAndLoadAgain();
    void componentNamesRoundTrip_data();
    void componentNamesRoundTrip();
    void componentNamesWrittenBeforeStillMatch();
    void damagedTreeGivesOneNodeTree();
    void rootInstallationWithoutService();
    void failedTreeSaveNamesItsPath_data();
    void failedTreeSaveNamesItsPath();
    void gameFolderIsTheDecidedOwners_data();
    void gameFolderIsTheDecidedOwners();

private:
    std::unique_ptr<Project> load(const QString& name = QStringLiteral("game"));

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Osmero> m_root;
    QString m_projectPath;
    QString m_cachePath;
};

void tst_ProjectLoader::init()
{
    m_dir.reset(new QTemporaryDir);
    m_root.reset(new Osmero);
    m_projectPath = m_dir->filePath("install/game");
    m_cachePath = m_dir->filePath("cache");
}

void tst_ProjectLoader::cleanup()
{
    qunsetenv("BV_INSTALL_AS_ROOT");
    m_root.reset();
    m_dir.reset();
}

std::unique_ptr<Project> tst_ProjectLoader::load(const QString& name)
{
    return std::unique_ptr<Project>(bv_load_project(m_root->api(), name, QDir(m_projectPath), QDir(m_cachePath), true));
}

void tst_ProjectLoader::freshDirectory()
{
    LogCapture log;
    const auto project = load();
    QVERIFY(project);
    QVERIFY2(QFileInfo(m_projectPath + "/.osmero").isDir(), "the system directory is created");
    QVERIFY(log.contains("Project tree not found (or, IGNORE_LOCAL_TREE) - creating it", 4));
    QVERIFY(!project->tree().isNull());
    QCOMPARE(project->tree().root()->childrenCount(), 0);
    QVERIFY(!project->tree().root()->isFile());
    QVERIFY(project->components().isEmpty());
    QCOMPARE(project->installedOs(), int(Project::Linux));
    QVERIFY(project->isValid());
    QCOMPARE(project->name(), QStringLiteral("game"));
    QCOMPARE(project->projectDirectory().absolutePath(), QDir(m_projectPath).absolutePath());
}

void tst_ProjectLoader::missingDirectoryWithoutCreate()
{
    QVERIFY(!bv_load_project(m_root->api(), "game", QDir(m_projectPath), QDir(m_cachePath), false));
    QVERIFY(!QFileInfo::exists(m_projectPath));
}

void tst_ProjectLoader::journalIsReplayedNotSaved_data()
{
    QTest::addColumn<QString>("journal"); // below the folder (".osmero/...") or the cache ("runs/...")
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<bool>("replayed");
    QTest::addColumn<bool>("removed"); // by the save
    QTest::newRow("in the game") << ".osmero/update_nodes_cache" << QByteArray() << true << true;
    // Where an earlier build kept the journal of a run through the service:
    // every copy of the folder may still resume from it.
    QTest::newRow("in the cache, of the marker's run")
        << "runs/0a1b/update_nodes_cache" << QByteArray("1\0target=2\nrun=0a1b", 19) << true << false;
    QTest::newRow("in the cache, of the marker's run, its folder named")
        << "runs/0a1b/update_nodes_cache" << QByteArray("1\0target=2\nrun=0a1b\nhome=2049-131", 33) << true
        << false;
    QTest::newRow("in the cache, of another run")
        << "runs/2c3d/update_nodes_cache" << QByteArray("1\0target=2\nrun=0a1b", 19) << false << false;
    // A new folder where a folder whose run was cut stood.
    QTest::newRow("in the cache, no marker") << "runs/0a1b/update_nodes_cache" << QByteArray() << false << false;
}

// A loaded project holds what the journals of its folder's last run
// recorded; the load leaves them and the saved tree as they are, and the
// next save takes them in and removes the one in the game.
void tst_ProjectLoader::journalIsReplayedNotSaved()
{
    QFETCH(QString, journal);
    QFETCH(QByteArray, marker);
    QFETCH(bool, replayed);
    QFETCH(bool, removed);
    QVERIFY(load());
    const QString path = journal.startsWith(".osmero/") ? m_projectPath + "/" + journal : m_cachePath + "/" + journal;
    QVERIFY(writeFile(path, journalLine("data/a.bin", "1.1") + journalLine("b.txt", "1.1")));
    if (!marker.isEmpty())
        QVERIFY(writeFile(m_projectPath + "/.osmero/update_in_progress", marker));
    const auto project = load();
    QCOMPARE(bool(project->tree().find("data/a.bin")), replayed);
    QVERIFY2(!QFileInfo::exists(m_projectPath + "/.osmero/project_tree"), "the load saves nothing");
    QCOMPARE(readFile(path), journalLine("data/a.bin", "1.1") + journalLine("b.txt", "1.1"));

    QVERIFY(project->save(nullptr));
    QCOMPARE(QFileInfo::exists(path), !removed);
    if (!removed)
        QCOMPARE(readFile(path), journalLine("data/a.bin", "1.1") + journalLine("b.txt", "1.1"));
    QCOMPARE(bool(load()->tree().find("data/a.bin")), replayed);
}

void tst_ProjectLoader::earlierBuildsRunFiles_data()
{
    QTest::addColumn<QByteArray>("settings"); // the folder's saved settings, [General]
    QTest::addColumn<bool>("ownMarker");      // a run of this folder's own to resume
    QTest::addColumn<QString>("kept");        // "by project", "by folder" or "by folder, another named"
    QTest::addColumn<bool>("taken");
    QTest::newRow("an update of this folder did not complete")
        << QByteArray("needUpdate=true") << false << "by project" << true;
    QTest::newRow("its last update completed") << QByteArray("needUpdate=false") << false << "by project" << false;
    QTest::newRow("nothing installed") << QByteArray() << false << "by project" << false;
    QTest::newRow("a run of its own to resume") << QByteArray("needUpdate=true") << true << "by project" << false;
    QTest::newRow("kept by folder, for this one") << QByteArray("needUpdate=true") << false << "by folder" << true;
    QTest::newRow("kept by folder, for one of its path that is gone")
        << QByteArray("needUpdate=true") << false << "by folder, another named" << false;
    QTest::newRow("kept by folder, a fresh install at its path")
        << QByteArray() << false << "by folder" << false;
}

// The marker and journal of an earlier build lie in the cache directory:
// for the project, naming no folder, or in a directory named by a digest of
// a folder's path. Only a folder whose last update did not complete, that
// has no run of its own, and for which they were left (the one they name)
// takes them up; loading reads them where they are.
void tst_ProjectLoader::earlierBuildsRunFiles()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, ownMarker);
    QFETCH(QString, kept);
    QFETCH(bool, taken);
    QVERIFY(load());
    const QString real = QFileInfo(m_projectPath).canonicalFilePath();
    QString place = m_cachePath;
    QByteArray marker("1\0target=2", 10);
    if (kept.startsWith("by folder")) {
        place += "/folders/" + QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Md5).toHex();
        marker += "\nfolder=" + (kept == "by folder" ? real.toUtf8() : QByteArray("/games/gone"));
    }
    if (!settings.isEmpty())
        QVERIFY(writeFile(m_projectPath + "/.osmero/project_settings", "[General]\nproject_id=game\n" + settings + "\n"));
    if (ownMarker)
        QVERIFY(writeFile(m_projectPath + "/.osmero/update_in_progress", QByteArray("2\0target=3", 10)));
    QVERIFY(writeFile(place + "/update_in_progress", marker));
    QVERIFY(writeFile(place + "/update_nodes_cache", journalLine("data/a.bin", "2")));

    const auto project = load();
    QCOMPARE(bool(project->tree().find("data/a.bin")), taken);
    QCOMPARE(readFile(place + "/update_in_progress"), marker);
    QCOMPARE(readFile(place + "/update_nodes_cache"), journalLine("data/a.bin", "2"));
    QCOMPARE(project->hasInterruptedUpdate(), taken || ownMarker);
    if (taken || ownMarker)
        QCOMPARE(project->interruptedTarget(), bvo::VersionNumber(taken ? "2" : "3"));
}

void tst_ProjectLoader::osValue_data()
{
    QTest::addColumn<QString>("os");
    QTest::addColumn<int>("expected");
    QTest::newRow("Windows") << "Windows" << 1;
    QTest::newRow("macos in lower case, more text") << "macosx 10.6" << 4;
    QTest::newRow("linux") << "linux" << 2;
    QTest::newRow("other text") << "BeOS" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_ProjectLoader::osValue()
{
    QFETCH(QString, os);
    QFETCH(int, expected);
    QVERIFY(writeFile(m_projectPath + "/.osmero/project_settings", "[General]\nos=" + os.toUtf8() + "\n"));
    QCOMPARE(load()->installedOs(), expected);
}

void tst_ProjectLoader::projectIdentity_data()
{
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<bool>("same");
    QTest::newRow("blanks differ") << "  my   game " << true;
    QTest::newRow("another project") << "other" << false;
}

void tst_ProjectLoader::projectIdentity()
{
    QFETCH(QString, storedId);
    QFETCH(bool, same);
    ProjectNode* root = ProjectNode::createDirectory(QString());
    auto* file = new ProjectNode;
    file->setName("a.bin");
    file->setVersion(bvo::VersionNumber("2.0"));
    root->addChild(file);
    QVERIFY(bv_localtree_to_file(ProjectTree(root), m_projectPath + "/.osmero/project_tree", bvo::Filesystem::NoOptions));
    QVERIFY(writeFile(m_projectPath + "/.osmero/project_settings", "[General]\nproject_id=" + storedId.toUtf8() + "\n"));
    QVERIFY(writeFile(m_projectPath + "/.osmero/update_nodes_cache", journalLine("journal.bin", "2.0")));

    LogCapture log;
    const auto project = load("my game");
    QCOMPARE(bool(project->tree().find("journal.bin")), same);
    QCOMPARE(project->tree().find("a.bin")->version(), same ? bvo::VersionNumber("2.0") : bvo::VersionNumber(0));
    QCOMPARE(log.contains("Not the same project, seting project version to 0", 4), !same);
}

void tst_ProjectLoader::componentsFromSettings()
{
    QVERIFY(writeFile(m_projectPath + "/.osmero/project_settings",
                      "[components]\nbase=installed\nhd=empty\nmusic=maybe\n"));
    const auto project = load();
    QCOMPARE(project->components().size(), 3);
    const Component base = project->componentByName("base");
    QVERIFY(base.isActivated() && !base.isEmpty());
    const Component hd = project->componentByName("hd");
    QVERIFY(hd.isActivated() && hd.isEmpty());
    const Component music = project->componentByName("music");
    QVERIFY(music.isValid() && !music.isActivated());
}

void tst_ProjectLoader::saveAndLoadAgain()
{
    {
        auto project = load();
        project->setSetting("uc_url", QStringLiteral("http://example.org/"));
        project->setInstalledOs(Project::MacOsX);
        project->setState(Project::Installed, true);
        project->setState(Project::NeedUpdate, true);
        Component base("base");
        base.activate(true);
        project->addComponent(base);
        project->addComponent(Component("off"));
        auto* node = new ProjectNode;
        node->setName("a.bin");
        node->setSize(4294967295u);
        project->tree().root()->addChild(node);
        QVERIFY(project->save(nullptr));
    }
    const auto project = load();
    QCOMPARE(project->setting("uc_url").toString(), QStringLiteral("http://example.org/"));
    QCOMPARE(project->installedOs(), int(Project::MacOsX));
    QVERIFY(project->storedState().testFlag(Project::Installed));
    QVERIFY(project->storedState().testFlag(Project::NeedUpdate));
    QVERIFY(!project->storedState().testFlag(Project::Uninstalled));
    QVERIFY(project->componentByName("base").isActivated());
    QVERIFY2(!project->componentByName("off").isValid(), "a deactivated component is not stored");
    QCOMPARE(project->tree().find("a.bin")->size(), 4294967295u);
    QSettings raw(m_projectPath + "/.osmero/project_settings", QSettings::IniFormat);
    QCOMPARE(raw.value("project_id").toString(), QStringLiteral("game"));
    QCOMPARE(raw.value("os").toString(), QStringLiteral("MacOsX"));
}

void tst_ProjectLoader::componentNamesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("French") << QByteArray("voix-français");
    QTest::newRow("Cyrillic") << QByteArray("озвучка");
    QTest::newRow("slash") << QByteArray("dlc/maps");
    QTest::newRow("backslash") << QByteArray("dlc\\maps");
    QTest::newRow("percent codes") << QByteArray("100%2F%25");
    QTest::newRow("quotes and blanks") << QByteArray("the \"best\" = hd");
}

void tst_ProjectLoader::componentNamesRoundTrip()
{
    QFETCH(QByteArray, name);
    {
        auto project = load();
        Component component(name);
        component.activate(true);
        project->addComponent(component);
        Component empty(name + "-empty");
        empty.activate(true);
        empty.setIsEmpty(true);
        project->addComponent(empty);
        QVERIFY(project->saveSettings(nullptr));
    }
    const auto project = load();
    QCOMPARE(project->components().size(), 2);
    const Component component = project->componentByName(name);
    QVERIFY2(component.isActivated() && !component.isEmpty(), name.constData());
    const Component empty = project->componentByName(name + "-empty");
    QVERIFY2(empty.isActivated() && empty.isEmpty(), name.constData());
}

void tst_ProjectLoader::componentNamesWrittenBeforeStillMatch()
{
    // Each UTF-8 byte was stored as one character.
    {
        QSettings raw(m_projectPath + "/.osmero/project_settings", QSettings::IniFormat);
        raw.setValue("components/" + QString::fromLatin1("voix-français"), "installed");
        raw.setValue(QStringLiteral("components/Ã©tÃ©"), "installed");
    }
    const auto project = load();
    QVERIFY(project->componentByName("voix-français").isActivated());
    QVERIFY(project->componentByName("été").isActivated());
}

void tst_ProjectLoader::damagedTreeGivesOneNodeTree()
{
    QVERIFY(writeFile(m_projectPath + "/.osmero/project_tree", QByteArray::fromHex("42564348010a0003302e31") + "junk"));
    LogCapture log;
    const auto project = load();
    QVERIFY(log.contains("bv_load_project() : loading project tree failed", 6));
    QVERIFY(!project->tree().isNull());
    QCOMPARE(project->tree().root()->childrenCount(), 0);
}

void tst_ProjectLoader::rootInstallationWithoutService()
{
    auto project = load();
    QVERIFY(project->save(nullptr));
    const QByteArray before = [this] {
        QFile f(m_projectPath + "/.osmero/project_settings");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    qputenv("BV_INSTALL_AS_ROOT", "1");
    project->setSetting("changed", 1);
    ElevatedOperationsManager manager;
    LogCapture log;
    QVERIFY2(!project->saveSettings(&manager), "the move into the installation needs the service");
    QVERIFY(!bv_save_project_tree(*project, &manager));
    const QString own = QDir(m_cachePath).absolutePath();
    QVERIFY(log.contains("Move " + own + "/project_settings.", 1));
    QVERIFY(log.contains("Move " + own + "/project_tree -> ", 1));
    QFile f(m_projectPath + "/.osmero/project_settings");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(QDir(own).entryList(QStringList("project_settings*"), QDir::Files), QStringList());
}

void tst_ProjectLoader::failedTreeSaveNamesItsPath_data()
{
    QTest::addColumn<bool>("rootInstallation");
    QTest::addColumn<bool>("writable"); // the file written first: beside the tree, or the tree itself
    // A folder where the tree is written: nothing can be written there.
    QTest::newRow("writing the tree") << false << false;
    // Written whole, then moved over a folder that holds a file.
    QTest::newRow("moving the written tree into place") << false << true;
    // Staged in the cache, then moved by a service that is not there.
    QTest::newRow("moving the staged tree into place") << true << true;
}

// Whichever step of a save fails, the log says which tree was not saved:
// the file written, or the tree it was to replace.
void tst_ProjectLoader::failedTreeSaveNamesItsPath()
{
    QFETCH(bool, rootInstallation);
    QFETCH(bool, writable);
    auto project = load();
    const QString target = QDir(m_projectPath).absoluteFilePath(".osmero/project_tree");
    // Root stages what it writes in its cache, anyone else writes in place.
    const QString staged = QDir(m_cachePath).absoluteFilePath("project_tree");
    if (rootInstallation)
        qputenv("BV_INSTALL_AS_ROOT", "1");
    else
        QVERIFY(QDir().mkpath(target + "/held"));
    const QString written = geteuid() == 0 || rootInstallation ? staged : target;
    if (!writable)
        QVERIFY(QDir().mkpath(written + "/held"));
    ElevatedOperationsManager manager;
    LogCapture log;
    QString reason;
    QVERIFY(!bv_save_project_tree(*project, &manager, &reason));
    QVERIFY2(!reason.isEmpty(), "the caller learns why");
    const QString named = writable ? target : written;
    QVERIFY2(log.count("Can not save project content to ", 5) == 1
                 && log.count("Can not save project content to " + named, 5) == 1,
             qPrintable(log.messages().join('\n')));
}

void tst_ProjectLoader::gameFolderIsTheDecidedOwners_data()
{
    QTest::addColumn<int>("decided");     // the game folder's owner when the run decides; -1: missing then
    QTest::addColumn<int>("opened");      // the owner of the folder put at its path after that; -1: none put
    QTest::addColumn<int>("linkOwner");   // put there as a link of this owner's to that folder; -1: itself
    QTest::addColumn<bool>("later");      // put there after a first load, before a later one
    QTest::addColumn<QString>("refusal"); // {} the game folder; empty: loaded from the folder decided on

    const int nobody = 65534;
    QTest::newRow("root's own game") << 0 << -1 << -1 << false << "";
    QTest::newRow("root's own game, the player's folder put there") << 0 << nobody << -1 << false << "";
    QTest::newRow("root's own game, the player's folder put there before a later load")
        << 0 << nobody << -1 << true << "";
    QTest::newRow("root's own game, the player's link to another folder of root's put there")
        << 0 << 0 << nobody << false << "";
    QTest::newRow("the player's game with root's rights") << nobody << -1 << -1 << false << "";
    QTest::newRow("the player's game with root's rights, root's install put there")
        << nobody << 0 << -1 << false << "";
    QTest::newRow("a game made by root's run") << -1 << -1 << -1 << false << "";
    QTest::newRow("a game made by root's run, the player's folder there first")
        << -1 << nobody << -1 << false << "Can not make {}: {} was made by someone else first";
    QTest::newRow("a game made by root's run, the player's link there first")
        << -1 << 0 << nobody << false << "Can not make {}: {} is a symbolic link";
}

// The engine works only in the game folder the run opened when it decided
// whose game it is: a folder or link put at the game's path since is
// neither read nor changed, at the first load or a later one; a game folder
// the run makes is made where it decided, or the load fails naming what
// took its name first.
void tst_ProjectLoader::gameFolderIsTheDecidedOwners()
{
    QFETCH(int, decided);
    QFETCH(int, opened);
    QFETCH(int, linkOwner);
    QFETCH(bool, later);
    QFETCH(QString, refusal);
    if (geteuid() != 0)
        QSKIP("folders of other users need root");
    QVERIFY(QDir().mkpath(QFileInfo(m_projectPath).path()));
    if (decided >= 0)
        QVERIFY(installedFolder(m_projectPath, uid_t(decided)));
    struct stat decidedFolder {};
    QVERIFY(decided < 0 || ::stat(QFile::encodeName(m_projectPath).constData(), &decidedFolder) == 0);
    m_root->setRunRights(RunRights::keepOwn(m_projectPath));
    std::unique_ptr<Project> first;
    if (later)
        QVERIFY(first = load());
    const QString put = linkOwner < 0 ? m_projectPath : m_dir->filePath("other");
    if (opened >= 0) {
        QVERIFY(decided < 0 || QDir().rename(m_projectPath, m_projectPath + ".decided"));
        QVERIFY(installedFolder(put, uid_t(opened)));
        if (linkOwner >= 0)
            QVERIFY(QFile::link(put, m_projectPath)
                    && ::lchown(QFile::encodeName(m_projectPath).constData(), uid_t(linkOwner), uid_t(linkOwner)) == 0);
    }

    const TreeState before(put);
    std::unique_ptr<Project> loaded = later ? std::move(first) : load();
    if (later && !loaded->reload(m_root->api()))
        loaded.reset();
    QCOMPARE(m_root->lastError().message(), refusal.replace("{}", m_projectPath));
    QCOMPARE(bool(loaded), refusal.isEmpty());
    if (opened >= 0)
        QCOMPARE(TreeState(put).changesSince(before), QStringList());
    if (!loaded)
        return;
    // The project's files are the folder's decided on, wherever it is now.
    struct stat game;
    QVERIFY(loaded->files().status(m_projectPath, &game));
    if (decided >= 0)
        QVERIFY(game.st_dev == decidedFolder.st_dev && game.st_ino == decidedFolder.st_ino);
    QCOMPARE(int(game.st_uid), decided < 0 ? 0 : decided);
}

QTEST_GUILESS_MAIN(tst_ProjectLoader)
#include "tst_ProjectLoader.moc"
