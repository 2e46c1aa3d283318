/*
 * Runs the modification pass against a small project in a temporary directory and checks which
 * operations it queues, in which order and group, and where it stops. A shared fixture builds the
 * installed state, turns an update description into a pass, and renders the result as text that a
 * test can compare as a list. The failure cases read the error from the root object as well as the
 * result, since a pass that ends early still hands back what it had queued. Tests change the
 * environment, the groups or the project tree on the fixture before they start the pass.
 */
#include "EngineRun.h"
#include "update/ModificationPass.h"

#include "local/UpdateUtils.h"
#include "update/InternalUpdateApi.h"
#include "update/RessourcesManager.h"
#include "update/UpdateGroupManager.h"

#include "LogCapture.h"
#include "TestFiles.h"
#include "TestTrees.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::osmero;
using namespace testtrees;

namespace {

// A loaded project with the activated component "main", holding keep.txt
// and old.txt, and the handle its operations get.
struct Pass
{
    // The initializer list names only the last two members. The temporary directory, the root and
    // the engine run are built before them by their default initializers, so the directory already
    // exists when the cache path is taken from it.
    Pass()
        : cache(QSharedPointer<RessourcesManager>::create(QDir(dir.filePath(QStringLiteral("cache"))))),
          api(engineRun.api(), nullptr, cache)
    {
        engineRun.resetUpdateGroups();
        // The project name ends in the temporary directory's own name, so each fixture loads a
        // project of its own and does not pick up the state of another test.
        root.loadProject(QStringLiteral("modification-pass-") + QFileInfo(dir.path()).fileName(),
                         QDir(dir.filePath(QStringLiteral("game"))));
        Component main("main");
        main.activate(true);
        root.project()->addComponent(main);
        // These two files are the installed state that each pass starts from: the target built in
        // run() keeps keep.txt and lacks old.txt, so one survives and the other becomes a removal.
        for (const File& file : {File{"keep.txt", md5("keep")}, File{"old.txt", md5("old")}}) {
            ProjectNodeInfo info;
            info.path = file.path;
            info.hash = file.hash;
            info.size = file.size;
            info.component = file.component;
            update_utils::update_tree(info, root.project()->tree());
        }
        QVERIFY(writeFile(dir.filePath(QStringLiteral("pre.js")), "print('pre');"));
        // The pass queues a pre-update script only if this variable lists one. With this entry, a
        // missing "Executing script" line in a result comes from the stage or from an early stop.
        root.env()->set(QStringLiteral("PREUPDATE_SCRIPTS"), QStringList{dir.filePath(QStringLiteral("pre.js"))});
    }
    // The project's cache directory is removed explicitly, as the temporary directory deletes only
    // itself. The body runs before the members are destroyed, so root can still be asked for the
    // project.
    ~Pass() { root.project()->cacheDirectory().removeRecursively(); }

