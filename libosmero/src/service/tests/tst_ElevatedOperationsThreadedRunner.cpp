/*
 * Drives real elevated operations through a threaded runner against files in a temporary
 * directory, then checks the result, the refusal text, the log and what is left on disk. Most
 * tests hand their operation to run(), which sets the allowed directories on a fresh runner,
 * starts the operation and waits in the event loop for its report. The tests about confinement
 * take their operations from operationOn(), so that one table can cross kinds of access with links
 * or swapped folders. The last test uses a runner of its own, since it needs two operations under
 * way at once.
 */
#include "service/ElevatedOperations.h"
#include "service/ElevatedOperationsThreadedRunner.h"

#include <LinkedDirectory.h>
#include <LogCapture.h>
#include <TestFiles.h>
#include <TreeState.h>
#include <vornik/UserRights.h>

#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace bvo::osmero;

// Lets a shared pointer to an operation be a column of test data. The macro has to stand outside
// any namespace and ahead of the first addColumn() or QFETCH that uses the type.
Q_DECLARE_METATYPE(QSharedPointer<bvo::osmero::ElevatedOperation>)

class tst_ElevatedOperationsThreadedRunner : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these slots by name: init() runs before each test function and again before
    // each of its rows, and a slot ending in _data fills the table for the function it is named
    // after.
    void init();
    void fileOperations();
    void writes_data();
    void writes();
    void attributes();
    void programs_data();
    void programs();
    void emptyAndRelativePathsAreRefused_data();
    void emptyAndRelativePathsAreRefused();
    void confinedToAllowedDirectories_data();
    void confinedToAllowedDirectories();
    void outsideEveryAllowedDirectory_data();
    void outsideEveryAllowedDirectory();
    void allowedEntryIsTakenAsItStands_data();
    void allowedEntryIsTakenAsItStands();
    void openedFolderTakenOnlyWhileItIsThatOne_data();
    void openedFolderTakenOnlyWhileItIsThatOne();
    void operationsFinishInTheirOwnOrder();

private:
    // Runs one operation through a runner allowed `allowed` (the test's
    // directory by default) and waits for its report.
    QVariant run(ElevatedOperation* operation);
    // Pass an empty list to allow nothing at all; the overload above always allows the test's
    // directory.
    QVariant run(ElevatedOperation* operation, const ServiceFolders& allowed);
    QString path(const QString& name) const { return m_dir->filePath(name); }

    // Replaced by init() for each row. Destroying the old object deletes its directory with
    // whatever was left inside, so rows can reuse names such as "f" without meeting each other's
    // files.
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_ElevatedOperationsThreadedRunner::init()
{
    m_dir.reset(new QTemporaryDir);
    // A failure here makes QtTest skip the test function, so path() is not used on a directory
    // that could not be made.
    QVERIFY(m_dir->isValid());
}

QVariant tst_ElevatedOperationsThreadedRunner::run(ElevatedOperation* operation)
{
    return run(operation, {m_dir->path()});
}

// The operation stays the caller's and must outlive the call. Trouble comes back as a string,
// which equals none of the bools and numbers the tests compare with, so a lost report shows up as
// a readable mismatch.
QVariant tst_ElevatedOperationsThreadedRunner::run(ElevatedOperation* operation, const ServiceFolders& allowed)
{
    ElevatedOperationsThreadedRunner runner;
    runner.setAllowedDirectories(allowed);
    // The spy has to be connected before execute(), or an early report could be missed.
    QSignalSpy finished(&runner, &ElevatedOperationsThreadedRunner::operationFinished);
    runner.execute(operation);
    // wait() counts only signals that arrive after it is entered, so this relies on the report
    // coming through the event loop and not from inside execute(). It gives up after ten seconds.
    if (!finished.wait(10000))
        return QStringLiteral("no report");
    if (finished.first().first().value<ElevatedOperation*>() != operation)
        return QStringLiteral("another operation reported");
    // Read only after the report, when the operation's thread is done with setting it.
    return operation->result();
}

