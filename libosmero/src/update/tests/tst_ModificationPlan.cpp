/*
 * Checks the plan that decides, from the installed tree, the disk tree, the target tree, the
 * update policies and a context, which files are fetched, get new flags or are removed. Everything
 * runs on trees built in memory, and the paths need not exist on disk. The tests turn a plan into
 * short strings with a sign for each kind of change and compare whole lists, so an unexpected
 * change fails as surely as a missing one. Where a file is deliberately left alone, they also look
 * at the log or at the plan's list of refused paths.
 */
#include "local/FileUpdatePolicy.h"
#include "update/ModificationPlan.h"

#include "LogCapture.h"
#include "TestTrees.h"

#include <bvo/osmero/Project.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

using namespace testtrees;

// The installed nodes start at version 1, so a node that reads 2 after planning shows that the
// plan has moved it to the target.
const bvo::VersionNumber Target(QStringLiteral("2"));

// The base context of the tests: Linux with the single component "main". The other fields keep
// their defaults, which allow removals, and a test overrides just the field it is about.
ModificationPlan::Context linuxContext()
{
    ModificationPlan::Context context;
    context.installedOs = Project::Linux;
    context.activatedComponents = {"main"};
    return context;
}

// "+path" fetched, "~path" attributes updated, "-path" removed.
QStringList describe(const ModificationPlan& plan)
{
    QStringList changes;
    for (const ModificationPlan::Change& change : plan.changes) {
        // Whatever is neither a fetch nor a flags update is shown as a removal, so a further kind
        // of change would need its own sign here.
        const char kind = change.kind == ModificationPlan::Change::Fetch         ? '+'
                          : change.kind == ModificationPlan::Change::UpdateFlags ? '~'
                                                                                   : '-';
        changes.append(QLatin1Char(kind) + change.path);
    }
    return changes;
}

// A tree made by `make` of "path" or "path=>path on disk" entries, the
// paths on disk set by `setOnDisk`.
template <typename Tree, typename SetOnDisk>
Tree treeOnDisk(const QStringList& entries, Tree (*make)(const QList<File>&), SetOnDisk setOnDisk)
{
    QList<File> files;
    QMap<QString, QString> onDisk;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QStringLiteral("=>"));
        // Each file gets the same content "x", so trees built here differ only in their paths and
        // never produce a change of content.
        files.append({parts.first(), "x"});
        if (parts.size() > 1)
            onDisk.insert(parts.first(), parts.at(1));
    }
    Tree tree = make(files);
    // The paths on disk are set after the tree is built, because the nodes must exist to be found.
    // The setter comes from the caller, as a target node takes the system along with the path and
    // an installed node takes the path alone.
    for (auto it = onDisk.cbegin(); it != onDisk.cend(); ++it)
        setOnDisk(tree.find(it.key()), it.value());
    return tree;
}

} // namespace

class tst_ModificationPlan : public QObject
{
    Q_OBJECT

private slots:
    void besideEntries_data();
    void besideEntries();
    void besideRemovalNeedsTheCenter_data();
    void besideRemovalNeedsTheCenter();
    void policyDecides_data();
    void policyDecides();
    void removalCandidates_data();
    void removalCandidates();
    void keptFileTakesTheTarget_data();
    void keptFileTakesTheTarget();
    void preInstallationOnlyFetches();
    void otherSystemAndInactiveComponent();
    void replacedKindGoesFirst_data();
    void replacedKindGoesFirst();
};