    // The pass towards keep.txt, made executable, new.bin and `more`, with
    // one patch; `besideNamed` as the run gives it (ModificationPlan::Context).
    ModificationPass::Result run(UpdateStage stage, bool preInstall, const QList<File>& more = {},
                                 const std::optional<QSet<QString>>& besideNamed = std::nullopt)
    {
        RemoteProject::Update update;
        update.version = bvo::VersionNumber(QStringLiteral("2"));
        // keep.txt has its installed content with another flag, so it needs no download. new.bin
        // is unknown to the project and must be fetched, and old.txt is absent, so it is to be
        // removed.
        update.tree = targetTree(QList<File>{{"keep.txt", md5("keep"), _ProjectNodeBase::FileIsExecutable},
                                             {"new.bin", md5("new")}}
                                 + more);
        update.preInstall = preInstall;
        RemoteProject::Patch patch;
        patch.origin = bvo::VersionNumber(QStringLiteral("1"));
        patch.destination = bvo::VersionNumber(QStringLiteral("2"));
        update.patches = {patch};
        // The disk state is a copy of the project's own tree, so the installed files count as
        // present and unmodified although most tests never write them.
        const ProjectTree disk = update_utils::copy_tree(root.project()->tree(), {});
        return ModificationPass(&api, update, besideNamed).run(disk, stage, false);
    }
    // Each operation as "text@group".
    static QStringList describe(const ModificationPass::Result& result)
    {
        QStringList operations;
        for (const ModificationPass::Queued& queued : result.operations) {
            // An add-file operation is made when the queue needs it: made
            // here, it must consume the input it was queued with.
            const UpdateOperationPtr operation =
                queued.operation ? queued.operation : UpdateOperationPtr(queued.makeLater(queued.laterInput));
            // A mismatch is reported as an extra entry in the list, which makes the caller's
            // comparison fail. QCOMPARE can't be used here, because on failure it returns without
            // a value.
            if (!queued.operation && operation->inputs() != QSet<FileSignature>{queued.laterInput})
                operations << QStringLiteral("inputs differ");
            operations << operation->toString() + QLatin1Char('@') + QString::number(queued.group);
        }
        return operations;
    }

    // The declaration order matters: the cache and the project live under dir, the engine run
    // takes the address of root, and api uses both the engine run and the cache. Destruction goes
    // the other way round, so the directory is deleted last.
    QTemporaryDir dir;
    Osmero root;
    EngineRun engineRun{&root, false};
    QSharedPointer<RessourcesManager> cache;
    InternalUpdateApi api;
};

} // namespace

class tst_ModificationPass : public QObject
{
    Q_OBJECT

private slots:
    void queuesInOrder_data();
    void queuesInOrder();
    void notEnoughSpaceStopsBeforeTheScripts();
    void refusedPathStopsBeforeTheFiles();
    void fetchedFileOfADeclaredGroup();
    void fileReplacedByAFolderGoesFirst();
    void besideTheGameOnlyWhereTheCenterSays_data();
    void besideTheGameOnlyWhereTheCenterSays();
};

// Each later stage drops what has already been done: BackedUp loses the back-up, and PreUpdated
// loses the script too. The patch download and the file operations stay in both.
void tst_ModificationPass::queuesInOrder_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("preInstall");
    QTest::addColumn<QStringList>("expected");
    const QString backup = QStringLiteral("Backup project in directory /backups/game@-1");
    const QString patch = QStringLiteral("Downloading resources for patch 1 -> 2@-1");
    const QStringList files{QStringLiteral("Setting flags keep.txt@-1"), QStringLiteral("Add new.bin@-1"),
                            QStringLiteral("Removing old.txt@-1")};
    const QString script = QStringLiteral("Executing script preupdate@1000");
    QTest::newRow("first pass") << int(UpdateStage::Started) << false
                                << (QStringList{backup, patch} + files + QStringList{script});
    QTest::newRow("backed up") << int(UpdateStage::BackedUp) << false << (QStringList{patch} + files + QStringList{script});
    QTest::newRow("pre-update scripts done") << int(UpdateStage::PreUpdated) << false << (QStringList{patch} + files);
    QTest::newRow("pre-installation: one placeholder for the files")
        << int(UpdateStage::Started) << true
        << QStringList{backup, patch, QStringLiteral("<fake task>@-1"), script};
}

// The back-up until one has ended, the patches, the files in the target's
// order then the removals, the scripts of the phases not passed yet.
void tst_ModificationPass::queuesInOrder()
{
    QFETCH(int, stage);
    QFETCH(bool, preInstall);
    QFETCH(QStringList, expected);
    Pass p;
    p.root.env()->set(QStringLiteral("BACKUP_DIRECTORY"), QStringLiteral("/backups/game"));
    const ModificationPass::Result result = p.run(UpdateStage(stage), preInstall);
    QVERIFY(result.ok);
    QCOMPARE(Pass::describe(result), expected);
    // Only new.bin counts towards the size, with 10 bytes. Setting flags on keep.txt and removing
    // old.txt download nothing.
    QCOMPARE(result.neededSize, quint64(10));
    // Index 2 is the placeholder, after the back-up and the patch. Its inputs must name the file
    // to fetch, since no add-file operation does so in a pre-installation.
    if (preInstall)
        QCOMPARE(result.operations.at(2).operation->inputs(),
                 QSet<FileSignature>{FileSignature(QStringLiteral("new.bin"), md5("new"))});
}