void tst_ElevatedOperationsThreadedRunner::fileOperations()
{
    LogCapture log;
    QVERIFY(writeFile(path("tree/a.txt"), "a"));
    QVERIFY(writeFile(path("tree/sub/b.txt"), "b"));

    // The flags are recursive and overwrite, in that order. A directory without the first is
    // refused, and that attempt may leave nothing behind that blocks the next copy, which goes to
    // the same place without leave to overwrite.
    ElevatedCopyOperation copyFlat(path("tree"), path("copy"), false, false);
    QCOMPARE(run(&copyFlat), QVariant(false));
    ElevatedCopyOperation copy(path("tree"), path("copy"), true, false);
    QCOMPARE(run(&copy), QVariant(true));
    QCOMPARE(readFile(path("copy/sub/b.txt")), QByteArray("b"));
    QVERIFY(log.contains(QStringLiteral("Copy %1 -> %2").arg(path("tree"), path("copy")), 0));

    QVERIFY(writeFile(path("other.txt"), "other"));
    // The target already exists from the copy above. Without overwrite the move fails and must
    // keep both ends: the target still reads "a", and the source is needed for the second try.
    ElevatedMoveOperation keep(path("other.txt"), path("copy/a.txt"), false, false);
    QCOMPARE(run(&keep), QVariant(false));
    QCOMPARE(readFile(path("copy/a.txt")), QByteArray("a"));
    ElevatedMoveOperation replace(path("other.txt"), path("copy/a.txt"), false, true);
    QCOMPARE(run(&replace), QVariant(true));
    QCOMPARE(readFile(path("copy/a.txt")), QByteArray("other"));
    // A move that succeeds has to take its source away; a plain copy would pass the check before
    // this one.
    QVERIFY(!QFile::exists(path("other.txt")));

    // As with the copy, a directory that is not empty needs the recursive flag. The failed attempt
    // is followed by one that must find the directory still there.
    ElevatedRemoveOperation removeFlat(path("copy"), false);
    QCOMPARE(run(&removeFlat), QVariant(false));
    ElevatedRemoveOperation remove(path("copy"), true);
    QCOMPARE(run(&remove), QVariant(true));
    QVERIFY(!QFileInfo::exists(path("copy")));
    QVERIFY(log.contains(QStringLiteral("Remove %1").arg(path("copy")), 1));

    // Neither "x" nor "x/y" exists yet, so the operation has to create the parents as well.
    ElevatedMkpathOperation mkpath(path("x/y/z"));
    QCOMPARE(run(&mkpath), QVariant(true));
    QVERIFY(QFileInfo(path("x/y/z")).isDir());
}

// Each row writes the three bytes "new" to the same path. Appending to a missing file creates it,
// so the first two rows end alike, while over "old" the flag decides between "new" and "oldnew".
void tst_ElevatedOperationsThreadedRunner::writes_data()
{
    QTest::addColumn<QByteArray>("existing"); // "-": no file
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("new file") << QByteArray("-") << false << true << QByteArray("new");
    QTest::newRow("append to a new file") << QByteArray("-") << true << true << QByteArray("new");
    QTest::newRow("replace") << QByteArray("old") << false << true << QByteArray("new");
    QTest::newRow("append") << QByteArray("old") << true << true << QByteArray("oldnew");
}

void tst_ElevatedOperationsThreadedRunner::writes()
{
    QFETCH(QByteArray, existing);
    QFETCH(bool, append);
    QFETCH(bool, result);
    QFETCH(QByteArray, expected);
    LogCapture log;
    // The marker is needed because an empty array would mean a file that exists and is empty.
    if (existing != "-")
        QVERIFY(writeFile(path("f"), existing));
    ElevatedWriteOperation write(path("f"), "new", append);
    QCOMPARE(run(&write), QVariant(result));
    QCOMPARE(readFile(path("f")), expected);
    // The log counts the bytes handed over, not the size of the file: in the append row it says 3
    // although the file ends with 6.
    QVERIFY(log.contains(QStringLiteral("Write 3 bytes in %1").arg(path("f")), 1));
}