void tst_ModificationPlan::policyDecides_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("intactOnDisk");
    QTest::addColumn<bool>("fetched");

    // The three flags say whether the file is fetched when its content changes and the disk copy
    // is intact, when only the disk copy was modified, and when both happened.
    struct Row
    {
        const char* name;
        FileUpdatePolicy::Policy policy;
        bool changedIntact, unchangedModified, changedModified;
    };
    // Restore and NeverRemove fetch in all three cases, RestoreIfPatched needs new content in the
    // target, and KeepIfModified also needs an intact copy on disk. A value outside the known
    // policies behaves like NeverUpdate, so it fetches nothing.
    const Row rows[] = {
        {"Restore", FileUpdatePolicy::Restore, true, true, true},
        {"RestoreIfPatched", FileUpdatePolicy::RestoreIfPatched, true, false, true},
        {"KeepIfModified", FileUpdatePolicy::KeepIfModified, true, false, false},
        {"NeverUpdate", FileUpdatePolicy::NeverUpdate, false, false, false},
        {"NeverRemove", FileUpdatePolicy::NeverRemove, true, true, true},
        {"unknown value", FileUpdatePolicy::Policy(9), false, false, false},
    };
    for (const Row& r : rows) {
        QTest::addRow("%s, changed, intact", r.name) << int(r.policy) << true << true << true << r.changedIntact;
        QTest::addRow("%s, unchanged, modified", r.name)
            << int(r.policy) << true << false << false << r.unchangedModified;
        QTest::addRow("%s, changed, modified", r.name) << int(r.policy) << true << true << false << r.changedModified;
        // Not installed yet: changed and modified at once.
        QTest::addRow("%s, new file", r.name) << int(r.policy) << false << true << false << r.changedModified;
        // With neither side changed there is nothing to do, so no policy may cause a fetch.
        QTest::addRow("%s, unchanged, intact", r.name) << int(r.policy) << true << false << true << false;
    }
}

void tst_ModificationPlan::policyDecides()
{
    QFETCH(int, policy);
    QFETCH(bool, installed);
    QFETCH(bool, changed);
    QFETCH(bool, intactOnDisk);
    QFETCH(bool, fetched);

    const QString path = QStringLiteral("data/f.bin");
    const ProjectTree tree = installedTree(installed ? QList<File>{{path, "old"}} : QList<File>{});
    // A file modified on disk is represented by its absence from the disk tree, so "modified" and
    // "missing" are the same case for this test.
    const ProjectTree disk = installedTree(intactOnDisk && installed ? QList<File>{{path, "old"}} : QList<File>{});
    const NextVersionTree target = targetTree({{path, changed ? "new" : "old", 0, "main", Project::Linux, 1234}});
    FileUpdatePolicy rules{QString()};
    rules.setPolicy(path, FileUpdatePolicy::Policy(policy));

    LogCapture log;
    const ModificationPlan plan = ModificationPlan::make(tree, disk, target, Target, rules, linuxContext());
    QCOMPARE(describe(plan), fetched ? QStringList{"+" + path} : QStringList());
    QCOMPARE(plan.neededSize, fetched ? quint64(1234) : quint64(0));
    // The log message is due only when the policy held back something that differed. For
    // KeepIfModified with an unchanged target and a modified copy, fetched and changed are false
    // and intactOnDisk is false, so the message is expected; for an unchanged, intact file it must
    // not appear.
    const bool refused = !fetched && (changed || !intactOnDisk || !installed);
    QCOMPARE(log.contains(QStringLiteral("The file %1 will not be restored due to custom update policy").arg(path), 1),
             refused);
}

// The policy, the context and the extra flag can each keep a file that the target no longer has.
// The first two are reported in the log, while an extra file is passed over silently. NeverUpdate
// governs fetching alone and does not stop a removal.
void tst_ModificationPlan::removalCandidates_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("removalAllowed");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("logged");

    QTest::newRow("plain file") << 0 << int(FileUpdatePolicy::Restore) << true << true << false;
    QTest::newRow("NO_REMOVE") << 0 << int(FileUpdatePolicy::Restore) << false << false << true;
    QTest::newRow("NeverRemove") << 0 << int(FileUpdatePolicy::NeverRemove) << true << false << true;
    QTest::newRow("NeverUpdate still goes") << 0 << int(FileUpdatePolicy::NeverUpdate) << true << true << false;
    QTest::newRow("extra file: kept, not logged")
        << int(_ProjectNodeBase::FileIsExtra) << int(FileUpdatePolicy::Restore) << true << false << false;
}

