/*
 * Runs ConfinedFilesystem against real temporary folders to show that its actions stay within the
 * directories it was given. The tests build a Layout, with a game folder inside the confinement
 * and a decoy outside it, change the tree with links, moves or a racing thread, then call an
 * action. Beside the returned value and the error text, many compare a snapshot of the decoy
 * before and after, so that a write that escaped shows even when the call reports failure. Data
 * functions supply the rows, and act turns an Action from a row into one call below game/sub.
 */
#include <vornik/ConfinedFilesystem.h>
#include <vornik/UserRights.h>

#include <ChildProcess.h>
#include <DescriptorLimit.h>
#include <PeakMemory.h>
#include <TestFiles.h>

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using bvo::ConfinedDirectory;
using bvo::ConfinedFilesystem;
using bvo::Filesystem;

class tst_ConfinedFilesystem : public QObject
{
    Q_OBJECT

private slots:
    void linkThatLeadsOutIsRefused_data();
    void linkThatLeadsOutIsRefused();
    void linkThatStaysInsideIsFollowed_data();
    void linkThatStaysInsideIsFollowed();
    void folderSwappedInALoopNeverLeadsOut();
    void directoryKeptWhenItsPathChanges();
    void directoryGivenResolvedRefusesALinkOnItsPath();
    void whatIsMadeTakesTheReceivingFoldersOwner_data();
    void whatIsMadeTakesTheReceivingFoldersOwner();
    void removeEmptyFolderKeepsAFolderThatHoldsAFile();
    void absoluteLinkIsFollowedByItsBytes();
    void copyIntoItselfIsRefused_data();
    void copyIntoItselfIsRefused();
    void readTakesOnlyARegularFileItMayTrust_data();
    void readTakesOnlyARegularFileItMayTrust();
    void readNeverWaitsOnAFifoSwappedIn_data();
    void readNeverWaitsOnAFifoSwappedIn();
    void digestReadsOnlyARegularFileInside_data();
    void digestReadsOnlyARegularFileInside();
    void digestReadsOnlyAFileOfTheSizeAsked_data();
    void digestReadsOnlyAFileOfTheSizeAsked();
    void modeChangeNeverReachesAFileSwappedIn();
    void modeChangeNeedsNoRightToReadOrList();
    void directoryRemovedOnlyWhileItIsTheOneOpened_data();
    void directoryRemovedOnlyWhileItIsTheOneOpened();
    void directoryOpenedBeforeTakenOnlyWhileItIsThatOne_data();
    void directoryOpenedBeforeTakenOnlyWhileItIsThatOne();
    void linkAtTheNameReplacedNotWrittenThrough_data();
    void linkAtTheNameReplacedNotWrittenThrough();
    void looksStartFromTheDirectoryOpened();
    void fileWithOtherNamesIsReplacedNotChanged_data();
    void fileWithOtherNamesIsReplacedNotChanged();
    void folderMovedOutReceivesNoLaterFile();
    void deepTreeInBoundedMemory_data();
    void deepTreeInBoundedMemory();
};

namespace {

// The target is stored as given, without a look at whether it exists, so relative and dangling
// links can be made. It fails when the link's name is already taken; callers remove or rename what
// stands there first.
bool symlink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Creates the file or empties an existing one, but does not make its folder. A short write counts
// as a failure; the file is closed when the function returns.
bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Every name below a folder with its content, mode and owner: what must
// not change in a folder the actions may not reach.
QStringList snapshot(const QString& folder)
{
    QStringList entries;
    // Hidden and System bring in dot files, dangling links and special files, so an unexpected
    // entry of such a kind shows too. The iterator does not go into linked folders, so the list
    // stays within the folder asked for.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes a link itself and not its target, so a file replaced by a link to an
        // equal file still changes the snapshot.
        struct stat status;
        ::lstat(QFile::encodeName(path).constData(), &status);
        QFile file(path);
        // The type is tested before the open, because opening a FIFO for reading would wait for a
        // writer. Other kinds of entry are recorded with an empty content.
        const QByteArray content = S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : "";
        // One line for each entry, with the mode in octal including the file type: a regular file
        // of root's with mode 0644 reads 100644 0:0, and its bytes follow in hex so that any
        // content fits on the line.
        entries << QStringLiteral("%1 %2 %3:%4 %5")
                       .arg(path)
                       .arg(status.st_mode, 0, 8)
                       .arg(status.st_uid)
                       .arg(status.st_gid)
                       .arg(QString::fromLatin1(content.toHex()));
    }
    // A directory gives its names in no fixed order, so two lists are comparable only once sorted.
    entries.sort();
    return entries;
}

// Confines to one directory. By default links on the directory's own path are followed when it is
// opened; RefuseLinks makes such a link an error, for a path that is given as already resolved.
ConfinedFilesystem confinedTo(const QString& directory,
                              ConfinedDirectory::Opening opening = ConfinedDirectory::FollowLinks)
{
    ConfinedFilesystem::Directories directories;
    directories << QSharedPointer<const ConfinedDirectory>::create(directory, opening);
    return ConfinedFilesystem(directories);
}

// A game with a staged file beside it, and a decoy folder outside it.
struct Layout
{
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order they are declared. Its destructor removes the whole tree.
    QTemporaryDir dir;
    QString game = dir.filePath("game");
    QString decoy = dir.filePath("decoy");
    QString staged = dir.filePath("cache/staged.txt");

    // The decoy holds files with the same names as game/sub, so an action that escaped through a
    // link would find something to change there. The contents differ, which tells the two apart:
    // "game keep" has 9 bytes, "decoy keep" 10.
    bool make()
    {
        return QDir().mkpath(game + "/sub") && QDir().mkpath(decoy + "/empty") && QDir().mkpath(dir.filePath("cache"))
               && write(decoy + "/victim.txt", "decoy victim") && write(decoy + "/keep.txt", "decoy keep")
               && write(game + "/sub/victim.txt", "game victim") && write(game + "/sub/keep.txt", "game keep")
               && QDir().mkpath(game + "/sub/empty") && write(staged, "new content");
    }

    // Each call gives a new ConfinedFilesystem with a directory not opened before. A test about a
    // folder that is changed after its opening must therefore keep one object and use it
    // throughout.
    ConfinedFilesystem files() const { return confinedTo(game); }
};

enum Action {
    Save,
    Append,
    Remove,
    RemoveTree,
    MoveIn,
    MoveOut,
    CopyIn,
    MakePath,
    SetExecutable,
    SetPermissions,
    RemoveEmptyFolder,
};

// Each action passes through game/sub, the folder the tests replace, and its result is returned
// unjudged, since some tests expect a refusal. The files it needs are those that Layout::make puts
// there; an action that consumes one, such as Remove, cannot succeed twice on the same layout.
bool act(const ConfinedFilesystem& files, Action action, const Layout& layout)
{
    const QString sub = layout.game + "/sub";
    switch (action) {
    case Save:
        return files.saveContent("written", sub + "/keep.txt", Filesystem::Overwrite);
    case Append:
        return files.append("added", sub + "/keep.txt", Filesystem::NoOptions);
    case Remove:
        return files.remove(sub + "/victim.txt", Filesystem::NoOptions);
    case RemoveTree:
        return files.remove(sub + "/empty", Filesystem::Recursive);
    case MoveIn:
        // The staged file lies outside the confined directory: here it is the destination that is
        // confined, and the source is a plain path beside the game.
        return files.rename(layout.staged, sub + "/keep.txt", Filesystem::Overwrite);
    case MoveOut:
        return files.rename(sub + "/keep.txt", layout.game + "/moved.txt", Filesystem::Overwrite);
    case CopyIn:
        return files.copy(layout.staged, sub + "/new.txt", Filesystem::Overwrite);
    case MakePath:
        return files.mkpath(sub + "/made/deeper", Filesystem::NoOptions);
    case SetExecutable:
        return files.setExecutable(sub + "/keep.txt", true);
    case SetPermissions:
        return files.setPermissions(sub + "/keep.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther,
                                    Filesystem::NoOptions);
    case RemoveEmptyFolder:
        return files.removeEmptyFolder(sub + "/empty");
    }
    // Reached only with a value that is no Action; it counts as a failed action.
    return false;
}

} // namespace

