/*
 * Puts the same file actions through both forms of FileActions, the direct one and the one that
 * works through an ElevatedOperationsManager, and compares what each leaves on disk.
 * forInstallation() takes the choice of form as a flag and the manager from a function, so a test
 * can ask for the elevated form and still supply no manager. The manager's own isElevated() then
 * shows whether an action really went to the service. service() builds a manager confined to one
 * directory and keeps its provider in the test object, which ties the manager's life to that of
 * the provider.
 */
#include "local/FileActions.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RunRights.h>

#include "local/serialization/ProjectLoader.h"

#include <TestFiles.h>

#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace bvo::osmero;

namespace {

// Lets a data row name the call to make; sameResultEitherWay() turns each value into one call on
// FileActions.
enum class Action { Rename, RemoveFile, RemoveTree, Mkpath, Write, Append, Copy, Executable, Attributes };

} // namespace

// addColumn() and QFETCH carry an Action in a QVariant, which needs this declaration. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Action)

class tst_FileActions : public QObject
{
    Q_OBJECT

private slots:
    void chosenFromTheInstallation_data();
    void chosenFromTheInstallation();
    void sameResultEitherWay_data();
    void sameResultEitherWay();
    void refusalOfTheService();
    void writeOwnFirstNeverFollowsALink_data();
    void writeOwnFirstNeverFollowsALink();

private:
    // A manager of the real osmero-service confined to `directory`.
    std::unique_ptr<ElevatedOperationsManager> service(const QString& directory);

    // Owned here because the manager gets a bare pointer to it: the provider has to outlive the
    // manager that service() returns.
    std::unique_ptr<ProcessOsmeroServiceProvider> m_provider;
};

// Each call replaces m_provider and destroys the one before, so a manager from an earlier call
// must be gone by then. The tests keep theirs in a local variable and call this at most once per
// run.
std::unique_ptr<ElevatedOperationsManager> tst_FileActions::service(const QString& directory)
{
    m_provider.reset(new ProcessOsmeroServiceProvider);
    std::unique_ptr<ElevatedOperationsManager> manager(new ElevatedOperationsManager);
    manager->setProvider(m_provider.get());
    manager->allowDirectories({directory});
    return manager;
}

void tst_FileActions::chosenFromTheInstallation_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<bool>("withManager");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("the user's installation") << false << true << false;
    QTest::newRow("root's installation") << true << true << true;
    // The form follows the owner of the installation and not the manager at hand. Without a
    // manager it is still the elevated form, whose write then fails, as refusalOfTheService()
    // shows.
    QTest::newRow("root's installation, no manager") << true << false << false;
}

void tst_FileActions::chosenFromTheInstallation()
{
    QFETCH(bool, asRoot);
    QFETCH(bool, withManager);
    QFETCH(bool, elevated);
    QTemporaryDir dir;
    // An Osmero object and not the superuser. It is declared before the project that is loaded
    // with its api(), and so is destroyed after it.
    Osmero root;
    const std::unique_ptr<Project> project(bv_load_project(root.api(), QStringLiteral("game"),
                                                           QDir(dir.filePath("game")), QDir(dir.filePath("cache")),
                                                           true));
    QVERIFY(project);
    if (asRoot)
        qputenv("BV_INSTALL_AS_ROOT", "1");
    // Runs on an early return from a failed check too, so the variable, which holds for the whole
    // process, can't reach the next row.
    const auto unset = qScopeGuard([] { qunsetenv("BV_INSTALL_AS_ROOT"); });
    ElevatedOperationsManager manager;

    QCOMPARE(FileActions::forProject(*project, withManager ? &manager : nullptr)->isElevated(), elevated);
    // The function gives no manager in either case, so the flag alone decides the form.
    QCOMPARE(FileActions::forInstallation(asRoot, [] { return nullptr; }, bvo::ConfinedFilesystem(), RunRights().ownership())->isElevated(), asRoot);
    QVERIFY2(!manager.isElevated(), "choosing asks nothing of the service");
}

void tst_FileActions::sameResultEitherWay_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("path");     // what the action changes, below the directory
    QTest::addColumn<QByteArray>("after"); // its content then; "-" for nothing there
    QTest::addColumn<bool>("executable");
    const struct
    {
        const char* what;
        Action action;
        const char* path;
        // Besides "-", an empty value has a meaning of its own: the path must then be a directory.
        QByteArray after;
        bool executable;
    } rows[] = {
        {"rename over a file", Action::Rename, "game/file", "new", false},
        {"remove a file", Action::RemoveFile, "game/file", "-", false},
        {"remove a tree", Action::RemoveTree, "game/tree/deep/file", "-", false},
        {"make a path", Action::Mkpath, "game/made/deeper", "", false},
        {"write over a file", Action::Write, "game/file", "written", false},
        {"add to a file", Action::Append, "game/file", "oldadded", false},
        {"add to a new file", Action::Append, "game/journal", "added", false},
        {"copy a tree over another", Action::Copy, "copy/deep/file", "deep", false},
        {"take the executable mark", Action::Executable, "game/file", "old", true},
        {"attributes of a new file", Action::Attributes, "game/file", "old", true},
    };
    // Every row is run in both forms, so the ten rows make twenty cases; the suffix keeps their
    // names apart.
    for (const bool elevated : {false, true}) {
        for (const auto& row : rows)
            QTest::addRow("%s%s", row.what, elevated ? " (service)" : "")
                << elevated << row.action << row.path << row.after << row.executable;
    }
}