void tst_ModificationPlan::removalCandidates()
{
    QFETCH(int, flags);
    QFETCH(int, policy);
    QFETCH(bool, removalAllowed);
    QFETCH(bool, removed);
    QFETCH(bool, logged);

    // The installed tree also serves as the disk tree below, so nothing counts as modified.
    // kept.txt is the same on both sides, which leaves old/gone.txt as the only possible change.
    const ProjectTree tree = installedTree({{"kept.txt", "k"}, {"old/gone.txt", "g", flags}});
    const NextVersionTree target = targetTree({{"kept.txt", "k"}});
    FileUpdatePolicy rules{QString()};
    rules.setPolicy(QStringLiteral("old/gone.txt"), FileUpdatePolicy::Policy(policy));
    ModificationPlan::Context context = linuxContext();
    context.removalAllowed = removalAllowed;

    LogCapture log;
    const ModificationPlan plan = ModificationPlan::make(tree, tree, target, Target, rules, context);
    QCOMPARE(describe(plan), removed ? QStringList{"-old/gone.txt"} : QStringList());
    QCOMPARE(log.contains(QStringLiteral("File old/gone.txt not scheduled for remove"), 1), logged);
}

void tst_ModificationPlan::keptFileTakesTheTarget_data()
{
    QTest::addColumn<int>("installedFlags");
    QTest::addColumn<int>("targetFlags");
    QTest::addColumn<bool>("flagsUpdated");

    const int exec = _ProjectNodeBase::FileIsExecutable;
    const int hidden = _ProjectNodeBase::FileIsHidden;
    const int extra = _ProjectNodeBase::FileIsExtra;
    QTest::newRow("same flags") << exec << exec << false;
    QTest::newRow("becomes executable") << 0 << exec << true;
    QTest::newRow("no longer executable") << exec << 0 << true;
    // Only a difference in the executable flag leads to a flags update. The hidden and extra flags
    // may differ without any operation being planned.
    QTest::newRow("hidden alone differs") << 0 << hidden << false;
    QTest::newRow("extra alone differs") << extra << 0 << false;
}

void tst_ModificationPlan::keptFileTakesTheTarget()
{
    QFETCH(int, installedFlags);
    QFETCH(int, targetFlags);
    QFETCH(bool, flagsUpdated);

    const ProjectTree tree = installedTree({{"bin/run", "same", installedFlags, "old-component"}});
    const NextVersionTree target = targetTree({{"bin/run", "same", targetFlags, "main"}});
    ModificationPlan::Context context = linuxContext();
    // The file moves from "old-component" to "main". Both are activated, so the move itself is
    // tested and not the handling of an inactive component.
    context.activatedComponents.insert("old-component");
    const ModificationPlan plan =
        ModificationPlan::make(tree, tree, target, Target, FileUpdatePolicy(QString()), context);
    QCOMPARE(describe(plan), flagsUpdated ? QStringList{"~bin/run"} : QStringList());
    QCOMPARE(plan.neededSize, quint64(0));
    // Planning writes into the installed tree it is given: the node takes the target's version and
    // component even when no operation is planned for the file. The tree is thus no longer the
    // state from before the call.
    const ProjectNode* node = tree.find(QStringLiteral("bin/run"));
    QCOMPARE(node->version(), Target);
    QCOMPARE(node->componentName(), QByteArray("main"));
}

