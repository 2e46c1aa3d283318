#include "update/PlannedPathCheck.h"

#include "HostilePaths.h"
#include "LinkedDirectory.h"
#include "TestFiles.h"

#include <bvo/osmero/ProjectNode.h>

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using bvo::osmero::OsmeroError;
using bvo::osmero::PlannedPathCheck;
using bvo::osmero::ProjectNode;

Q_DECLARE_METATYPE(PlannedPathCheck::Use)

class tst_PlannedPathCheck : public QObject
{
    Q_OBJECT

private slots:
    void throughSymbolicLinks_data();
    void throughSymbolicLinks();
    void eachLinkNamedOnce();
    void directoryNobodyMayWrite_data();
    void directoryNobodyMayWrite();
    void fileInTheWayOfAFolder_data();
    void fileInTheWayOfAFolder();
    void whatThePlanRemovesFirst_data();
    void whatThePlanRemovesFirst();
    void namesThatAreNoText_data();
    void namesThatAreNoText();
    void hostilePaths();
};

void tst_PlannedPathCheck::throughSymbolicLinks_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<PlannedPathCheck::Use>("use");
    const QVector<LinkedDirectory::Row> rows = LinkedDirectory::rows();
    for (int i = 0; i < rows.size(); ++i) {
        QTest::addRow("%s, written", rows.at(i).what) << i << PlannedPathCheck::Write;
        QTest::addRow("%s, attributes set", rows.at(i).what) << i << PlannedPathCheck::SetAttributes;
        QTest::addRow("%s, removed", rows.at(i).what) << i << PlannedPathCheck::Remove;
    }
}

// The rule the operations apply when they run, found before: a path out of
// the project through a link is refused, naming the link; a link at the
// entry's own place may be removed, never followed.
void tst_PlannedPathCheck::throughSymbolicLinks()
{
    QFETCH(int, row);
    QFETCH(PlannedPathCheck::Use, use);
    const QTemporaryDir dir;
    const LinkedDirectory links(dir.filePath("game"));
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = LinkedDirectory::rows().at(row);

    PlannedPathCheck paths(QDir(links.project()), false);
    paths.check(r.path, use);

    const bool refused = LinkedDirectory::refused(r, use != PlannedPathCheck::Remove);
    QCOMPARE(paths.refused(), refused);
    if (!refused) {
        QCOMPARE(paths.refusals(), QStringList());
        return;
    }
    QCOMPARE(paths.refusals().size(), 1);
    const QString refusal = paths.refusals().first();
    QVERIFY2(refusal.startsWith("Refusing the file path \"" + r.path + "\": "), qPrintable(refusal));
    QVERIFY2(refusal.contains(links.expectedReason(r)), qPrintable(refusal));
    QCOMPARE(int(paths.errorType()), int(OsmeroError::WriteError));
    // As a value: the link to act on and where it leads, when one leads out.
    QCOMPARE(paths.refusedPaths().size(), 1);
    const QVariantMap value = paths.refusedPaths().first().toMap();
    QCOMPARE(value.value("rule").toString(), QString("link"));
    if (value.contains("target"))
        QVERIFY2(refusal.endsWith(QString("the symbolic link \"%1\" leads outside \"%2\" (to \"%3\")")
                                      .arg(value.value("path").toString(), links.project(),
                                           value.value("target").toString())),
                 qPrintable(refusal));
    else
        QCOMPARE(value.value("path").toString(), links.projectPath(r.path));
}