// Lets an Action travel through a test's data columns. The macro has to stand at global scope,
// outside the unnamed namespace, and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Action)

void tst_ConfinedFilesystem::linkThatLeadsOutIsRefused_data()
{
    QTest::addColumn<Action>("action");
    QTest::newRow("write a file") << Save;
    QTest::newRow("add to a file") << Append;
    QTest::newRow("remove a file") << Remove;
    QTest::newRow("remove a tree") << RemoveTree;
    QTest::newRow("move a file in") << MoveIn;
    QTest::newRow("move a file out") << MoveOut;
    QTest::newRow("copy a file in") << CopyIn;
    QTest::newRow("make folders") << MakePath;
    QTest::newRow("make executable") << SetExecutable;
    QTest::newRow("set permissions") << SetPermissions;
    QTest::newRow("remove an empty folder") << RemoveEmptyFolder;
}

// A folder of the game that is a link to a folder outside: every action
// through it is refused, naming the link, and the outside stays as it was.
void tst_ConfinedFilesystem::linkThatLeadsOutIsRefused()
{
    QFETCH(Action, action);
    Layout layout;
    QVERIFY(layout.make());
    // The real folder has to go first, as a link cannot be made at a name in use. From here on
    // game/sub/keep.txt, followed blindly, would be decoy/keep.txt.
    QVERIFY(QDir(layout.game + "/sub").removeRecursively());
    QVERIFY(symlink(layout.decoy, layout.game + "/sub"));
    const QStringList before = snapshot(layout.decoy);

    QVERIFY(!act(layout.files(), action, layout));
    // The whole message is compared, so every action must report the same link and the same
    // target, whichever step of its own met the link.
    QCOMPARE(Filesystem::lastError(), QStringLiteral("%1/sub: the symbolic link \"%1/sub\" leads outside \"%1\" (to \"%2\")")
                                          .arg(layout.game, layout.decoy));
    QCOMPARE(snapshot(layout.decoy), before);
    // A refused move must not have taken its source away.
    QVERIFY(QFileInfo::exists(layout.staged));
}

void tst_ConfinedFilesystem::linkThatStaysInsideIsFollowed_data()
{
    // The target is what the link itself stores. A relative one counts from game, where alias
    // stands, so ../outside is a sibling of game, while other/../real goes down one folder, up
    // again and ends in game/real.
    QTest::addColumn<QString>("target"); // of game/alias; "@" stands for the game's path
    QTest::addColumn<bool>("followed");
    QTest::newRow("relative, to a folder beside") << "real" << true;
    QTest::newRow("relative, through another folder") << "other/../real" << true;
    QTest::newRow("absolute, inside") << "@/real" << true;
    QTest::newRow("relative, out by ..") << "../outside" << false;
    QTest::newRow("absolute, outside") << "@/../outside" << false;
}

void tst_ConfinedFilesystem::linkThatStaysInsideIsFollowed()
{
    QFETCH(QString, target);
    QFETCH(bool, followed);
    Layout layout;
    QVERIFY(layout.make());
    // The folder other has to exist, because .. is resolved from the folder really reached. The
    // folder outside exists too, so that the refusal cannot be put down to a missing target.
    QVERIFY(QDir().mkpath(layout.game + "/real") && QDir().mkpath(layout.game + "/other")
            && QDir().mkpath(layout.dir.filePath("outside")));
    QVERIFY(symlink(target.replace("@", layout.game), layout.game + "/alias"));

    const bool written = layout.files().saveContent("through", layout.game + "/alias/file.txt", Filesystem::NoOptions);
    // One check serves both kinds of row: the save must succeed exactly when the link stays
    // inside. The two checks after it tell where the file went, as a success alone would not show
    // that.
    QVERIFY2(written == followed, qPrintable(Filesystem::lastError()));
    QCOMPARE(QFileInfo::exists(layout.game + "/real/file.txt"), followed);
    QVERIFY(!QFileInfo::exists(layout.dir.filePath("outside/file.txt")));
    if (!followed)
        QVERIFY2(Filesystem::lastError().contains("leads outside"), qPrintable(Filesystem::lastError()));
}