// Either form leaves the disk as the other does.
void tst_FileActions::sameResultEitherWay()
{
    QFETCH(bool, elevated);
    QFETCH(Action, action);
    QFETCH(QString, path);
    QFETCH(QByteArray, after);
    QFETCH(bool, executable);
    QTemporaryDir dir;
    const auto in = [&dir](const char* relative) { return dir.filePath(QString::fromUtf8(relative)); };
    // Each action finds the same starting disk: a file to change, a tree to remove or copy, a copy
    // target that already exists, and a cached file to rename over game/file.
    QVERIFY(writeFile(in("game/file"), "old"));
    QVERIFY(writeFile(in("game/tree/deep/file"), "deep"));
    QVERIFY(writeFile(in("copy/stale"), "stale"));
    QVERIFY(writeFile(in("cache/new"), "new"));
    const std::unique_ptr<ElevatedOperationsManager> manager = elevated ? service(dir.path()) : nullptr;
    ElevatedOperationsManager* given = manager.get();
    // The lambda holds a bare pointer, null in the direct form. The manager is declared before
    // files and so outlives it.
    const std::unique_ptr<FileActions> files = FileActions::forInstallation(elevated, [given] { return given; }, bvo::ConfinedFilesystem(), RunRights().ownership());

    bool done = false;
    switch (action) {
    case Action::Rename:
        done = files->rename(in("cache/new"), in("game/file"));
        break;
    case Action::RemoveFile:
        // The second argument is false for a single file and true below, where a directory goes
        // with all it holds.
        done = files->remove(in("game/file"), false);
        break;
    case Action::RemoveTree:
        done = files->remove(in("game/tree"), true);
        break;
    case Action::Mkpath:
        done = files->mkpath(in("game/made/deeper"));
        break;
    case Action::Write:
        done = files->write(in("game/file"), "written");
        break;
    case Action::Append:
        // Takes the path from the row, unlike the other cases, because two rows append: "oldadded"
        // results where game/file held "old", and "added" where game/journal did not exist.
        done = files->appendOwnFirst(dir.filePath(path), "added");
        break;
    case Action::Copy:
        done = files->copy(in("game/tree"), in("copy"));
        break;
    case Action::Executable:
        done = files->setExecutable(in("game/file"), true);
        break;
    case Action::Attributes:
        // No result is taken from this call, so done is set by hand and the checks of content and
        // executable mark below decide.
        files->setAttributes(in("game/file"), _ProjectNodeBase::FileIsExecutable);
        done = true;
        break;
    }

    // The refusal is passed as the message, so a failure shows the reason given for it.
    QVERIFY2(done, qPrintable(files->lastRefusal()));
    QVERIFY(files->lastRefusal().isEmpty());
    // Made after the action, because QFileInfo may cache what it first learns about a file.
    const QFileInfo changed(dir.filePath(path));
    if (after == "-")
        QVERIFY2(!changed.exists(), qPrintable(path));
    else if (after.isEmpty())
        QVERIFY(changed.isDir());
    else
        QCOMPARE(readFile(changed.filePath()), after);
    // Left out for removed paths and for directories, whose execute permission means that they may
    // be entered.
    if (after != "-" && !after.isEmpty())
        QCOMPARE(changed.isExecutable(), executable);
    if (action == Action::Rename)
        QVERIFY(!QFileInfo::exists(in("cache/new")));
    // What this process may add to itself, it adds without the service.
    QCOMPARE(manager && manager->isElevated(), elevated && action != Action::Append);
}