// A link with many files behind it is named once, with the first path that
// met it; another link gets its own line.
void tst_PlannedPathCheck::eachLinkNamedOnce()
{
    const QTemporaryDir dir;
    const LinkedDirectory links(dir.filePath("game"));
    QVERIFY(links.isValid());
    PlannedPathCheck paths(QDir(links.project()), false);
    for (const char* path : {"out/a.bin", "out/sub/b.bin", "inside/kept.txt", "out/secret.txt", "out_abs/c.bin"})
        paths.check(QString::fromLatin1(path), PlannedPathCheck::Write);
    paths.check("out/secret.txt", PlannedPathCheck::Remove);
    const QStringList refusals = paths.refusals();
    QCOMPARE(refusals.size(), 2);
    QVERIFY2(refusals.at(0).startsWith("Refusing the file path \"out/a.bin\": the symbolic link \""
                                       + links.projectPath("out") + "\" leads outside"),
             qPrintable(refusals.at(0)));
    QVERIFY2(refusals.at(1).startsWith("Refusing the file path \"out_abs/c.bin\": the symbolic link \""
                                       + links.projectPath("out_abs") + "\" leads outside"),
             qPrintable(refusals.at(1)));
    const QVariantList values = paths.refusedPaths();
    QCOMPARE(values.size(), 2);
    QCOMPARE(values.at(0).toMap().value("path").toString(), links.projectPath("out"));
    QCOMPARE(values.at(1).toMap().value("path").toString(), links.projectPath("out_abs"));
    for (const QVariant& value : values)
        QVERIFY(!value.toMap().value("target").toString().isEmpty());
}

void tst_PlannedPathCheck::directoryNobodyMayWrite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<PlannedPathCheck::Use>("use");
    QTest::addColumn<bool>("serviceWrites");
    QTest::addColumn<QString>("reason"); // after the project path; empty: accepted
    QTest::newRow("removed from a file, where nothing lies") << "data/a.bin" << PlannedPathCheck::Remove << false << "";
    QTest::newRow("attributes of a file below a file") << "data/a.bin" << PlannedPathCheck::SetAttributes << false
                                                       << "";
    QTest::newRow("written into a read-only directory") << "locked/a.bin" << PlannedPathCheck::Write << false
                                                        << "/locked: Permission denied";
    QTest::newRow("removed from a read-only directory") << "locked/old.bin" << PlannedPathCheck::Remove << false
                                                        << "/locked: Permission denied";
    QTest::newRow("removed from a read-only directory by the service")
        << "locked/old.bin" << PlannedPathCheck::Remove << true << "";
}

// Where this process may not write, a file put in place or removed is
// refused before the run, naming the directory and the system's word; the
// service, which writes for an installation of root, is held only to a
// directory that is one.
void tst_PlannedPathCheck::directoryNobodyMayWrite()
{
    QFETCH(QString, path);
    QFETCH(PlannedPathCheck::Use, use);
    QFETCH(bool, serviceWrites);
    QFETCH(QString, reason);
    if (reason.endsWith("Permission denied") && geteuid() == 0)
        QSKIP("root may write in any directory");
    const QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data"), "a file where a directory was"));
    QVERIFY(writeFile(dir.filePath("locked/old.bin"), "old"));
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));

    PlannedPathCheck paths(QDir(dir.path()), serviceWrites);
    paths.check(path, use);
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (reason.isEmpty()) {
        QCOMPARE(paths.refusals(), QStringList());
        return;
    }
    QCOMPARE(paths.refusals(),
             QStringList{QStringLiteral("Refusing the file path \"%1\": %2%3").arg(path, dir.path(), reason)});
    QCOMPARE(int(paths.errorType()), int(OsmeroError::WriteError));
    // As a value: the folder that refused, apart from the system's words.
    const QString folder = reason.section(": ", 0, 0);
    const QVariantMap expected{{"rule", "access"}, {"path", dir.path() + folder}, {"cause", reason.mid(folder.size() + 2)}};
    QCOMPARE(paths.refusedPaths(), QVariantList{expected});
}