void tst_ModificationPlan::preInstallationOnlyFetches()
{
    // One file for each outcome: "a" has new content, "same" only gains a flag, "gone" is absent
    // from the target, and "new" exists only there.
    const ProjectTree tree = installedTree({{"a", "1"}, {"same", "s"}, {"gone", "g"}});
    const NextVersionTree target = targetTree({{"a", "2", 0, "main", Project::Linux, 5},
                                              {"same", "s", _ProjectNodeBase::FileIsExecutable},
                                              {"new", "n", 0, "main", Project::Linux, 7}});
    ModificationPlan::Context context = linuxContext();
    context.preInstallation = true;
    LogCapture log;
    const ModificationPlan plan =
        ModificationPlan::make(tree, tree, target, Target, FileUpdatePolicy(QString()), context);
    QVERIFY(plan.changes.isEmpty());
    QCOMPARE(plan.prefetch, (QSet<FileSignature>{FileSignature("a", "2"), FileSignature("new", "n")}));
    // The sizes of the two fetched files, 5 + 7. "same" adds nothing, as its content is already
    // installed.
    QCOMPARE(plan.neededSize, quint64(12));
    // A pre-installation leaves the installed record alone: the unchanged file stays at version 1,
    // where a normal plan would move it to the target.
    QCOMPARE(tree.find("same")->version(), bvo::VersionNumber(QStringLiteral("1")));
    QVERIFY(log.contains(QStringLiteral("File gone not scheduled for remove"), 1));
}

void tst_ModificationPlan::otherSystemAndInactiveComponent()
{
    // win.dll is offered for Windows only and extra.pak belongs to a component that is not
    // activated, so new content in the target is no reason to fetch either. both.txt carries both
    // system bits, and one match is enough.
    const ProjectTree tree = installedTree({{"win.dll", "w"}, {"extra.pak", "e", 0, "dlc"}});
    const NextVersionTree target =
        targetTree({{"win.dll", "w2", 0, "main", Project::Windows}, {"extra.pak", "e2", 0, "dlc"},
                    {"both.txt", "b", 0, "main", Project::Windows | Project::Linux}});
    const ModificationPlan plan =
        ModificationPlan::make(tree, tree, target, Target, FileUpdatePolicy(QString()), linuxContext());
    // Neither is wanted here, so both installed files are candidates to go.
    QCOMPARE(describe(plan), (QStringList{"+both.txt", "-win.dll", "-extra.pak"}));
}

void tst_ModificationPlan::besideEntries_data()
{
    QTest::addColumn<QStringList>("installedAsPublished");
    QTest::addColumn<QStringList>("target");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("none") << QStringList{"a.txt", "data/b"} << QStringList{"data/c"} << QStringList();
    QTest::newRow("a file beside") << QStringList{"../notes.txt"} << QStringList() << QStringList{"notes.txt"};
    QTest::newRow("a folder beside, its first name only")
        << QStringList() << QStringList{"../shared/a", "../shared/sub/b"} << QStringList{"shared"};
    // Names are collected from both trees, each is listed once, and the result is sorted: "shared"
    // occurs in both and is given a single time, after "new.txt" and "old.txt".
    QTest::newRow("both trees, each name once")
        << QStringList{"../shared/a", "../old.txt"} << QStringList{"../shared/a", "../new.txt"}
        << QStringList{"new.txt", "old.txt", "shared"};
    // Where a path on disk is set, it decides instead of the path in the tree: "tool" looks inside
    // the project, but lies at ../bin/tool and yields "bin".
    QTest::newRow("paths on disk") << QStringList{"tool=>../bin/tool"} << QStringList{"data/x=>../x.dat"}
                                   << QStringList{"bin", "x.dat"};
    QTest::newRow("a path on disk inside") << QStringList{"../a=>a"} << QStringList{"../b=>b"} << QStringList();
    // Only a path that starts with exactly one "../" counts as beside the project. One with ".."
    // further in, or one that climbs two levels, yields no entry at all.
    QTest::newRow("only the designed way up") << QStringList{"data/../x"} << QStringList{"x=>../../etc/passwd"}
                                              << QStringList();
}