void tst_ElevatedOperationsThreadedRunner::attributes()
{
    QVERIFY(writeFile(path("f"), "x"));
    ElevatedSetFileAttributesOperation hiddenOnly(path("f"));
    hiddenOnly.attributes.insert(ElevatedSetFileAttributesOperation::Hidden, 1);
    QCOMPARE(run(&hiddenOnly), QVariant(true)); // the flag cannot change here; no matter

    ElevatedSetFileAttributesOperation permissions(path("f"));
    // Asks for read and write for owner, group and others, which is mode 0666. The operation
    // succeeds all the same but drops the two write bits checked below, so the wish is trimmed and
    // not refused.
    permissions.attributes.insert(ElevatedSetFileAttributesOperation::Permissions,
                                  int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup |
                                      QFile::ReadOther | QFile::WriteOther));
    permissions.attributes.insert(ElevatedSetFileAttributesOperation::Options, 0);
    QCOMPARE(run(&permissions), QVariant(true));
    const QFile::Permissions set = QFile::permissions(path("f"));
    QVERIFY(set.testFlag(QFile::WriteOwner) && set.testFlag(QFile::ReadOther));
    QVERIFY2(!set.testFlag(QFile::WriteGroup) && !set.testFlag(QFile::WriteOther),
             "group and others never get write access");

    // A separate operation on the same file, with no permissions given: the executable flag alone
    // must be enough to add the owner's execute bit.
    ElevatedSetFileAttributesOperation executable(path("f"));
    executable.attributes.insert(ElevatedSetFileAttributesOperation::Executable, 1);
    QCOMPARE(run(&executable), QVariant(true));
    QVERIFY(QFile::permissions(path("f")).testFlag(QFile::ExeOwner));
}

// When waiting, the result is the program's exit code, or -2 if it could not be run. When not
// waiting, it is 0 for a program that started and -1 for one that did not.
void tst_ElevatedOperationsThreadedRunner::programs_data()
{
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("result");
    QTest::newRow("exit code") << QStringList{"/bin/sh", "-c", "exit 3"} << true << 3;
    // The shell takes the word after its script as $0. Were the arguments joined and split again
    // at spaces, $0 would be "a", the comparison would fail and the exit code would be 1 in place
    // of 0.
    QTest::newRow("arguments stay whole") << QStringList{"/bin/sh", "-c", "test \"$0\" = 'a b'", "a b"} << true << 0;
    QTest::newRow("missing program, waiting") << QStringList{"/nonexistent/program"} << true << -2;
    QTest::newRow("missing program, not waiting") << QStringList{"/nonexistent/program"} << false << -1;
    // Nobody waits for the program here, so this 0 reports the start and not the exit code.
    QTest::newRow("started") << QStringList{"/bin/true"} << false << 0;
    QTest::newRow("empty vector") << QStringList() << true << -2;
    // The shell could be found through PATH, and would then give 0. Expecting -2 pins down that a
    // program must be named by its absolute path and is not searched for.
    QTest::newRow("relative program") << QStringList{"sh", "-c", "exit 0"} << true << -2;
}

void tst_ElevatedOperationsThreadedRunner::programs()
{
    QFETCH(QStringList, program);
    QFETCH(bool, wait);
    QFETCH(int, result);
    ElevatedExecuteOperation execute(program, wait);
    QCOMPARE(run(&execute), QVariant(result));
}