void tst_ModificationPass::notEnoughSpaceStopsBeforeTheScripts()
{
    Pass p;
    // 4096 files of 4 GiB: more than any disk here holds.
    QList<File> huge;
    for (int i = 0; i < 4096; ++i)
        huge.append(File{QStringLiteral("big%1.bin").arg(i), md5(QByteArray::number(i)), 0, "main", Project::Linux,
                         0xFFFFFFFFu});
    const ModificationPass::Result result = p.run(UpdateStage::Started, false, huge);
    QVERIFY(!result.ok);
    QCOMPARE(int(p.root.lastError()), int(OsmeroError::NotEnoughDiskSpace));
    const quint64 needed = 10 + 4096 * quint64(0xFFFFFFFFu);
    QCOMPARE(result.neededSize, needed);
    // The 20 bytes are the two installed files at 10 each. They are taken off the needed size and
    // the rest is doubled: 2 * (17592186040330 - 20) = 35184372080620 bytes, which the message
    // below rounds to 32 TB in steps of 1024.
    QCOMPARE(p.root.lastError().get(OsmeroError::RequiredSpaceValue).value<quint64>(), 2 * (needed - 20));
    // In units a person reads, with the folder the free space was measured on.
    const QString cause = p.root.lastError().cause();
    QVERIFY2(QRegularExpression(QStringLiteral("^needs 32 TB free on /\\S*, \\d+(\\.\\d+)? [KMGT]?B free$")).match(cause).hasMatch(),
             qPrintable(cause));
    QVERIFY2(Pass::describe(result).contains(QStringLiteral("Add new.bin@-1")), "what was found is given");
    QVERIFY(!Pass::describe(result).contains(QStringLiteral("Executing script preupdate@1000")));
}

// A file the plan would put through a link out of the game: the pass ends
// with no file operation and no script, the link named once.
void tst_ModificationPass::refusedPathStopsBeforeTheFiles()
{
    Pass p;
    const QString game = p.dir.filePath(QStringLiteral("game"));
    QVERIFY(QDir().mkpath(game) && QDir().mkpath(p.dir.filePath(QStringLiteral("elsewhere"))));
    // The link target is relative to the game folder, so "../elsewhere" resolves to the sibling
    // folder created above, outside the game.
    QVERIFY(QFile::link(QStringLiteral("../elsewhere"), game + QStringLiteral("/out")));
    // Two files go through the same link, so that the count of "Refusing" below can show that the
    // second one adds no message.
    const ModificationPass::Result result =
        p.run(UpdateStage::Started, false, {File{"out/a.bin", md5("a")}, File{"out/b.bin", md5("b")}});
    QVERIFY(!result.ok);
    QCOMPARE(int(p.root.lastError()), int(OsmeroError::WriteError));
    const QString message = p.root.lastError().message();
    QVERIFY2(message.startsWith(QStringLiteral("Refusing the file path \"out/a.bin\": the symbolic link \"%1/out\" "
                                               "leads outside")
                                    .arg(game)),
             qPrintable(message));
    QCOMPARE(message.count(QStringLiteral("Refusing")), 1);
    QCOMPARE(Pass::describe(result), QStringList{QStringLiteral("Downloading resources for patch 1 -> 2@-1")});
}