// The service refuses what lies outside its directories, and says why; the
// direct form has no refusal to give.
void tst_FileActions::refusalOfTheService()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("game/file"), "old"));
    QVERIFY(writeFile(dir.filePath("beside"), "beside"));
    // Only game is allowed, so "beside" is out of bounds although it lies in the same temporary
    // directory.
    const std::unique_ptr<ElevatedOperationsManager> manager = service(dir.filePath("game"));
    ElevatedOperationsManager* given = manager.get();
    const std::unique_ptr<FileActions> files = FileActions::forInstallation(true, [given] { return given; }, bvo::ConfinedFilesystem(), RunRights().ownership());

    QVERIFY(!files->remove(dir.filePath("beside"), false));
    QVERIFY2(files->lastRefusal().contains(QStringLiteral("lies outside")), qPrintable(files->lastRefusal()));
    QCOMPARE(readFile(dir.filePath("beside")), QByteArray("beside"));
    // The last check of this test also relies on this removal.
    QVERIFY(files->remove(dir.filePath("game/file"), false));
    QVERIFY2(files->lastRefusal().isEmpty(), "a later action that is carried out has no refusal");

    const std::unique_ptr<FileActions> direct = FileActions::forInstallation(false, [] { return nullptr; }, bvo::ConfinedFilesystem(), RunRights().ownership());
    QVERIFY(!direct->remove(dir.filePath("nothing/there"), false));
    // The direct form gives the path and the system's text for the error, here ENOENT because the
    // folder "nothing" doesn't exist. The expected text comes from strerror() too, since its
    // wording can depend on the platform and locale.
    QCOMPARE(direct->lastRefusal(),
             dir.filePath("nothing/there") + ": " + QString::fromLocal8Bit(std::strerror(ENOENT)));

    const std::unique_ptr<FileActions> none = FileActions::forInstallation(true, [] { return nullptr; }, bvo::ConfinedFilesystem(), RunRights().ownership());
    QVERIFY2(!none->write(dir.filePath("game/file"), "x"), "without a manager nothing is done");
    // The file was removed above, so its absence shows that the failed write did not fall back to
    // writing directly.
    QVERIFY(!QFileInfo::exists(dir.filePath("game/file")));
}

void tst_FileActions::writeOwnFirstNeverFollowsALink_data()
{
    QTest::addColumn<bool>("elevated");
    QTest::addColumn<QString>("link");    // below the game, where a link is planted
    QTest::addColumn<QString>("target");  // where it leads, below the test's folder
    QTest::addColumn<bool>("written");    // the cached script then stands at its name
    // The second target lies inside the game, where keeping within the folder is not enough: the
    // link itself has to be replaced. In the third row the link is a folder on the way to the
    // script, and the write must fail.
    const struct
    {
        const char* what;
        const char* link;
        const char* target;
        bool written;
    } rows[] = {
        {"the cached script a link to a file outside", ".osmero/script/preupdate", "outside/secret", true},
        {"the cached script a link to a game file", ".osmero/script/preupdate", "game/data.bin", true},
        {"the script folder a link that leads out", ".osmero/script", "outside", false},
    };
    for (const bool elevated : {false, true}) {
        for (const auto& row : rows)
            QTest::addRow("%s%s", row.what, elevated ? " (service)" : "")
                << elevated << row.link << row.target << row.written;
    }
}

// A phase script cached in the game: whatever link the player plants on its
// way, nothing but the cached script changes, and a link that leads out is
// refused by this process and never handed to the service.
void tst_FileActions::writeOwnFirstNeverFollowsALink()
{
    QFETCH(bool, elevated);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString game = dir.filePath("game");
    QVERIFY(writeFile(dir.filePath("outside/secret"), "secret"));
    QVERIFY(writeFile(game + "/data.bin", "data"));
    // Makes only the parent of the link, game/.osmero/script or game/.osmero, because
    // QFile::link() needs the link's own name to be free.
    QVERIFY(QDir().mkpath(QFileInfo(game + "/" + link).path()));
    QVERIFY(QFile::link(dir.filePath(target), game + "/" + link));
    bvo::ConfinedFilesystem::Directories folders;
    // The second folder is the parent of both game and outside. The link to outside must be
    // refused even though one of the folders given here contains its target.
    folders << QSharedPointer<const bvo::ConfinedDirectory>::create(game)
            << QSharedPointer<const bvo::ConfinedDirectory>::create(dir.path());
    const std::unique_ptr<ElevatedOperationsManager> manager = elevated ? service(game) : nullptr;
    ElevatedOperationsManager* given = manager.get();
    const std::unique_ptr<FileActions> files =
        FileActions::forInstallation(elevated, [given] { return given; }, bvo::ConfinedFilesystem(folders), RunRights().ownership());

    const QString cached = game + "/.osmero/script/preupdate";
    // In the third row this name leads through the link to outside/preupdate.
    QCOMPARE(files->writeOwnFirst(cached, "script"), written);
    QCOMPARE(readFile(dir.filePath("outside/secret")), QByteArray("secret"));
    QCOMPARE(readFile(game + "/data.bin"), QByteArray("data"));
    // An exact listing, hidden entries included, also catches a new script or a temporary file
    // left in the folder outside, which the check of the secret's content would miss.
    QCOMPARE(QDir(dir.filePath("outside")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"secret"});
    if (written) {
        // Reading the file would follow a link and find the same bytes, so the link has to be
        // ruled out separately.
        QVERIFY(!QFileInfo(cached).isSymLink());
        QCOMPARE(readFile(cached), QByteArray("script"));
    }
    // Covers the elevated rows that succeed as well: this process can write in its own temporary
    // directory and needs no help there.
    QVERIFY2(!manager || !manager->isElevated(), "nothing was handed to the service");
}

QTEST_GUILESS_MAIN(tst_FileActions)
#include "tst_FileActions.moc"