void tst_PlannedPathCheck::fileInTheWayOfAFolder_data()
{
    QTest::addColumn<QString>("path"); // written
    QTest::addColumn<bool>("serviceWrites");
    QTest::addColumn<QString>("inTheWay"); // relative to the project
    for (const bool service : {false, true}) {
        const char* by = service ? " by the service" : "";
        QTest::addRow("written into a file%s", by) << "data/a.bin" << service << "data";
        QTest::addRow("written below a file%s", by) << "data/sub/a.bin" << service << "data";
        QTest::addRow("written far below a file%s", by) << QString::fromUtf8("data/ünïcödé dir/b/a.bin") << service
                                                       << "data";
        QTest::addRow("written below a link to a file%s", by) << "to-file/a.bin" << service << "to-file";
    }
}

// A file of the player's where the new version has a folder is named as
// what stands in the way, never as a folder that does not exist, with what
// to do; the service is held to the same.
void tst_PlannedPathCheck::fileInTheWayOfAFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, serviceWrites);
    QFETCH(QString, inTheWay);
    const QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data"), "a file of the player's"));
    QVERIFY(QFile::link("data", dir.filePath("to-file")));

    PlannedPathCheck paths(QDir(dir.path()), serviceWrites);
    paths.check(path, PlannedPathCheck::Write);
    paths.check(path + ".more", PlannedPathCheck::Write);

    const QString file = dir.filePath(inTheWay);
    QCOMPARE(paths.refusals(),
             QStringList{QStringLiteral("Refusing the file path \"%1\": the file \"%2\", which is not the game's, "
                                        "stands where the new version has a folder; move it out of the game folder, "
                                        "then update again")
                             .arg(path, file)});
    QCOMPARE(int(paths.errorType()), int(OsmeroError::WriteError));
    const QVariantMap expected{{"rule", "blocking"}, {"path", file}};
    QCOMPARE(paths.refusedPaths(), QVariantList{expected});
}

void tst_PlannedPathCheck::whatThePlanRemovesFirst_data()
{
    QTest::addColumn<QString>("path"); // written
    QTest::addColumn<QStringList>("removedFirst");
    QTest::addColumn<bool>("serviceWrites");
    QTest::addColumn<QString>("left"); // named as left in the folder; empty: accepted
    for (const bool service : {false, true}) {
        const char* by = service ? " by the service" : "";
        QTest::addRow("below a file removed first%s", by) << "data/sub/a.bin" << QStringList{"data"} << service << "";
        QTest::addRow("in place of a folder emptied first%s", by)
            << "folder/sub" << QStringList{"folder/sub/b.txt"} << service << "";
        QTest::addRow("in place of a folder with a file and an empty folder left%s", by)
            << "folder" << QStringList{"folder/sub/b.txt"} << service << "\"@/folder/a.txt\"";
        QTest::addRow("in place of an empty folder%s", by) << "folder/empty" << QStringList() << service << "";
        QTest::addRow("in place of a folder nothing empties%s", by)
            << "folder" << QStringList() << service << "\"@/folder/a.txt\", \"@/folder/sub/b.txt\"";
    }
}

// The files the plan removes before it writes no longer stand in the way,
// nor do folders that hold no file; the files a folder replaced by a file
// still holds afterwards are named, each with its whole path, so that the
// player finds them.
void tst_PlannedPathCheck::whatThePlanRemovesFirst()
{
    QFETCH(QString, path);
    QFETCH(QStringList, removedFirst);
    QFETCH(bool, serviceWrites);
    QFETCH(QString, left);
    const QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data"), "a file where a folder comes"));
    QVERIFY(writeFile(dir.filePath("folder/a.txt"), "a") && writeFile(dir.filePath("folder/sub/b.txt"), "b"));
    QVERIFY(QDir(dir.path()).mkpath("folder/empty"));

    PlannedPathCheck paths(QDir(dir.path()), serviceWrites, QSet<QString>(removedFirst.cbegin(), removedFirst.cend()));
    paths.check(path, PlannedPathCheck::Write);

    if (left.isEmpty()) {
        QCOMPARE(paths.refusals(), QStringList());
        return;
    }
    left.replace("@", dir.path());
    QCOMPARE(paths.refusals(),
             QStringList{QStringLiteral("Refusing the file path \"%1\": a file of the game replaces the folder \"%2\", "
                                        "which holds what the update may not remove: %3; move that out of the folder, "
                                        "then update again")
                             .arg(path, dir.filePath(path), left)});
    QCOMPARE(int(paths.errorType()), int(OsmeroError::WriteError));
    // As a value: the folder and every file it keeps.
    const QVariantMap expected{{"rule", "occupied"},
                               {"path", dir.filePath(path)},
                               {"left", left.remove('"').split(", ")}};
    QCOMPARE(paths.refusedPaths(), QVariantList{expected});
}