// An input is tied to a group through its component: new.bin is in "main", which is declared in
// group 5. keep.txt has the same component but needs no download, so just one pair is expected.
void tst_ModificationPass::fetchedFileOfADeclaredGroup()
{
    Pass p;
    QVERIFY(p.engineRun.updateGroups()->addGroup(5, QStringLiteral("Main files")));
    p.engineRun.updateGroups()->addComponent(5, QStringLiteral("main"));
    const ModificationPass::Result result = p.run(UpdateStage::Started, false);
    QCOMPARE(result.inputGroups.size(), 1);
    QCOMPARE(result.inputGroups.first().first, FileSignature(QStringLiteral("new.bin"), md5("new")));
    QCOMPARE(result.inputGroups.first().second, 5);
}

// old.txt, a file on disk, becomes a folder: its removal is queued before
// the files' group, and the check of the paths counts it as gone.
void tst_ModificationPass::fileReplacedByAFolderGoesFirst()
{
    Pass p;
    // The file is really written, unlike in most tests, because the path check looks at the disk.
    // It would meet a plain file where old.txt/inside.txt needs a folder, unless it takes the
    // planned removal into account.
    QVERIFY(writeFile(p.dir.filePath(QStringLiteral("game/old.txt")), "old"));
    const ModificationPass::Result result =
        p.run(UpdateStage::PreUpdated, false, {File{"old.txt/inside.txt", md5("inside")}});
    QVERIFY2(result.ok, qPrintable(p.root.lastError().message()));
    // The removal still stands last in the list. Its group, 2001 where the others have -1, is what
    // sets it apart from an ordinary removal.
    QCOMPARE(Pass::describe(result),
             (QStringList{QStringLiteral("Downloading resources for patch 1 -> 2@-1"),
                          QStringLiteral("Setting flags keep.txt@-1"), QStringLiteral("Add new.bin@-1"),
                          QStringLiteral("Add old.txt/inside.txt@-1"), QStringLiteral("Removing old.txt@2001")}));
}

void tst_ModificationPass::besideTheGameOnlyWhereTheCenterSays_data()
{
    QTest::addColumn<bool>("namedByCenter");
    QTest::newRow("named by the center's trees: removed") << true;
    QTest::newRow("named by the game's record alone: left, and said") << false;
}

// With root's rights, a file the game's record keeps beside the game goes
// only where the center's trees name it; otherwise the pass names what it
// will not remove and goes on.
void tst_ModificationPass::besideTheGameOnlyWhereTheCenterSays()
{
    QFETCH(bool, namedByCenter);
    Pass p;
    ProjectNodeInfo info;
    info.path = QStringLiteral("../rootfile.txt");
    info.hash = md5("root's");
    info.component = "main";
    update_utils::update_tree(info, p.root.project()->tree());
    // Both rows pass a set, even if it is empty. An empty set means that the center names nothing,
    // whereas the default of run(), no set, puts no such limit on removals.
    const QSet<QString> named = namedByCenter ? QSet<QString>{info.path} : QSet<QString>();

    LogCapture log;
    const ModificationPass::Result result = p.run(UpdateStage::PreUpdated, false, {}, named);
    QVERIFY2(result.ok, qPrintable(p.root.lastError().message()));
    QCOMPARE(Pass::describe(result).contains(QStringLiteral("Removing ../rootfile.txt@-1")), namedByCenter);
    // old.txt lies inside the game, so it is removed in both rows: the limit touches only paths
    // beside the game folder.
    QVERIFY(Pass::describe(result).contains(QStringLiteral("Removing old.txt@-1")));
    const QString refusal = QStringLiteral("Refusing to remove \"%1\" beside the game folder: no tree of the update "
                                           "center names it, only the game's record")
                                .arg(p.dir.filePath(QStringLiteral("rootfile.txt")));
    QCOMPARE(log.contains(refusal, 4), !namedByCenter);
}

QTEST_GUILESS_MAIN(tst_ModificationPass)
#include "tst_ModificationPass.moc"