// The entries beside the project that the service may act on: those the
// update center's trees name (the installed version's as published, and
// the update's), by their first name.
void tst_ModificationPlan::besideEntries()
{
    QFETCH(QStringList, installedAsPublished);
    QFETCH(QStringList, target);
    QFETCH(QStringList, expected);
    // The path is set for Linux, the same system that besidePaths is asked about below.
    const auto setOnDisk = [](NextVersionNode* node, const QString& path) {
        node->setPathOnDisk(quint16(Project::Linux), path);
    };
    const NextVersionTree installedFiles = treeOnDisk(installedAsPublished, &targetTree, setOnDisk);
    const NextVersionTree targetFiles = treeOnDisk(target, &targetTree, setOnDisk);
    const QSet<QString> paths = ModificationPlan::besidePaths(installedFiles, Project::Linux)
                                + ModificationPlan::besidePaths(targetFiles, Project::Linux);
    QCOMPARE(ModificationPlan::besideEntries(paths), expected);
    QCOMPARE(ModificationPlan::besidePaths(NextVersionTree(), Project::Linux), QSet<QString>());
}

void tst_ModificationPlan::besideRemovalNeedsTheCenter_data()
{
    QTest::addColumn<QStringList>("installed"); // the game's record; all but kept.txt gone from the target
    QTest::addColumn<bool>("rootsRights");
    QTest::addColumn<QStringList>("named");     // beside the game, by the center's trees
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("notNamed");

    QTest::newRow("named by the center: removed")
        << QStringList{"../notes.txt"} << true << QStringList{"../notes.txt"} << QStringList{"-../notes.txt"}
        << QStringList();
    QTest::newRow("named by the record alone: left")
        << QStringList{"../x"} << true << QStringList() << QStringList() << QStringList{"../x"};
    QTest::newRow("beside a file the center names: left")
        << QStringList{"../shared/notes.txt", "../shared/other.txt"} << true << QStringList{"../shared/notes.txt"}
        << QStringList{"-../shared/notes.txt"} << QStringList{"../shared/other.txt"};
    // Names are compared as whole paths: naming ../shared does not cover the files below it.
    QTest::newRow("the folder the center names, not a file in it")
        << QStringList{"../shared/x"} << true << QStringList{"../shared"} << QStringList()
        << QStringList{"../shared/x"};
    // The comparison uses the path on disk, and the two result lists differ in form: the removal
    // is given by its tree path, "tool", while the file left in place is given by its disk path,
    // "../bin/other".
    QTest::newRow("by its path on disk")
        << QStringList{"tool=>../bin/tool", "other=>../bin/other"} << true << QStringList{"../bin/tool"}
        << QStringList{"-tool"} << QStringList{"../bin/other"};
    QTest::newRow("inside the game: the record decides")
        << QStringList{"old.txt"} << true << QStringList() << QStringList{"-old.txt"} << QStringList();
    QTest::newRow("a user's run: the record decides, the kernel bounds it")
        << QStringList{"../x"} << false << QStringList() << QStringList{"-../x"} << QStringList();
}

// With root's rights, an installed file beside the game goes only where
// the update center's trees name it: the game's record is its owner's to
// write, and names root's files as easily as the game's.
void tst_ModificationPlan::besideRemovalNeedsTheCenter()
{
    QFETCH(QStringList, installed);
    QFETCH(bool, rootsRights);
    QFETCH(QStringList, named);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, notNamed);
    const ProjectTree tree = treeOnDisk(installed + QStringList{"kept.txt"}, &installedTree,
                                        [](ProjectNode* node, const QString& path) { node->setPathOnDisk(path); });
    ModificationPlan::Context context = linuxContext();
    // The set is assigned even when it is empty, because its presence alone turns the limit on.
    // Left unset, as in the row for a user's run, the record decides and "../x" is removed.
    if (rootsRights)
        context.besideNamedByCenter = QSet<QString>(named.cbegin(), named.cend());
    // The target holds only kept.txt, with the same "x" that treeOnDisk gives it. It causes no
    // change, and each other installed file becomes a candidate for removal.
    const ModificationPlan plan = ModificationPlan::make(tree, tree, targetTree({{"kept.txt", "x"}}), Target,
                                                         FileUpdatePolicy(QString()), context);
    QCOMPARE(describe(plan), removed);
    QCOMPARE(plan.besideNotNamed, notNamed);
}