void tst_PlannedPathCheck::namesThatAreNoText_data()
{
    QTest::addColumn<QByteArray>("entry"); // below the folder a file replaces; "/" last: a folder
    QTest::addColumn<QString>("left");     // named as left in the folder; empty: accepted
    QTest::newRow("a file") << QByteArray("sub/partie\xe9.sav") << "\"@/folder/sub/partie\\xe9.sav\"";
    QTest::newRow("a file in a folder") << QByteArray("d\xff/notes.txt") << "\"@/folder/d\\xff/notes.txt\"";
    QTest::newRow("a file in a folder, both") << QByteArray("d\xff/caf\xe9") << "\"@/folder/d\\xff/caf\\xe9\"";
    QTest::newRow("an empty folder") << QByteArray("d\xff/") << "";
}

// A player's entry whose name is not UTF-8, which Qt's listings leave out,
// stands in the way all the same, and is named by its bytes, escaped.
void tst_PlannedPathCheck::namesThatAreNoText()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, left);
    const QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.filePath("folder")) + '/';
    const auto removeAll = qScopeGuard([&] { removeTreeAt(folder); });
    QVERIFY(writeFile(dir.filePath("folder/sub/b.txt"), "b"));
    if (entry.endsWith('/'))
        QVERIFY(QDir().mkpath(dir.filePath("folder")) && ::mkdir((folder + entry).constData(), 0755) == 0);
    else
        QVERIFY(writeFileAt(folder + entry, "mine"));

    PlannedPathCheck paths(QDir(dir.path()), false, {QStringLiteral("folder/sub/b.txt")});
    paths.check(QStringLiteral("folder"), PlannedPathCheck::Write);

    if (left.isEmpty()) {
        QCOMPARE(paths.refusals(), QStringList());
        return;
    }
    left.replace("@", dir.path());
    QCOMPARE(paths.refusals(),
             QStringList{QStringLiteral("Refusing the file path \"folder\": a file of the game replaces the folder "
                                        "\"%1\", which holds what the update may not remove: %2; move that out of "
                                        "the folder, then update again")
                             .arg(dir.filePath("folder"), left)});
}

// A path the center should never have sent is refused as bad remote data.
void tst_PlannedPathCheck::hostilePaths()
{
    const QTemporaryDir dir;
    for (const HostilePath& row : ::hostilePaths()) {
        if (ProjectNode::isConfinedPath(row.path))
            continue; // the designed entries beside the project
        PlannedPathCheck paths(QDir(dir.path()), false);
        paths.check(row.path, PlannedPathCheck::Write);
        QVERIFY2(paths.refused(), row.what);
        QCOMPARE(int(paths.errorType()), int(OsmeroError::InvalidRemoteData));
        QVERIFY2(paths.refusals().first().endsWith(bvo::PathGate::ruleText(row.rule)), row.what);
        const QVariantMap expected{{"rule", "name"}, {"path", row.path}};
        QCOMPARE(paths.refusedPaths(), QVariantList{expected});
    }
}

QTEST_GUILESS_MAIN(tst_PlannedPathCheck)
#include "tst_PlannedPathCheck.moc"
