#include <LinkedDirectory.h>

#include <vornik/SymlinkGateRoot.h>

#include <QtTest>

#include <unistd.h>

using bvo::SymlinkGate;
using bvo::SymlinkGateRoot;

Q_DECLARE_METATYPE(SymlinkGate::LastName)

class tst_SymlinkGateRoot : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void linkMadeAfterTheDirectoryWasWalked_data();
    void linkMadeAfterTheDirectoryWasWalked();
};

namespace {

bool symlink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

} // namespace

// The shared table, each row asked of one gate after every row before it:
// what one check saw never changes the answer of the next.
void tst_SymlinkGateRoot::check_data()
{
    QTest::addColumn<SymlinkGate::LastName>("last");
    QTest::newRow("last name followed") << SymlinkGate::FollowLast;
    QTest::newRow("last name kept") << SymlinkGate::KeepLast;
}

void tst_SymlinkGateRoot::check()
{
    QFETCH(SymlinkGate::LastName, last);
    QTemporaryDir dir;
    const LinkedDirectory links(dir.filePath("game"));
    QVERIFY(links.isValid());
    const SymlinkGateRoot gate(links.project());
    for (int pass = 0; pass < 2; ++pass) {
        for (const LinkedDirectory::Row& r : LinkedDirectory::rows()) {
            const QString path = links.projectPath(r.path);
            const QString reason = gate.check(path, last);
            QCOMPARE(reason, SymlinkGate::check(path, {links.project()}, last));
            QCOMPARE(!reason.isEmpty(), LinkedDirectory::refused(r, last == SymlinkGate::FollowLast));
        }
    }
}

void tst_SymlinkGateRoot::linkMadeAfterTheDirectoryWasWalked_data()
{
    QTest::addColumn<QString>("replaced"); // below the project, by a link to the outside
    QTest::newRow("the file's own directory") << "a/b/c";
    QTest::newRow("a directory higher up") << "a";
}

// Another process turns a directory the run already placed files in into
// a link to the outside: the next file through it is refused.
void tst_SymlinkGateRoot::linkMadeAfterTheDirectoryWasWalked()
{
    QFETCH(QString, replaced);
    QTemporaryDir dir;
    const QString project = dir.filePath("game");
    const QString outside = dir.filePath("outside");
    QVERIFY(QDir().mkpath(project + "/a/b/c") && QDir().mkpath(outside + "/b/c"));
    const SymlinkGateRoot gate(project);
    QVERIFY(gate.check(project + "/a/b/c/first.dat", SymlinkGate::FollowLast).isEmpty());

    QVERIFY(QDir(project + "/" + replaced).removeRecursively());
    QVERIFY(symlink(replaced == "a" ? outside : outside + "/b/c", project + "/" + replaced));
    const QString reason = gate.check(project + "/a/b/c/second.dat", SymlinkGate::FollowLast);
    QVERIFY2(reason.contains(project + "/" + replaced), qPrintable(reason));
}

QTEST_GUILESS_MAIN(tst_SymlinkGateRoot)
#include "tst_SymlinkGateRoot.moc"
