/*
 * Runs the operation that changes a file's attributes and compares two results: the owner's
 * execute bit on disk and the flags recorded in the project tree. The fixture installs a file, the
 * operation is built from its node and the target flags, then run once. Refusals are checked by
 * the error left on the root object and by files outside the project staying unchanged. Most cases
 * are repeated with asRoot, which goes through an elevated manager.
 */
#include "update/UpdateFlagsOperation.h"

#include "OperationFixture.h"

#include <LogCapture.h>

#include <QtTest>

using namespace bvo::osmero;

class tst_UpdateFlagsOperation : public QObject
{
    Q_OBJECT

private slots:
    void appliesTargetFlags_data();
    void appliesTargetFlags();
    void refusesPathLeavingTheProject();
    void throughSymbolicLinks_data();
    void throughSymbolicLinks();
};

void tst_UpdateFlagsOperation::appliesTargetFlags_data()
{
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<int>("installed");
    QTest::addColumn<int>("target");
    const int exe = _ProjectNodeBase::FileIsExecutable;
    const int hidden = _ProjectNodeBase::FileIsHidden;
    // Three changes, each without and with asRoot, make six rows; the suffix keeps their names
    // distinct.
    for (const bool asRoot : {false, true}) {
        const QByteArray suffix = asRoot ? " (service)" : "";
        QTest::newRow("becomes executable" + suffix) << asRoot << 0 << exe;
        QTest::newRow("no longer executable" + suffix) << asRoot << exe << 0;
        QTest::newRow("hidden added, executable kept" + suffix) << asRoot << exe << (exe | hidden);
    }
}

void tst_UpdateFlagsOperation::appliesTargetFlags()
{
    QFETCH(bool, asRoot);
    QFETCH(int, installed);
    QFETCH(int, target);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    ProjectNode* node = f.installedFile("bin/tool", "#!/bin/sh\n", _ProjectNodeBase::FileAttributes(installed));
    // The mode on disk is brought in line with the recorded flags, so the bit read after the run
    // shows what the operation did.
    QVERIFY(bvo::Filesystem::setExecutable(f.projectPath("bin/tool"), installed & _ProjectNodeBase::FileIsExecutable));

    UpdateFlagsOperation op(f.api(), *node, _ProjectNodeBase::FileAttributes(target));
    QCOMPARE(op.toString(), QStringLiteral("Setting flags bin/tool"));
    // The input is the file with its present content, as changing flags needs no new bytes.
    QCOMPARE(op.inputs(), QSet<FileSignature>{FileSignature("bin/tool", OperationFixture::md5("#!/bin/sh\n"))});
    op.run();

    QVERIFY(op.success());
    const bool executable = target & _ProjectNodeBase::FileIsExecutable;
    QCOMPARE(QFileInfo(f.projectPath("bin/tool")).permissions().testFlag(QFile::ExeOwner), executable);
    QCOMPARE(readFile(f.projectPath("bin/tool")), QByteArray("#!/bin/sh\n"));
    QVERIFY2(f.project()->tree().find("bin/tool")->flags() == _ProjectNodeBase::FileAttributes(target),
             "the node records the flags applied, so the next update finds nothing to change");
    QCOMPARE(f.project()->tree().find("bin/tool")->hash(), OperationFixture::md5("#!/bin/sh\n"));
    // Without asRoot both sides are false and the manager is not asked; in the service rows this
    // requires it to be elevated.
    QCOMPARE(asRoot, asRoot && f.manager()->isElevated());
}

void tst_UpdateFlagsOperation::refusesPathLeavingTheProject()
{
    OperationFixture f;
    QVERIFY(f.loaded);
    ProjectNode* node = f.installedFile("bin/tool", "x");
    QVERIFY(writeFile(f.path("victim"), "x"));
    // The path is changed after the node was recorded, so the operation itself has to notice that
    // it climbs out of the project.
    node->setPathOnDisk("../../victim");
    UpdateFlagsOperation op(f.api(), *node, _ProjectNodeBase::FileIsExecutable);
    op.run();
    QVERIFY(!op.success());
    QCOMPARE(int(f.root.lastError()), int(OsmeroError::InvalidRemoteData));
    QVERIFY(!QFileInfo(f.path("victim")).permissions().testFlag(QFile::ExeOwner));
}

void tst_UpdateFlagsOperation::throughSymbolicLinks_data()
{
    OperationFixture::addLinkedRows();
}

// Attributes change through links that stay in the project; through one
// that leads out the operation fails naming it, and nothing outside changes.
void tst_UpdateFlagsOperation::throughSymbolicLinks()
{
    QFETCH(bool, asRoot);
    QFETCH(int, row);
    OperationFixture f(asRoot);
    QVERIFY(f.loaded);
    const LinkedDirectory links(f.projectPath());
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = OperationFixture::linkedRow(row);
    // Negative rows have no entry in the table of links, so the table is asked only from 0 up; of
    // the named special rows, BesideUnnamed alone is refused.
    const bool refused = row == OperationFixture::BesideUnnamed || (row >= 0 && LinkedDirectory::refused(r, true));
    ProjectNode* node = f.recordedFile(r.path, row < 0 || !refused, "x");
    QVERIFY(node);
    // Taken before the run and compared at the end, so a change made through a link shows even
    // when the operation reports failure.
    const QMap<QString, QByteArray> outside = links.outsideContent();
    if (row == OperationFixture::BesideNamed)
        f.takeTrees();

    UpdateFlagsOperation op(f.api(), *node, _ProjectNodeBase::FileIsExecutable);
    op.run();

    const QString message = f.root.lastError().message();
    QCOMPARE(op.success(), !refused);
    // The links are resolved first, so the permission is read from the file that the path really
    // reaches.
    const QString file = QFileInfo(links.projectPath(r.path)).canonicalFilePath();
    QCOMPARE(QFileInfo(file).permissions().testFlag(QFile::ExeOwner), !refused);
    if (row == OperationFixture::BesideNamed) {
        QVERIFY2(!f.root.hasError(), qPrintable(message));
    } else if (row == OperationFixture::BesideUnnamed) {
        const QString beside = f.path("beside.txt");
        QVERIFY2(message.startsWith(QStringLiteral("Can't set the attributes of %1: ").arg(beside)
                                    + f.serviceRefusal(beside)),
                 qPrintable(message));
    } else if (refused) {
        // A link that leads out is a WriteError, whereas a recorded path that climbs out is
        // InvalidRemoteData.
        QCOMPARE(int(f.root.lastError()), int(OsmeroError::WriteError));
        QVERIFY2(message.contains(links.expectedReason(r)), qPrintable(message));
    } else {
        QVERIFY2(!f.root.hasError(), qPrintable(message));
    }
    QCOMPARE(links.outsideContent(), outside);
}

QTEST_GUILESS_MAIN(tst_UpdateFlagsOperation)
#include "moc_OperationFixture.cpp"
#include "tst_UpdateFlagsOperation.moc"