// Another process swaps a folder of the game with a link to the outside as
// fast as it can while the actions run: none of them ever acts outside.
void tst_ConfinedFilesystem::folderSwappedInALoopNeverLeadsOut()
{
    Layout layout;
    QVERIFY(layout.make());
    const QString swap = layout.dir.filePath("swap");
    QVERIFY(symlink(layout.decoy, swap));
    const QStringList before = snapshot(layout.decoy);
    const QByteArray sub = QFile::encodeName(layout.game + "/sub");
    const QByteArray link = QFile::encodeName(swap);

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread racer([&] {
        while (!stop) {
            // RENAME_EXCHANGE swaps the two names in one step, so game/sub exists at every moment,
            // either as the real folder or as the link. Two plain renames would leave a gap in
            // which actions fail for a missing folder instead.
            if (::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    // One object for the whole race, so the game folder opened once serves all actions, while sub
    // below it keeps changing.
    const ConfinedFilesystem files = layout.files();
    int refused = 0;
    QElapsedTimer time;
    time.start();
    // No QVERIFY or QCOMPARE belongs in this loop: a failed one returns from the test while the
    // thread still runs, and destroying a joinable std::thread ends the process.
    while (time.elapsed() < 1500) {
        for (Action action : {Save, Append, MoveIn, CopyIn, MakePath, SetExecutable, Remove, RemoveEmptyFolder}) {
            // Actions also fail for ordinary reasons, such as a victim.txt that an earlier round
            // removed. Counting only the message about leading outside keeps those failures from
            // passing for refusals.
            if (!act(files, action, layout) && Filesystem::lastError().contains("leads outside"))
                ++refused;
            // Put back beside the game what a move took, to move it again.
            if (!QFileInfo::exists(layout.staged))
                write(layout.staged, "new content");
        }
    }
    // The thread must have ended before the names are looked at, or they could change once more
    // between the look and the swap back.
    stop = true;
    racer.join();
    // The real folder back at its place.
    if (QFileInfo(layout.game + "/sub").isSymLink())
        QCOMPARE(::renameat2(AT_FDCWD, sub.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE), 0);

    QCOMPARE(snapshot(layout.decoy), before);
    // Shows that the race took place. Without enough swaps, or with no refusal at all, the
    // unchanged decoy would prove nothing.
    QVERIFY2(swaps > 100 && refused > 0, qPrintable(QStringLiteral("%1 swaps, %2 refused").arg(swaps).arg(refused)));
}

// The directory is the one first opened: a link put at its path later
// leads nowhere else.
void tst_ConfinedFilesystem::directoryKeptWhenItsPathChanges()
{
    Layout layout;
    QVERIFY(layout.make());
    const ConfinedFilesystem files = layout.files();
    // This first save makes the object open the game folder; the moves below then happen to a
    // folder it already holds.
    QVERIFY(files.saveContent("first", layout.game + "/first.txt", Filesystem::NoOptions));
    QVERIFY(QDir().rename(layout.game, layout.game + ".moved"));
    QVERIFY(symlink(layout.decoy, layout.game));
    const QStringList before = snapshot(layout.decoy);

    // The path is spelled as before and now names a link to the decoy. The file has to appear in
    // the folder that was opened, which is called game.moved by now.
    QVERIFY(files.saveContent("second", layout.game + "/second.txt", Filesystem::NoOptions));
    QVERIFY(QFileInfo::exists(layout.game + ".moved/second.txt"));
    QCOMPARE(snapshot(layout.decoy), before);
}

void tst_ConfinedFilesystem::directoryGivenResolvedRefusesALinkOnItsPath()
{
    Layout layout;
    QVERIFY(layout.make());
    QVERIFY(symlink(layout.game, layout.dir.filePath("alias")));
    // The link leads to a folder that is perfectly usable, so it is refused for being a link and
    // not for where it leads. ELOOP is what the system reports for a link met where none may be
    // followed.
    const ConfinedFilesystem files = confinedTo(layout.dir.filePath("alias"), ConfinedDirectory::RefuseLinks);
    QVERIFY(!files.saveContent("x", layout.dir.filePath("alias/x.txt"), Filesystem::NoOptions));
    QCOMPARE(Filesystem::lastError(), layout.dir.filePath("alias") + ": " + QString::fromLocal8Bit(strerror(ELOOP)));
    QVERIFY(!QFileInfo::exists(layout.game + "/x.txt"));
}

void tst_ConfinedFilesystem::whatIsMadeTakesTheReceivingFoldersOwner_data()
{
    QTest::addColumn<QString>("made"); // below the game; what the action made
    // The first part of each path also selects the action in the test: new saves, moved renames,
    // copied copies, and the rest make folders. The empty row makes the game folder and nothing
    // below it.
    QTest::newRow("write a file in a new folder") << "new/file.txt";
    QTest::newRow("move a file in") << "moved/staged.txt";
    QTest::newRow("copy a file in") << "copied/staged.txt";
    QTest::newRow("make folders") << "a/b/c";
    QTest::newRow("the game folder itself") << "";
}

void tst_ConfinedFilesystem::whatIsMadeTakesTheReceivingFoldersOwner()
{
    if (::geteuid() != 0)
        QSKIP("only root gives files away");
    QFETCH(QString, made);
    Layout layout;
    QVERIFY(layout.make());
    // The player's home, where the game folder itself is still missing.
    const QString home = layout.dir.filePath("home");
    QVERIFY(QDir().mkpath(home));
    const uid_t player = 65534;
    // The home alone is given away, while the process and the staged file stay root's. An entry
    // made without taking over the folder's owner would thus belong to root and fail the check.
    QCOMPARE(::chown(QFile::encodeName(home).constData(), player, player), 0);
    const QString game = home + "/game";
    const ConfinedFilesystem files = confinedTo(game);
    // Asks that each thing made takes the owner of the folder that receives it. As the game folder
    // is missing as well, the owner has to pass down from home through every new level.
    const Filesystem::Option inherit = Filesystem::InheritOwnership;
    if (made.startsWith("new"))
        QVERIFY(files.saveContent("x", game + "/" + made, inherit));
    else if (made.startsWith("moved"))
        QVERIFY(files.rename(layout.staged, game + "/" + made, inherit));
    else if (made.startsWith("copied"))
        QVERIFY(files.copy(layout.staged, game + "/" + made, inherit));
    else
        QVERIFY(files.mkpath(game + "/" + made, inherit));

    // Every name on the way, from the game folder down.
    QString path = game;
    // The added empty name gives the loop one more turn than there are names, because each turn
    // checks the path before it extends it. For a/b/c the turns check game, game/a, game/a/b and
    // game/a/b/c; for the empty row there is one turn, for game itself.
    const QStringList names = made.split('/', Qt::SkipEmptyParts) << QString();
    for (const QString& name : names) {
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
        // The owner and the group both have to match, and the failing path is printed, which tells
        // at which level the ownership was lost.
        QVERIFY2(status.st_uid == player && status.st_gid == player, qPrintable(path));
        path += "/" + name;
    }
}

void tst_ConfinedFilesystem::removeEmptyFolderKeepsAFolderThatHoldsAFile()
{
    Layout layout;
    QVERIFY(layout.make());
    const QString old = layout.game + "/old";
    QVERIFY(QDir().mkpath(old + "/a/b") && QDir().mkpath(old + "/c"));
    // A name that is not UTF-8, as a player may save one.
    const QByteArray saved = QFile::encodeName(old) + "/c/partie\xe9.sav";
    // Made with fopen on raw bytes, since the byte e9 followed by a dot is not valid UTF-8 and the
    // name must reach the disk unchanged.
    FILE* file = ::fopen(saved.constData(), "w");
    QVERIFY(file && ::fclose(file) == 0);
    const ConfinedFilesystem files = layout.files();
    QVERIFY(!files.removeEmptyFolder(old));
    // The error has to name old/c, the folder that is really in the way, and not old, the one
    // asked for.
    QCOMPARE(Filesystem::lastError(), old + "/c: " + QString::fromLocal8Bit(strerror(ENOTEMPTY)));
    QVERIFY(QFileInfo::exists(old + "/c"));

    // With the file gone the same call on the same object succeeds, so it was the file that held
    // the removal back.
    QCOMPARE(::unlink(saved.constData()), 0);
    QVERIFY(files.removeEmptyFolder(old));
    QVERIFY(!QFileInfo::exists(old));
}

// A link's target is followed by its bytes: a name that is not UTF-8 is
// reached as it is, never as a name of replacement characters.
void tst_ConfinedFilesystem::absoluteLinkIsFollowedByItsBytes()
{
    Layout layout;
    QVERIFY(layout.make());
    const QByteArray game = QFile::encodeName(layout.game);
    // The literal is split because a hex escape takes every hex digit after it: written in one
    // piece, the a of al would become part of the escape.
    const QByteArray real = game + "/r\xe9" "al";
    // QDir does not see the name to remove it.
    const auto removeReal = qScopeGuard([&] {
        ::unlink((real + "/a.txt").constData());
        ::unlink((real + "/b.txt").constData());
        ::rmdir(real.constData());
    });
    // The clean-up above is set before the folder is made, so it also runs when a later check
    // fails. It was declared after the layout and therefore runs before the temporary folder is
    // removed.
    QCOMPARE(::mkdir(real.constData(), 0755), 0);
    // Both kinds of link lead to the same folder. The absolute one has to be compared with the
    // game's own path and cut down to the part below it; the relative one is walked from where it
    // stands.
    QCOMPARE(::symlink(real.constData(), (game + "/alias").constData()), 0);
    QCOMPARE(::symlink("r\xe9" "al", (game + "/relative").constData()), 0);
    const ConfinedFilesystem files = layout.files();
    QVERIFY2(files.saveContent("absolute", layout.game + "/alias/a.txt", Filesystem::NoOptions),
             qPrintable(Filesystem::lastError()));
    QVERIFY2(files.saveContent("relative", layout.game + "/relative/b.txt", Filesystem::NoOptions),
             qPrintable(Filesystem::lastError()));
    // access with the raw bytes tests the real name; a QString path might not bring the byte e9
    // back unchanged.
    QCOMPARE(::access((real + "/a.txt").constData(), F_OK), 0);
    QCOMPARE(::access((real + "/b.txt").constData(), F_OK), 0);
    // ef bf bd is the UTF-8 form of the replacement character. A folder of that name would mean
    // that the target had been decoded to text and encoded again on the way.
    QVERIFY2(::access((game + "/r\xef\xbf\xbd" "al").constData(), F_OK) != 0, "no folder of replacement characters");
}

// A folder copied into itself through a link is refused, not copied until
// descriptors run out; beside it, the copy is made.
void tst_ConfinedFilesystem::copyIntoItselfIsRefused_data()
{
    QTest::addColumn<QString>("destination"); // below the game; loop -> sub, up -> the game
    QTest::newRow("by name") << "sub/inner";
    QTest::newRow("through a link inside it") << "loop/copy";
    QTest::newRow("through a link to a folder above it") << "up/sub/copy";
    QTest::newRow("through a link, folders to make") << "loop/a/b/copy";
}

void tst_ConfinedFilesystem::copyIntoItselfIsRefused()
{
    QFETCH(QString, destination);
    Layout layout;
    QVERIFY(layout.make());
    // With these links loop/copy is really sub/copy, and up/sub/copy goes up to the game and down
    // again to the same place. Comparing path texts would find only the row given by name.
    QVERIFY(symlink(layout.game + "/sub", layout.game + "/loop") && symlink(layout.game, layout.game + "/up"));
    const QString sub = layout.game + "/sub";
    const QString target = layout.game + "/" + destination;
    const ConfinedFilesystem files = layout.files();
    QVERIFY(!files.copy(sub, target, Filesystem::Recursive | Filesystem::Overwrite));
    // The message keeps the destination as the caller wrote it, with loop or up in it, rather than
    // the folder it leads to.
    QCOMPARE(Filesystem::lastError(), target + ": a copy of \"" + sub + "\" into itself");
    // The refusal has to come before anything is made: neither of the final names may exist inside
    // the source.
    QVERIFY(!QFileInfo::exists(sub + "/copy") && !QFileInfo::exists(sub + "/inner"));
    QVERIFY2(files.copy(sub, layout.game + "/beside", Filesystem::Recursive), qPrintable(Filesystem::lastError()));
    // The copy beside holds the 9 bytes of "game keep", so the content came along and not just the
    // name.
    QCOMPARE(QFileInfo(layout.game + "/beside/keep.txt").size(), qint64(9));
}

namespace {

// What stands at game/sub/file.txt when it is read.
enum ReadCase {
    PlainFile,
    Missing,
    Fifo,
    Socket,
    Device,
    // The three link cases differ in place and target: this one leads to a file inside the game,
    // the next leads from the same name to the decoy, and the third replaces the folder sub on the
    // way.
    LinkAtTheName,
    LinkAtTheNameOut,
    LinkOnTheWayOut,
    Folder,
    // The file is the same as for PlainFile; it is the limit passed to read that makes it too big.
    TooBig,
    AnotherUsersFile,
    GroupWritable,
    OthersWritable,
    HardLinked,
};

// Binding a Unix socket to a path creates the socket file, and closing the descriptor does not
// remove it, so the entry stays for the test to find.
bool makeSocket(const QString& path)
{
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A socket address has a fixed array for the path. A name as long as the array leaves no room
    // for its closing zero, so it is refused before the copy below.
    if (socket < 0 || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    qstrcpy(address.sun_path, name.constData());
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return bound;
}

// Puts at `file` (game/sub/file.txt) what `what` says, after a regular
// file of the player's holding "the file's text".
bool plant(ReadCase what, const Layout& layout, const QString& file)
{
    // Each case starts from the same file, with one name, mode 0644 and owner 65534, and then
    // changes one thing. The mode is set outright, as the one that creation gives depends on the
    // umask.
    const QByteArray name = QFile::encodeName(file);
    if (!write(file, "the file's text") || ::chown(name.constData(), 65534, 65534) != 0
        || ::chmod(name.constData(), 0644) != 0)
        return false;
    switch (what) {
    case PlainFile:
    case TooBig:
        return true;
    case Missing:
        return QFile::remove(file);
    case Fifo:
        return QFile::remove(file) && ::mkfifo(name.constData(), 0666) == 0;
    case Socket:
        return QFile::remove(file) && makeSocket(file);
    case Device:
        return QFile::remove(file) && ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case LinkAtTheName:
        // The file is moved beside the link and the target is relative, so the link stays within
        // sub.
        return QFile::rename(file, layout.game + "/sub/real.txt") && symlink("real.txt", file);
    case LinkAtTheNameOut:
        return QFile::remove(file) && write(layout.decoy + "/file.txt", "the decoy's secret")
               && symlink(layout.decoy + "/file.txt", file);
    case LinkOnTheWayOut:
        // Removing sub takes the planted file with it. The path game/sub/file.txt then leads to
        // the decoy's text, which would show in the result if it were read.
        return QDir(layout.game + "/sub").removeRecursively() && symlink(layout.decoy, layout.game + "/sub")
               && write(layout.decoy + "/file.txt", "the decoy's secret");
    case Folder:
        return QFile::remove(file) && QDir().mkpath(file);
    case AnotherUsersFile:
        return ::chown(name.constData(), 1234, 1234) == 0;
    case GroupWritable:
        return ::chmod(name.constData(), 0664) == 0;
    case OthersWritable:
        return ::chmod(name.constData(), 0646) == 0;
    case HardLinked:
        // The second name lies outside the game, which brings the link count of the file to 2.
        return ::link(name.constData(), QFile::encodeName(layout.decoy + "/other.txt").constData()) == 0;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(ReadCase)

void tst_ConfinedFilesystem::readTakesOnlyARegularFileItMayTrust_data()
{
    QTest::addColumn<ReadCase>("what");
    QTest::addColumn<bool>("trusting"); // only root's and the player's files
    QTest::addColumn<QString>("reason"); // after the path; empty when read; "@" the game
    // Where trusting is false no owner list is passed, and the row with another user's file is
    // then read like any other. The rows that refuse an owner, a mode or a second name are all
    // trusting ones.
    QTest::newRow("a regular file") << PlainFile << false << "";
    QTest::newRow("a regular file of the player's, trusting") << PlainFile << true << "";
    QTest::newRow("missing") << Missing << false << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("a FIFO") << Fifo << false << "is a FIFO, not a regular file";
    QTest::newRow("a socket") << Socket << false << "is a socket, not a regular file";
    QTest::newRow("a device") << Device << false << "is a device, not a regular file";
    QTest::newRow("a link at the name, to a file inside") << LinkAtTheName << false
                                                            << "is a symbolic link, not a regular file";
    QTest::newRow("a link on the way, leading out") << LinkOnTheWayOut << false << "@/sub: the symbolic link";
    QTest::newRow("a folder") << Folder << false << "is a folder, not a regular file";
    QTest::newRow("too big") << TooBig << false << "is larger than 14 bytes";
    QTest::newRow("a regular file of another user's, not trusting") << AnotherUsersFile << false << "";
    QTest::newRow("a regular file of another user's, trusting")
        << AnotherUsersFile << true << "belongs to user 1234, whose files are not taken here";
    QTest::newRow("writable by its group, trusting") << GroupWritable << true
                                                     << "its group or others may write it (mode 0664)";
    QTest::newRow("writable by others, trusting") << OthersWritable << true
                                                  << "its group or others may write it (mode 0646)";
    QTest::newRow("two names, trusting") << HardLinked << true
                                         << "has other names (2 hard links): it may be another file";
}

// The reasons name the file read; nothing is returned from a refused one.
void tst_ConfinedFilesystem::readTakesOnlyARegularFileItMayTrust()
{
    QFETCH(ReadCase, what);
    QFETCH(bool, trusting);
    QFETCH(QString, reason);
    Layout layout;
    QVERIFY(layout.make());
    const QString file = layout.game + "/sub/file.txt";
    const uid_t player = 65534;
    if (what == Device && ::geteuid() != 0)
        QSKIP("only root makes a device");
    QVERIFY(plant(what, layout, file));
    QElapsedTimer time;
    time.start();
    // Starts with some text, so that the empty content expected after a refusal shows that read
    // clears it.
    QByteArray content = "left over";
    const ConfinedFilesystem::Owners trusted = trusting ? ConfinedFilesystem::Owners{0, player}
                                                        : ConfinedFilesystem::Owners{};
    // The planted text has 15 bytes. A limit of 16 lets it through, while 14 is one byte too few
    // and gives the message about 14 bytes.
    const bool read = layout.files().read(file, what == TooBig ? 14 : 16, &content, trusted);
    // A read that waited on the FIFO would not come back at all; the bound also catches one that
    // waits for a time and then gives up.
    QVERIFY(time.elapsed() < 5000);
    if (reason.isEmpty()) {
        QVERIFY2(read, qPrintable(Filesystem::lastError()));
        QCOMPARE(content, QByteArray("the file's text"));
        return;
    }
    QVERIFY(!read);
    QVERIFY(content.isEmpty());
    // Most reasons follow the path of the file read. One that starts with @ names the link on the
    // way instead, so @/sub becomes the path of game/sub with no file in front. Only the start is
    // compared, as the text may go on with the link's target.
    const QString expected = reason.startsWith("@") ? reason.replace("@", layout.game) : file + ": " + reason;
    QVERIFY2(Filesystem::lastError().startsWith(expected), qPrintable(Filesystem::lastError()));
    if (what == Missing)
        QCOMPARE(Filesystem::lastErrorNumber(), ENOENT);
}

void tst_ConfinedFilesystem::readNeverWaitsOnAFifoSwappedIn_data()
{
    QTest::addColumn<bool>("digest"); // md5(), else read()
    QTest::newRow("read") << false;
    QTest::newRow("digest") << true;
}

// A FIFO put in the file's place between the look and the open is still
// refused, never waited on.
void tst_ConfinedFilesystem::readNeverWaitsOnAFifoSwappedIn()
{
    QFETCH(bool, digest);
    Layout layout;
    QVERIFY(layout.make());
    const QByteArray file = QFile::encodeName(layout.game + "/sub/file.txt");
    const QByteArray fifo = QFile::encodeName(layout.game + "/sub/fifo");
    QVERIFY(write(layout.game + "/sub/file.txt", "text"));
    // No process opens this FIFO for writing, so a plain blocking open of it for reading would
    // wait without end.
    QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        // Both entries exist all the time and only trade names, so a read finds either the text
        // file or the FIFO and no missing file.
        while (!stop)
            ::renameat2(AT_FDCWD, file.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
    });
    const ConfinedFilesystem files = layout.files();
    int read = 0;
    int refused = 0;
    QElapsedTimer time;
    time.start();
    // Nothing in the loop may return from the test, as the thread has to be joined first. Results
    // are counted here and judged after the join.
    while (time.elapsed() < 1000) {
        QByteArray content;
        const bool got = digest ? files.md5(layout.game + "/sub/file.txt", &content)
                                : files.read(layout.game + "/sub/file.txt", 64, &content);
        // A right content adds 1 and a wrong one adds 1000000, so one counter shows both: 40 good
        // reads and one bad make 1000040, which the check at the end refuses.
        if (got)
            read += content == (digest ? QCryptographicHash::hash("text", QCryptographicHash::Md5) : "text") ? 1 : 1000000;
        else if (Filesystem::lastError().contains("is a FIFO, not a regular file"))
            ++refused;
    }
    stop = true;
    racer.join();
    // Both outcomes have to occur, or the swapping did not reach the moments this test is about.
    QVERIFY2(read > 0 && read < 1000000 && refused > 0, qPrintable(QStringLiteral("%1 read, %2 refused").arg(read).arg(refused)));
}

void tst_ConfinedFilesystem::digestReadsOnlyARegularFileInside_data()
{
    QTest::addColumn<ReadCase>("what");
    QTest::addColumn<QString>("reason"); // after the path; empty when read; "@" the game
    QTest::newRow("a regular file") << PlainFile << "";
    // Here a digest differs from read: a link at the name is followed as long as it stays inside,
    // and refused when it leads to the decoy.
    QTest::newRow("a link at the name, to a file inside") << LinkAtTheName << "";
    QTest::newRow("missing") << Missing << QString::fromLocal8Bit(strerror(ENOENT));
    QTest::newRow("a FIFO") << Fifo << "is a FIFO, not a regular file";
    QTest::newRow("a socket") << Socket << "is a socket, not a regular file";
    QTest::newRow("a device") << Device << "is a device, not a regular file";
    QTest::newRow("a link at the name, leading out") << LinkAtTheNameOut << "@/sub/file.txt: the symbolic link";
    QTest::newRow("a link on the way, leading out") << LinkOnTheWayOut << "@/sub: the symbolic link";
    QTest::newRow("a folder") << Folder << "is a folder, not a regular file";
}

// A file's digest, as the update checks the game's files: what is not a
// regular file inside the game is refused by name within seconds, never
// waited on nor read outside.
void tst_ConfinedFilesystem::digestReadsOnlyARegularFileInside()
{
    QFETCH(ReadCase, what);
    QFETCH(QString, reason);
    Layout layout;
    QVERIFY(layout.make());
    const QString file = layout.game + "/sub/file.txt";
    if (what == Device && ::geteuid() != 0)
        QSKIP("only root makes a device");
    QVERIFY(plant(what, layout, file));
    QElapsedTimer time;
    time.start();
    // Not empty at the start, so a refusal has to clear it.
    QByteArray digest = "left over";
    const bool read = layout.files().md5(file, &digest);
    QVERIFY(time.elapsed() < 5000);
    if (reason.isEmpty()) {
        QVERIFY2(read, qPrintable(Filesystem::lastError()));
        QCOMPARE(digest, QCryptographicHash::hash("the file's text", QCryptographicHash::Md5));
        return;
    }
    QVERIFY(!read);
    QVERIFY(digest.isEmpty());
    const QString expected = reason.startsWith("@") ? reason.replace("@", layout.game) : file + ": " + reason;
    // The start of the message is enough: for a link it goes on with the path and the target,
    // which depend on the temporary folder.
    QVERIFY2(Filesystem::lastError().startsWith(expected), qPrintable(Filesystem::lastError()));
}

void tst_ConfinedFilesystem::digestReadsOnlyAFileOfTheSizeAsked_data()
{
    QTest::addColumn<qint64>("holds"); // a sparse file of that many bytes
    QTest::addColumn<qint64>("asked"); // -1: any size
    QTest::newRow("the size asked") << qint64(20000) << qint64(20000);
    QTest::newRow("any size") << qint64(20000) << qint64(-1);
    QTest::newRow("an empty file, asked empty") << qint64(0) << qint64(0);
    // One byte less and one byte more bracket the size asked, so a comparison that only looks in
    // one direction fails one of the rows.
    QTest::newRow("one byte short") << qint64(19999) << qint64(20000);
    QTest::newRow("one byte more") << qint64(20001) << qint64(20000);
    QTest::newRow("empty, 20000 bytes asked") << qint64(0) << qint64(20000);
    QTest::newRow("1 TiB, 20000 bytes asked") << (qint64(1) << 40) << qint64(20000);
    // 4 GiB and 20000 bytes is 4294987296, whose low 32 bits are exactly 20000. A size cut to 32
    // bits anywhere on the way would pass for the one asked.
    QTest::newRow("4 GiB more than asked") << (qint64(1) << 32) + 20000 << qint64(20000);
}

// A file of another size than the one asked for is told from the file
// opened, and not one byte of it is read.
void tst_ConfinedFilesystem::digestReadsOnlyAFileOfTheSizeAsked()
{
    QFETCH(qint64, holds);
    QFETCH(qint64, asked);
    Layout layout;
    QVERIFY(layout.make());
    const QString file = layout.game + "/sub/file.txt";
    QVERIFY(write(file, QByteArray()));
    // Sets the length without writing, so the file is made of zeros that take no space. That is
    // how a file of 1 TiB fits on the disk of the test.
    QCOMPARE(::truncate(QFile::encodeName(file).constData(), holds), 0);
    const bool read = asked < 0 || holds == asked;
    const ConfinedFilesystem files = layout.files();

    qint64 consumed = 0;
    int calls = 0;
    qint64 found = -1;
    const auto count = [&](const char*, qint64 size) {
        consumed += size;
        ++calls;
    };
    // Another size is no failure: the call still returns true, and the caller learns of the
    // difference from found.
    QVERIFY2(files.readBlocks(file, count, asked, &found), qPrintable(Filesystem::lastError()));
    QCOMPARE(found, holds);
    // An empty file has no block to hand over, so even when it has the size asked the callback is
    // not called.
    QCOMPARE(calls > 0, read && holds > 0);
    QCOMPARE(consumed, read ? holds : 0);

    QByteArray digest = "left over";
    found = -1;
    QVERIFY2(files.md5(file, &digest, asked, &found), qPrintable(Filesystem::lastError()));
    QCOMPARE(found, holds);
    // A file of another size leaves the digest empty, while an empty file that was asked for gives
    // the digest of no bytes, which is not empty. Only files of at most 20000 bytes reach the cast
    // to int.
    QCOMPARE(digest, read ? QCryptographicHash::hash(QByteArray(int(holds), '\0'), QCryptographicHash::Md5)
                          : QByteArray());
}

// Someone puts a hard link to a root-only file at the game's file between
// the look at it and the change of its mode (fs.protected_hardlinks does
// not stop root's own link): the file looked at takes the mode, the
// root-only file keeps its mode and owner.
void tst_ConfinedFilesystem::modeChangeNeverReachesAFileSwappedIn()
{
    Layout layout;
    QVERIFY(layout.make());
    const QByteArray tool = QFile::encodeName(layout.game + "/sub/keep.txt");
    const QByteArray moved = QFile::encodeName(layout.game + "/sub/looked-at.txt");
    const QByteArray rootOnly = QFile::encodeName(layout.decoy + "/victim.txt");
    // The starting modes are fixed, so that each outcome can be told: 0644 becomes 0755 if
    // changed, and the root-only file would no longer be 0600 if it were reached.
    QCOMPARE(::chmod(tool.constData(), 0644), 0);
    QCOMPARE(::chmod(rootOnly.constData(), 0600), 0);
    struct stat before;
    QCOMPARE(::stat(rootOnly.constData(), &before), 0);
    bool swapped = false;
    // setMode calls this function with the status of the file it looked at and applies the mode it
    // returns. Swapping the names in here puts the swap exactly between the look and the change,
    // without a race.
    const bool changed = layout.files().setMode(layout.game + "/sub/keep.txt", [&](const struct stat& found) {
        swapped = ::rename(tool.constData(), moved.constData()) == 0 && ::link(rootOnly.constData(), tool.constData()) == 0;
        return Filesystem::executableMode(found.st_mode, true);
    });
    QVERIFY2(swapped, "the hard link was not swapped in");
    QVERIFY2(changed, qPrintable(Filesystem::lastError()));
    struct stat after;
    QCOMPARE(::stat(rootOnly.constData(), &after), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
    // that st_mode also holds.
    QCOMPARE(after.st_mode & 07777, mode_t(0600));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // The file that was looked at is now called looked-at.txt, and it is the one that took the
    // mode.
    QCOMPARE(::stat(moved.constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(0755));
}

// Its owner changes an entry's mode whatever the mode lets them do with
// it: a file they may not read, a folder they may not list.
void tst_ConfinedFilesystem::modeChangeNeedsNoRightToReadOrList()
{
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    constexpr uid_t Nobody = 65534;
    Layout layout;
    QVERIFY(layout.make());
    // The whole temporary tree changes owner, as the child has to pass through its top folder,
    // which is private to whoever made it.
    QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", layout.dir.path()}), 0);
    const QByteArray file = QFile::encodeName(layout.game + "/sub/keep.txt");
    const QByteArray folder = QFile::encodeName(layout.game + "/sub/empty");
    // 0200 lets the owner write the file but not read it, and 0300 lets them enter the folder but
    // not list it. Opening either for reading would be denied.
    QCOMPARE(::chmod(file.constData(), 0200), 0);
    QCOMPARE(::chmod(folder.constData(), 0300), 0);
    // The rights are given up in a child process, since dropping all three user ids cannot be
    // undone and the test still needs root afterwards.
    const QByteArray answer = inChild([&] {
        // The group goes first: once the user ids are no longer root's, the process may not change
        // its groups.
        if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
            return QByteArray("still root");
        const ConfinedFilesystem files = layout.files();
        // Adds read and search for the owner to what is there: 0200 and 0300 both become 0700, the
        // mode checked at the end.
        const auto readable = [](const struct stat& found) { return mode_t((found.st_mode & 07777) | 0500); };
        return files.setMode(layout.game + "/sub/keep.txt", readable)
                       && files.setMode(layout.game + "/sub/empty", readable)
                   ? QByteArray("changed")
                   : Filesystem::lastError().toUtf8();
    });
    QCOMPARE(answer, QByteArray("changed"));
    struct stat after;
    QCOMPARE(::stat(file.constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(0700));
    QCOMPARE(::stat(folder.constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(0700));
}

void tst_ConfinedFilesystem::directoryRemovedOnlyWhileItIsTheOneOpened_data()
{
    QTest::addColumn<QString>("change"); // what happens to the game's path after it was opened
    QTest::addColumn<bool>("removed");
    QTest::newRow("the folder as opened") << "none" << true;
    QTest::newRow("moved away, a link to the decoy in its place") << "link" << false;
    QTest::newRow("moved away, the decoy moved in its place") << "folder" << false;
    QTest::newRow("another folder than the one expected") << "expected" << false;
}

// An uninstallation's removal of the game folder: what the folder opened
// holds goes through its descriptor, the folder itself only by its name
// while that name still stands for it. Nothing of the decoy changes.
void tst_ConfinedFilesystem::directoryRemovedOnlyWhileItIsTheOneOpened()
{
    QFETCH(QString, change);
    QFETCH(bool, removed);
    Layout layout;
    QVERIFY(layout.make());
    ConfinedFilesystem::Directories directories;
    // The parent is given as well as the game, because removing the game folder itself means
    // taking its name out of the folder above it.
    directories << QSharedPointer<const ConfinedDirectory>::create(layout.game)
                << QSharedPointer<const ConfinedDirectory>::create(layout.dir.path());
    const ConfinedFilesystem files(directories);
    const ConfinedDirectory* game = files.directory(layout.game);
    // The folder has to be opened before the changes below; what was opened here is what its name
    // is compared with later.
    QVERIFY(game && game->open());
    QString decoy = layout.decoy;
    if (change == "link") {
        QVERIFY(QDir().rename(layout.game, layout.game + ".moved") && symlink(layout.decoy, layout.game));
    } else if (change == "folder") {
        QVERIFY(QDir().rename(layout.game, layout.game + ".moved") && QDir().rename(layout.decoy, layout.game));
        // The decoy now stands at the game's path, so its snapshot is taken there; the variable
        // follows it for the checks at the end.
        decoy = layout.game;
    }
    const QStringList before = snapshot(decoy);

    // Stands for a folder other than the game. Passed straight to the directory's own remove, it
    // tests the caller's expectation while the path on disk has not changed.
    const ConfinedDirectory::Identity other{0, 0};
    const bool done = change == "expected" ? game->remove(true, &other) : files.remove(layout.game, Filesystem::Recursive);
    QCOMPARE(done, removed);
    if (removed) {
        QVERIFY(!QFileInfo::exists(layout.game));
        return;
    }
    // The three ways to be another folder share one message, which names the path and not what was
    // found there.
    QCOMPARE(Filesystem::lastError(), layout.game + ": is no longer the folder that was opened there");
    QCOMPARE(snapshot(decoy), before);
    QVERIFY(QFileInfo::exists(decoy + "/victim.txt"));
    if (change == "link")
        QVERIFY(QFileInfo(layout.game).isSymLink());
}

void tst_ConfinedFilesystem::directoryOpenedBeforeTakenOnlyWhileItIsThatOne_data()
{
    QTest::addColumn<QString>("change"); // what happens to the game's path after another opened it
    QTest::addColumn<Action>("action");
    const QVector<QPair<Action, const char*>> actions{{Save, "save"}, {MakePath, "make path"}};
    for (const auto& action : actions) {
        // The action's name goes into the row's name, so the two actions with three changes each
        // give six rows that can be told apart.
        QTest::addRow("%s: the folder opened", action.second) << "none" << action.first;
        QTest::addRow("%s: the decoy moved in its place", action.second) << "folder" << action.first;
        QTest::addRow("%s: nothing in its place", action.second) << "missing" << action.first;
    }
}

// A folder given as another process opened it (the service given the
// engine's game folder): taken only while it stands at its path, never
// made, and nothing anywhere changes when it does not.
void tst_ConfinedFilesystem::directoryOpenedBeforeTakenOnlyWhileItIsThatOne()
{
    QFETCH(QString, change);
    QFETCH(Action, action);
    Layout layout;
    QVERIFY(layout.make());
    struct stat opened;
    // Device and inode together identify a folder whatever it is called. They are taken from the
    // path here, before any change, in place of another process that would pass them on.
    QCOMPARE(::stat(QFile::encodeName(layout.game).constData(), &opened), 0);
    ConfinedFilesystem::Directories directories;
    directories << QSharedPointer<const ConfinedDirectory>::create(
        layout.game, ConfinedDirectory::RefuseLinks, ConfinedDirectory::Identity{opened.st_dev, opened.st_ino},
        opened.st_uid);
    const ConfinedFilesystem files(directories);
    // The game is moved aside for both changes; for the second the decoy then takes its path. The
    // decoy has no folder sub, so an action that took it for the game would have to make one.
    if (change != "none")
        QVERIFY(QDir().rename(layout.game, layout.dir.filePath("moved")));
    if (change == "folder")
        QVERIFY(QDir().rename(layout.decoy, layout.game));
    // Covers the whole layout, the moved game included, so a folder or a file made anywhere in it
    // would show.
    const QStringList before = snapshot(layout.dir.path());

    const bool done = act(files, action, layout);
    QCOMPARE(done, change == "none");
    if (done)
        return;
    // The decoy was made by the same user as the game, so the same words stand for both owners in
    // the message below.
    const QString whose = bvo::UserRights::whose(opened.st_uid);
    QCOMPARE(Filesystem::lastError(),
             change == "folder" ? layout.game + ": is " + whose + ", not the folder that was opened there, which is " + whose
                                : layout.game + ": " + QString::fromLocal8Bit(strerror(ENOENT)));
    QCOMPARE(snapshot(layout.dir.path()), before);
}

void tst_ConfinedFilesystem::linkAtTheNameReplacedNotWrittenThrough_data()
{
    QTest::addColumn<QString>("target"); // the link's, relative to the layout
    QTest::newRow("to a file inside") << "game/sub/keep.txt";
    QTest::newRow("to a file outside") << "decoy/keep.txt";
    QTest::newRow("dangling, outside") << "decoy/missing.txt";
}

// A file written without following its last name takes the link's place;
// what the link led to stays as it was.
void tst_ConfinedFilesystem::linkAtTheNameReplacedNotWrittenThrough()
{
    QFETCH(QString, target);
    Layout layout;
    QVERIFY(layout.make());
    const QString name = layout.game + "/sub/cached";
    // The link is absolute, so the rows inside and outside the game differ only in where the
    // target lies.
    QVERIFY(symlink(layout.dir.filePath(target), name));
    const QStringList decoy = snapshot(layout.decoy);
    const QByteArray kept = "game keep";

    // KeepLast leaves the last name of the path as it is, so the link itself is what Overwrite
    // replaces.
    QVERIFY2(layout.files().saveContent("written", name, Filesystem::Overwrite, bvo::PathWalk::KeepLast),
             qPrintable(Filesystem::lastError()));
    QVERIFY(!QFileInfo(name).isSymLink());
    QFile written(name);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Read back from the name that was a link before, to show that the new content is in a file of
    // its own there.
    QCOMPARE(written.readAll(), QByteArray("written"));
    QFile inside(layout.game + "/sub/keep.txt");
    QVERIFY(inside.open(QIODevice::ReadOnly));
    // Matters for the first row, where the link led to this very file; the snapshot below answers
    // for the rows that lead to the decoy.
    QCOMPARE(inside.readAll(), kept);
    QCOMPARE(snapshot(layout.decoy), decoy);
}

// A look at the directory given is a look at the folder opened, whatever
// its path leads to now; a link on the way that leads out answers nothing.
void tst_ConfinedFilesystem::looksStartFromTheDirectoryOpened()
{
    Layout layout;
    QVERIFY(layout.make());
    const ConfinedFilesystem files = layout.files();
    struct stat opened;
    // This look opens the game folder and keeps its inode to compare with, before the path is
    // given to the decoy.
    QVERIFY(files.status(layout.game, &opened));
    QVERIFY(QDir().rename(layout.game, layout.game + ".moved") && symlink(layout.decoy, layout.game));

    struct stat found;
    QVERIFY(files.status(layout.game, &found));
    QCOMPARE(found.st_ino, opened.st_ino);
    QVERIFY(files.status(layout.game + "/sub/keep.txt", &found));
    // The decoy has a keep.txt at its top and the game does not, so finding the file here would
    // mean that the look had gone to the decoy. ENOENT shows that the opened folder was searched.
    QVERIFY(!files.status(layout.game + "/keep.txt", &found));
    QCOMPARE(Filesystem::lastErrorNumber(), ENOENT);
    QVERIFY(files.permits(layout.game + "/sub", W_OK));
    // The link is put into game.moved, as that is where the opened folder now stands; for the
    // object its path is still game/out.
    QVERIFY(symlink(layout.decoy, layout.game + ".moved/out"));
    QVERIFY(!files.status(layout.game + "/out/keep.txt", &found));
    // EXDEV is the number for a way that leads out, distinct from ENOENT for a file that is
    // missing inside.
    QCOMPARE(Filesystem::lastErrorNumber(), EXDEV);
    QVERIFY(!files.permits(layout.game + "/out/keep.txt", W_OK));
    QCOMPARE(Filesystem::lastErrorNumber(), EXDEV);
}

void tst_ConfinedFilesystem::fileWithOtherNamesIsReplacedNotChanged_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("foreign"); // the other name's file is not its folder owner's
    QTest::addColumn<QByteArray>("content"); // of the game's name afterwards; empty: refused
    QTest::addColumn<int>("mode");           // of the game's name afterwards
    QTest::newRow("add to it") << Append << false << QByteArray("game keepadded") << 0644;
    QTest::newRow("make it executable") << SetExecutable << false << QByteArray("game keep") << 0755;
    // 0604 is the sum of the three rights that act asks for: 0400 and 0200 for the owner and 0004
    // for others.
    QTest::newRow("set its permissions") << SetPermissions << false << QByteArray("game keep") << 0604;
    QTest::newRow("add to another owner's") << Append << true << QByteArray() << 0644;
    QTest::newRow("make another owner's executable") << SetExecutable << true << QByteArray() << 0644;
}

// The game's sub/keep.txt is also the decoy's other.txt: what changes is
// the game's name alone, never the decoy's file.
void tst_ConfinedFilesystem::fileWithOtherNamesIsReplacedNotChanged()
{
    QFETCH(Action, action);
    QFETCH(bool, foreign);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    if (foreign && ::geteuid() != 0)
        QSKIP("only root gives a file away");
    Layout layout;
    QVERIFY(layout.make());
    const QByteArray keep = QFile::encodeName(layout.game + "/sub/keep.txt");
    const QByteArray other = QFile::encodeName(layout.decoy + "/other.txt");
    QCOMPARE(::chmod(keep.constData(), 0644), 0);
    // One file now has two names, one in the game and one in the decoy. A change made in place
    // through either would show at the other.
    QCOMPARE(::link(keep.constData(), other.constData()), 0);
    // The game's folder is the player's, the file root's.
    if (foreign)
        QCOMPARE(::chown(QFile::encodeName(layout.game + "/sub").constData(), 65534, 65534), 0);
    // Taken after the link is made, so other.txt is in the list with its content, mode and owner.
    const QStringList before = snapshot(layout.decoy);
    struct stat was;
    QCOMPARE(::stat(other.constData(), &was), 0);

    const bool done = act(layout.files(), action, layout);
    QCOMPARE(snapshot(layout.decoy), before);
    struct stat decoy;
    QCOMPARE(::stat(other.constData(), &decoy), 0);
    QCOMPARE(decoy.st_mode, was.st_mode);
    QCOMPARE(decoy.st_uid, was.st_uid);
    struct stat game;
    QCOMPARE(::stat(keep.constData(), &game), 0);
    QCOMPARE(int(game.st_mode & 07777), mode);
    // An empty expected content marks the rows that must be refused; the game's name then still
    // has mode 0644, which the check above has confirmed.
    if (content.isEmpty()) {
        QVERIFY(!done);
        QVERIFY2(Filesystem::lastError().startsWith(layout.game + "/sub/keep.txt: has other names (2 hard links)"),
                 qPrintable(Filesystem::lastError()));
        return;
    }
    QVERIFY2(done, qPrintable(Filesystem::lastError()));
    // Another inode shows that the game's name received a new file instead of a change to the
    // shared one, and the single link that it stands alone.
    QVERIFY(game.st_ino != decoy.st_ino);
    QCOMPARE(game.st_nlink, nlink_t(1));
    QFile file(layout.game + "/sub/keep.txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

// A folder reached once and then moved out of the game: the next file for
// its path goes where the path now leads, never into the moved folder.
void tst_ConfinedFilesystem::folderMovedOutReceivesNoLaterFile()
{
    Layout layout;
    QVERIFY(layout.make());
    const ConfinedFilesystem files = layout.files();
    // The object has now been through sub, so a descriptor kept for that folder would still lead
    // to it after the move.
    QVERIFY(files.saveContent("first", layout.game + "/sub/first.txt", Filesystem::NoOptions));
    // The folder goes into the decoy, where the snapshot below would notice any file added to it.
    QVERIFY(QDir().rename(layout.game + "/sub", layout.decoy + "/moved"));
    const QStringList before = snapshot(layout.decoy);

    QVERIFY2(files.saveContent("second", layout.game + "/sub/second.txt", Filesystem::NoOptions),
             qPrintable(Filesystem::lastError()));
    QCOMPARE(snapshot(layout.decoy), before);
    // No folder sub was left in the game, so the save had to make a new one for the file.
    QVERIFY(QFileInfo::exists(layout.game + "/sub/second.txt"));
}

void tst_ConfinedFilesystem::deepTreeInBoundedMemory_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("withFile"); // a file in the deepest folder
    QTest::addColumn<bool>("done");
    QTest::newRow("a tree removed") << "remove" << true << true;
    QTest::newRow("the game folder removed through its descriptor") << "removeGame" << true << true;
    QTest::newRow("a tree of folders alone removed") << "removeEmptyFolder" << false << true;
    // The one row that must fail: removeEmptyFolder meets the file at the very bottom, after going
    // down all the levels.
    QTest::newRow("a tree of folders that holds a file kept") << "removeEmptyFolder" << true << false;
    QTest::newRow("a tree copied") << "copy" << true << true;
    QTest::newRow("a tree given a mode") << "setPermissions" << true << true;
}

// Folders nested 3,000 deep in the game, past what a path names: an action
// on the whole tree reaches every level through descriptors, in memory and
// descriptors that do not grow with the depth. (The walk of 20,000 levels
// is tst_Filesystem's; here each level's removal takes milliseconds on some
// disks.)
void tst_ConfinedFilesystem::deepTreeInBoundedMemory()
{
    QFETCH(QString, action);
    QFETCH(bool, withFile);
    QFETCH(bool, done);
    const int levels = 3000;
    Layout layout;
    QVERIFY(layout.make());
    const QByteArray game = QFile::encodeName(layout.game);
    const auto removeAll = qScopeGuard([&] { QVERIFY(removeDeepTree(game)); });
    // Each folder is called d and sits in the one above, so the path from game down takes 5999
    // characters, 3000 letters and 2999 slashes.
    QVERIFY(makeNestedFolders(game, levels, "d", withFile ? "bottom.txt" : QByteArray()));
    const ConfinedFilesystem files = layout.files();

    PeakMemory peak;
    // Started after the tree is built, so that the growth measured below leaves out what building
    // it took.
    QVERIFY(peak.start());
    bool result = false;
    {
        // The action may use few descriptors for 3000 levels, so one kept open for each level
        // would run out early. The limit object lives in this block alone, around the action and
        // not the checks.
        const DescriptorLimit limit(64);
        QVERIFY(limit.isValid());
        const QString tree = layout.game + "/d";
        if (action == "remove")
            result = files.remove(tree, Filesystem::Recursive);
        else if (action == "removeGame")
            result = files.remove(layout.game, Filesystem::Recursive);
        else if (action == "removeEmptyFolder")
            result = files.removeEmptyFolder(tree);
        else if (action == "copy")
            result = files.copy(tree, layout.game + "/copy", Filesystem::Recursive);
        else if (action == "setPermissions")
            result = files.setPermissions(tree, QFile::ReadOwner | QFile::WriteOwner, Filesystem::Recursive);
    }
    // 64 MiB is far more than a walk with a fixed need takes, while a cost that grows with the
    // length of the path at each level adds up quickly.
    QVERIFY2(peak.growth() < 64 * 1024 * 1024, qPrintable(QString::number(peak.growth())));
    // Only the end of the error is printed, since the path in it has thousands of characters.
    QVERIFY2(result == done, qPrintable(Filesystem::lastError().right(200)));
    struct stat bottom;
    if (!done) {
        // The folder named has to be the deepest one, which holds the file, though the call was
        // given the top of the tree.
        QCOMPARE(Filesystem::lastError(), QString::fromLatin1(game + '/' + nestedPath(levels, "d")) + ": "
                                              + QString::fromLocal8Bit(strerror(ENOTEMPTY)));
        QCOMPARE(readNestedFile(game, levels, "d", "bottom.txt"), QByteArray("bottom.txt"));
    } else if (action == "copy") {
        // The folder copy takes the place of the top d, so one level fewer lies below it: 2999
        // instead of 3000. The source is read as well, to show that it is still whole.
        QCOMPARE(readNestedFile(game + "/copy", levels - 1, "d", "bottom.txt"), QByteArray("bottom.txt"));
        QCOMPARE(readNestedFile(game, levels, "d", "bottom.txt"), QByteArray("bottom.txt"));
    } else if (action == "setPermissions") {
        QCOMPARE(readNestedFile(game, levels, "d", "bottom.txt", &bottom), QByteArray("bottom.txt"));
        QCOMPARE(int(bottom.st_mode & 07777), 0600);
        struct stat folder;
        QCOMPARE(::stat(game + "/d", &folder), 0);
        // Reading and writing for the owner gives the file 0600, but the folders 0700: they gain
        // the right to enter, without which the levels below could not be reached.
        QCOMPARE(int(folder.st_mode & 07777), 0700);
    } else {
        QVERIFY(!QFileInfo::exists(action == "removeGame" ? layout.game : layout.game + "/d"));
    }
}

QTEST_GUILESS_MAIN(tst_ConfinedFilesystem)
#include "tst_ConfinedFilesystem.moc"