// The shared pointers own the operations, so the table frees them once its rows are gone. The
// second column is the path that the log and the refusal must name, which for copies and moves may
// be either end.
void tst_ElevatedOperationsThreadedRunner::emptyAndRelativePathsAreRefused_data()
{
    QTest::addColumn<QSharedPointer<ElevatedOperation>>("operation");
    QTest::addColumn<QString>("refused");
    QTest::newRow("copy from a relative path")
        << QSharedPointer<ElevatedOperation>(new ElevatedCopyOperation("a", "/tmp/b", false, true)) << "a";
    // The source is absolute but not in the test's directory, the only one allowed. The refusal
    // must still name the empty target, so both ends are tested for being absolute before the
    // allowed directories come into play.
    QTest::newRow("move to an empty path")
        << QSharedPointer<ElevatedOperation>(new ElevatedMoveOperation("/tmp/a", "", false, true)) << "";
    QTest::newRow("remove a relative path")
        << QSharedPointer<ElevatedOperation>(new ElevatedRemoveOperation("etc", true)) << "etc";
    QTest::newRow("write to a relative path")
        << QSharedPointer<ElevatedOperation>(new ElevatedWriteOperation("f", "x", false)) << "f";
    QTest::newRow("make a relative path")
        << QSharedPointer<ElevatedOperation>(new ElevatedMkpathOperation("d/e")) << "d/e";
    QTest::newRow("attributes of an empty path")
        << QSharedPointer<ElevatedOperation>(new ElevatedSetFileAttributesOperation("")) << "";
}

void tst_ElevatedOperationsThreadedRunner::emptyAndRelativePathsAreRefused()
{
    QFETCH(QSharedPointer<ElevatedOperation>, operation);
    QFETCH(QString, refused);
    LogCapture log;
    // The result is a plain false; the reason is to be had only from refusal() and the log.
    QCOMPARE(run(operation.data()), QVariant(false));
    QVERIFY(log.contains(QStringLiteral("Refused path \"%1\": not absolute").arg(refused), 4));
    QCOMPARE(operation->refusal(), QStringLiteral("the path \"%1\" is not absolute").arg(refused));
    // A relative path would resolve against the working directory of the test process, so that is
    // where a stray "d" from "d/e" or a stray "f" would turn up.
    QVERIFY(!QFileInfo::exists(QStringLiteral("d")) && !QFileInfo::exists(QStringLiteral("f")));
}

namespace {

// Each kind of operation on one project path `p`, with a file `f` of the
// project for the other end of copies and moves.
enum Use { Write, Mkpath, Attributes, Remove, CopyTo, MoveTo, CopyFrom, MoveFrom };

// The caller owns the new operation. Overwriting is allowed wherever there is such a flag, so an
// existing target is never the reason for a failure, and `p` may be a directory when it is copied
// from, moved from or removed.
ElevatedOperation* operationOn(Use use, const QString& p, const QString& f)
{
    switch (use) {
    case Write: return new ElevatedWriteOperation(p, "written", false);
    case Mkpath: return new ElevatedMkpathOperation(p);
    case Attributes: {
        auto* operation = new ElevatedSetFileAttributesOperation(p);
        // Without an entry in the map the operation would have nothing to change, and a test that
        // it leaves a file alone would prove little.
        operation->attributes.insert(ElevatedSetFileAttributesOperation::Permissions, int(QFile::ReadOwner));
        return operation;
    }
    case Remove: return new ElevatedRemoveOperation(p, true);
    case CopyTo: return new ElevatedCopyOperation(f, p, false, true);
    case MoveTo: return new ElevatedMoveOperation(f, p, false, true);
    case CopyFrom: return new ElevatedCopyOperation(p, f, true, true);
    case MoveFrom: return new ElevatedMoveOperation(p, f, true, true);
    }
    return nullptr;
}

} // namespace

// Crosses the eight uses with each row of LinkedDirectory. The use and the row travel as plain
// ints, and the test turns them back with Use(use) and rows().at(row), so rows() has to return the
// same order on each call.
void tst_ElevatedOperationsThreadedRunner::confinedToAllowedDirectories_data()
{
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("refused");
    const QVector<QPair<Use, const char*>> uses{{Write, "write"},       {Mkpath, "make path"},
                                               {Attributes, "attributes"}, {Remove, "remove"},
                                               {CopyTo, "copy to"},     {MoveTo, "move to"},
                                               {CopyFrom, "copy from"}, {MoveFrom, "move from"}};
    const QVector<LinkedDirectory::Row> rows = LinkedDirectory::rows();
    for (const auto& use : uses) {
        // Reading or taking the entry itself never goes through its last link.
        const bool followLast = use.first != Remove && use.first != MoveFrom;
        for (int i = 0; i < rows.size(); ++i)
            QTest::addRow("%s: %s", use.second, rows.at(i).what)
                << int(use.first) << i << LinkedDirectory::refused(rows.at(i), followLast);
    }
}