void tst_ModificationPlan::replacedKindGoesFirst_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("target");
    // "-path" removed after the writes, "-!path" before.
    QTest::addColumn<QStringList>("removals");

    QTest::newRow("file -> folder") << QStringList{"thing", "old.txt"} << QStringList{"thing/inside.txt"}
                                    << QStringList{"-!thing", "-old.txt"};
    // The file that stands in the way is found at any depth above the target's file: a/thing is an
    // ancestor of a/thing/b/inside.txt, two levels up.
    QTest::newRow("file -> folder, two levels")
        << QStringList{"a/thing"} << QStringList{"a/thing/b/inside.txt"} << QStringList{"-!a/thing"};
    QTest::newRow("folder -> file")
        << QStringList{"thing/inside.txt", "thing/sub/other.txt", "old.txt"} << QStringList{"thing"}
        << QStringList{"-!thing/inside.txt", "-!thing/sub/other.txt", "-old.txt"};
    // Only what lies below the replaced folder goes first. a/b/kept.txt shares the parent folder
    // but is in the target, so it is not removed.
    QTest::newRow("folder -> file at depth 3")
        << QStringList{"a/b/thing/x/y.txt", "a/b/kept.txt"} << QStringList{"a/b/thing", "a/b/kept.txt"}
        << QStringList{"-!a/b/thing/x/y.txt"};
    // A match has to end at a path separator. "thing2/inside.txt" is not below "thing", and
    // "thing.txt" is no folder of "thing2.txt/x", so both wait until after the writes.
    QTest::newRow("a name that only begins alike")
        << QStringList{"thing2/inside.txt", "thing.txt"} << QStringList{"thing", "thing2.txt/x"}
        << QStringList{"-thing2/inside.txt", "-thing.txt"};
}

// What a file of the target replaces, a file where a folder comes or the
// files of a folder where a file comes, is removed before the writes; other
// removals wait for them.
void tst_ModificationPlan::replacedKindGoesFirst()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, target);
    QFETCH(QStringList, removals);
    QList<File> installedFiles;
    for (const QString& path : installed)
        installedFiles.append({path, "old"});
    QList<File> targetFiles;
    // kept.txt keeps its installed content, so it stays unchanged, while the other target files
    // count as new and are fetched.
    for (const QString& path : target)
        targetFiles.append({path, path == "a/b/kept.txt" ? "old" : "new"});
    const ProjectTree tree = installedTree(installedFiles);
    const ModificationPlan plan = ModificationPlan::make(tree, tree, targetTree(targetFiles), Target,
                                                         FileUpdatePolicy(QString()), linuxContext());
    QStringList described;
    QSet<QString> first;
    for (const ModificationPlan::Change& change : plan.changes) {
        // Fetches are skipped, as the expected lists cover removals only.
        if (change.kind != ModificationPlan::Change::Remove)
            continue;
        described << (change.beforeWrites ? "-!" : "-") + change.path;
        if (change.beforeWrites)
            first.insert(change.path);
    }
    QCOMPARE(described, removals);
    // The plan gives the early removals twice, as a flag on each change and as a set of paths.
    // Both must agree, or code that reads one would act differently from code that reads the
    // other.
    QCOMPARE(plan.removedBeforeWrites, first);
}

QTEST_GUILESS_MAIN(tst_ModificationPlan)
#include "tst_ModificationPlan.moc"