// Through links in the allowed project directory: what leads out is refused
// with the link's name and leaves the outside as it was; the rest runs.
void tst_ElevatedOperationsThreadedRunner::confinedToAllowedDirectories()
{
    QFETCH(int, use);
    QFETCH(int, row);
    QFETCH(bool, refused);
    const LinkedDirectory links(path("game"));
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = LinkedDirectory::rows().at(row);
    // The other end of copies and moves. It lies inside the project, so a refusal can only be due
    // to the row's path.
    QVERIFY(writeFile(links.projectPath("mine.txt"), "mine"));
    // Has to be taken before the operation runs, as the last check compares against it.
    const QMap<QString, QByteArray> outside = links.outsideContent();

    LogCapture log;
    const QScopedPointer<ElevatedOperation> operation(
        operationOn(Use(use), links.projectPath(r.path), links.projectPath("mine.txt")));
    const QVariant result = run(operation.data(), {links.project()});
    // Makes sure a report came at all: for a lost one run() returns a string, which the branch for
    // allowed rows would let through if the operation had a refusal text.
    QVERIFY(result.type() == QVariant::Bool);
    if (refused) {
        QCOMPARE(result, QVariant(false));
        QVERIFY2(operation->refusal().contains(links.expectedReason(r)), qPrintable(operation->refusal()));
        QVERIFY(log.contains(QStringLiteral("Refused path \"%1\": ").arg(links.projectPath(r.path)), 4));
        // A refused move to the path must not have taken its source already, and a refused copy or
        // move from it must not have overwritten its target.
        QCOMPARE(readFile(links.projectPath("mine.txt")), QByteArray("mine"));
    } else {
        // Carried out: what fails on the disk says only the system's reason.
        QVERIFY2(result == QVariant(true) || !operation->refusal().isEmpty(), qPrintable(operation->refusal()));
        QVERIFY(!log.contains(QStringLiteral("Refused path"), 4));
    }
    // Holds for both branches: an operation that was let through may not touch the outside either.
    QCOMPARE(links.outsideContent(), outside);
}

void tst_ElevatedOperationsThreadedRunner::outsideEveryAllowedDirectory_data()
{
    QTest::addColumn<QString>("path"); // below the test's directory
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("beside the allowed directory") << "other/f" << QStringList{"game"}
                                                  << "\"%1/other/f\" lies outside \"%1/game\"";
    // An empty list means that nothing is allowed, not that there is no limit. The refusal has its
    // own wording, since there is no directory to name.
    QTest::newRow("nothing allowed") << "game/f" << QStringList()
                                     << "\"%1/game/f\" lies outside every allowed directory (there is none)";
}

void tst_ElevatedOperationsThreadedRunner::outsideEveryAllowedDirectory()
{
    // This local hides the path() method, so full paths are taken from m_dir below.
    QFETCH(QString, path);
    QFETCH(QStringList, allowed);
    QFETCH(QString, reason);
    ServiceFolders directories;
    for (const QString& directory : allowed)
        directories << m_dir->filePath(directory);
    ElevatedWriteOperation write(m_dir->filePath(path), "x", false);
    QCOMPARE(run(&write, directories), QVariant(false));
    // arg() fills in every %1 of the pattern at once. With the test's directory at /tmp/t the
    // first row expects "/tmp/t/other/f" lies outside "/tmp/t/game".
    QCOMPARE(write.refusal(), reason.arg(m_dir->path()));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(path)));
}

// The second column is appended to the entry's path, so an empty one names the entry itself. Only
// removal can act on a link without going through it, which is why just the last row is let
// through.
void tst_ElevatedOperationsThreadedRunner::allowedEntryIsTakenAsItStands_data()
{
    QTest::addColumn<int>("use");
    QTest::addColumn<QString>("path"); // below the allowed entry "entry"
    QTest::addColumn<bool>("refused");
    QTest::newRow("write below it") << int(Write) << "/f" << true;
    QTest::newRow("write through it") << int(Write) << "" << true;
    QTest::newRow("attributes through it") << int(Attributes) << "" << true;
    QTest::newRow("remove below it") << int(Remove) << "/f" << true;
    QTest::newRow("remove the link itself") << int(Remove) << "" << false;
}

// An allowed entry that is a link (made after the engine chose it, or
// planted beside the project) leads nowhere: what lies behind it stays as
// it was; only the link itself may go.
void tst_ElevatedOperationsThreadedRunner::allowedEntryIsTakenAsItStands()
{
    QFETCH(int, use);
    QFETCH(QString, path);
    QFETCH(bool, refused);
    QVERIFY(writeFile(this->path("elsewhere/f"), "theirs"));
    // The allowed path itself is the link here, unlike in confinedToAllowedDirectories(), where
    // the links lie inside a real directory.
    QVERIFY(QFile::link(this->path("elsewhere"), this->path("entry")));
    QVERIFY(writeFile(this->path("mine.txt"), "mine"));
    const QScopedPointer<ElevatedOperation> operation(
        operationOn(Use(use), this->path("entry") + path, this->path("mine.txt")));
    const QVariant result = run(operation.data(), {this->path("entry"), this->path("mine.txt")});
    // The one use allowed has to succeed as well; not being refused is not enough.
    QCOMPARE(result, QVariant(!refused));
    if (refused)
        QVERIFY2(operation->refusal().startsWith(QStringLiteral("\"%1%2\" lies outside ").arg(this->path("entry"), path)),
                 qPrintable(operation->refusal()));
    // Checked for the permitted removal too. It is recursive, so following the link would empty
    // the folder behind it.
    QCOMPARE(readFile(this->path("elsewhere/f")), QByteArray("theirs"));
    QVERIFY(QFileInfo(this->path("elsewhere")).isDir());
    // In refused rows the link must still stand, and in the permitted one it must be gone, so the
    // two values are always equal.
    QCOMPARE(QFileInfo(this->path("entry")).isSymLink(), refused);
}

// Each of the eight uses gets three rows. The first is the control: with the folder still in place
// everything must work, which shows that the refusals in the other two come from the swap.
void tst_ElevatedOperationsThreadedRunner::openedFolderTakenOnlyWhileItIsThatOne_data()
{
    QTest::addColumn<int>("use");
    QTest::addColumn<QString>("swap"); // what stands at the game's path once it was opened
    const QVector<QPair<Use, const char*>> uses{{Write, "write"},       {Mkpath, "make path"},
                                               {Attributes, "attributes"}, {Remove, "remove"},
                                               {CopyTo, "copy to"},     {MoveTo, "move to"},
                                               {CopyFrom, "copy from"}, {MoveFrom, "move from"}};
    for (const auto& use : uses) {
        QTest::addRow("%s: the folder opened", use.second) << int(use.first) << "none";
        QTest::addRow("%s: another folder moved to its place", use.second) << int(use.first) << "folder";
        QTest::addRow("%s: a link to another folder at its place", use.second) << int(use.first) << "link";
    }
}

// The game folder the engine opened, given with what it is: once another
// folder stands at its path (root's own install, say), no operation acts
// there, and the refusal names the folder and both owners.
void tst_ElevatedOperationsThreadedRunner::openedFolderTakenOnlyWhileItIsThatOne()
{
    QFETCH(int, use);
    QFETCH(QString, swap);
    const QString game = path("game");
    const QString other = path("other");
    // Both folders hold the same names, so an operation that looked only at the path would succeed
    // in the wrong one and be caught by the comparison at the end.
    QVERIFY(writeFile(game + "/data/p", "game's") && writeFile(game + "/mine.txt", "mine"));
    QVERIFY(writeFile(other + "/data/p", "other's") && writeFile(other + "/mine.txt", "other's"));
    // Another user's, where the test may say so.
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    struct stat opened;
    struct stat another;
    // Taken before the swap, because afterwards the path names something else. Renaming keeps
    // device and inode, so these values go on describing the folder that was moved away.
    QCOMPARE(::stat(QFile::encodeName(game).constData(), &opened), 0);
    QCOMPARE(::stat(QFile::encodeName(other).constData(), &another), 0);
    if (swap == "folder")
        QVERIFY(QDir().rename(game, game + ".moved") && QDir().rename(other, game));
    else if (swap == "link")
        QVERIFY(QDir().rename(game, game + ".moved") && QFile::link(other, game));
    // Where the foreign folder stands after the swap: a rename brought it to the game's path,
    // while a link leaves it where it was.
    const QString kept = swap == "folder" ? game : other;
    const TreeState before(kept);

    // Making a path needs a name that does not exist yet, or there would be no change to see; the
    // other uses need an entry that is there.
    const QString p = game + (use == Mkpath ? "/data/made" : "/data/p");
    const QScopedPointer<ElevatedOperation> operation(operationOn(Use(use), p, game + "/mine.txt"));
    // The allowed folder is given as path, device with inode, and owner. The inode tells the
    // folders apart even where the test may not change owners and both belong to the same user.
    const QVariant result =
        run(operation.data(), {ServiceFolder(game, {opened.st_dev, opened.st_ino}, opened.st_uid)});
    if (swap == "none") {
        QVERIFY2(result == QVariant(true), qPrintable(operation->refusal()));
        // The operation was meant to change the game folder, so there is no untouched tree to
        // compare.
        return;
    }
    QCOMPARE(result, QVariant(false));
    // A real folder at the path is told apart by its identity, so the refusal names both owners. A
    // link is turned down as leading outside; the path named may be either end of a copy or move,
    // hence only its start is fixed.
    if (swap == "folder")
        QCOMPARE(operation->refusal(), QStringLiteral("%1: is %2, not the folder that was opened there, which is %3")
                                           .arg(game, bvo::UserRights::whose(another.st_uid),
                                                bvo::UserRights::whose(opened.st_uid)));
    else
        QVERIFY2(operation->refusal().startsWith("\"" + game + "/")
                     && operation->refusal().endsWith("\" lies outside \"" + game + "\""),
                 qPrintable(operation->refusal()));
    // An empty list of changes means that nothing was added, removed or altered before the
    // refusal.
    QCOMPARE(TreeState(kept).changesSince(before), QStringList());
}

// The slow operation is started first and must still report last, which can only happen if the
// runner does not queue one behind the other.
void tst_ElevatedOperationsThreadedRunner::operationsFinishInTheirOwnOrder()
{
    ElevatedOperationsThreadedRunner runner;
    runner.setAllowedDirectories({m_dir->path()});
    QList<ElevatedOperation*> order;
    // With the test object as context the lambda runs in this thread's event loop, so the list
    // needs no lock even if the signal comes from another thread.
    connect(&runner, &ElevatedOperationsThreadedRunner::operationFinished, this,
            [&order](ElevatedOperation* operation) { order.append(operation); });
    ElevatedExecuteOperation slow({QStringLiteral("/bin/sleep"), QStringLiteral("0.5")}, true);
    ElevatedMkpathOperation fast(path("d"));
    runner.execute(&slow);
    runner.execute(&fast);
    // Keeps the event loop turning until both have reported; only then can the order be judged and
    // the slow result read.
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order.first(), &fast);
    QCOMPARE(slow.result(), QVariant(0));
}

// The operations and their signals need an event loop but no windows, so the tests can run without
// a display.
QTEST_GUILESS_MAIN(tst_ElevatedOperationsThreadedRunner)
#include "tst_ElevatedOperationsThreadedRunner.moc"
