/*
 * Runs the file operations in temporary folders: saving, reading, touching, renaming, removing,
 * digests, permissions, ownership and the walk over a tree. Most tests lay out files, make a call
 * and then look at the disk by other means, so that a fault is not hidden by the same code reading
 * it back. The tests of explore() hand it an open folder and a callback that records the entries,
 * then compare their order, names and depth. Where a test changes something of the whole process,
 * such as the file-size limit, it puts that back before judging the result.
 */
#include <vornik/Descriptor.h>
#include <vornik/Filesystem.h>

#include "ScopedTimeZone.h"
#include "DescriptorLimit.h"
#include "PeakMemory.h"
#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using bvo::Filesystem;

namespace {

// A tree as deep as a player may make one, and what walking it may take.
constexpr int Levels = 20000;
// Keeping the full path of each of 20000 nested one-letter folders would take 2 + 4 + ... + 40000
// bytes, about 400 MB, so a walk that does so goes far beyond this bound.
constexpr qint64 MemoryBound = 64 * 1024 * 1024;

// A file that cannot be opened reads as "<missing>", so it is not mistaken for an empty one when
// contents are compared.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What stands at `path`, opened to be read, or with O_PATH to be looked at.
bvo::Descriptor opened(const QString& path, int flags = O_RDONLY)
{
    return bvo::Descriptor(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC));
}

} // namespace

class tst_Filesystem : public QObject
{
    Q_OBJECT

private slots:
    void optionValuesAreStable()
    {
        // These values travel between processes and sit in callers' code.
        QCOMPARE(int(Filesystem::Recursive), 1);
        QCOMPARE(int(Filesystem::Overwrite), 2);
        // Each option is a bit of its own, so they combine with "|": InheritOwnership and
        // Overwrite together are 0x102.
        QCOMPARE(int(Filesystem::InheritOwnership), 0x100);
        QCOMPARE(int(Filesystem::Text), 0x1000);
    }

    void saveAndRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a/b/file.bin");
        // The size is given because the content begins with a NUL: 3 single bytes and the 8 of "
        // payload" make 11.
        const QByteArray content("\x00\x01\xff payload", 11);
        QVERIFY2(Filesystem::saveContent(content, path), "missing directories are created");
        QByteArray back;
        QVERIFY(Filesystem::readContent(path, back));
        QCOMPARE(back, content);

        QVERIFY2(!Filesystem::saveContent("other", path), "no option never replaces");
        QCOMPARE(read(path), content);
        QVERIFY(Filesystem::saveContent("other", path, Filesystem::Overwrite));
        QCOMPARE(read(path), QByteArray("other"));

        // The array still holds the content read before, so the next check shows that a failed
        // read empties it.
        QVERIFY(!Filesystem::readContent(dir.filePath("missing"), back));
        QVERIFY(back.isEmpty());
    }

    void textModeDropsCarriageReturns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("update_policy.txt");
        QVERIFY(writeFile(path, "a=Restore\r\nb=NeverUpdate\r\n"));
        QByteArray back;
        QVERIFY(Filesystem::readContent(path, back, Filesystem::Text));
        QCOMPARE(back, QByteArray("a=Restore\nb=NeverUpdate\n"));
    }

    void failedSaveKeepsOldFile()
    {
        // A file-size limit makes the write fail halfway, even for root.
        QTemporaryDir dir;
        const QString path = dir.filePath("project_tree");
        QVERIFY(writeFile(path, "old content"));
        struct rlimit previous;
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        // Only the soft limit is lowered. The hard one stays, so the old value can be set again
        // without any privilege.
        struct rlimit limited = previous;
        limited.rlim_cur = 1024;
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with EFBIG instead, so this must come before the limit is set.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
        // 4096 bytes against a limit of 1024: the write can begin but not finish.
        const bool saved = Filesystem::saveContent(QByteArray(4096, 'n'), path, Filesystem::Overwrite);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        // Limit and handler are both back before the first check, since a failing check returns at
        // once and would leave them to the tests that follow.
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(!saved, "a short write is a failure");
        // The reason names the file the caller asked for, then the system's own message.
        QCOMPARE(Filesystem::lastError(), path + ": " + QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(read(path), QByteArray("old content"));
        // No half-written file may stay beside the target, not even a hidden one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"project_tree"});
    }

    void saveKeepsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.sh");
        QVERIFY(writeFile(path, "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The new content must not cost the script its execute bit, which a file freshly made in
        // its place would lack.
        QVERIFY(Filesystem::saveContent("#!/bin/sh\nexit 0\n", path, Filesystem::Overwrite));
        QVERIFY(QFileInfo(path).isExecutable());
    }

    void touchCreatesOrRenews()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("marker");
        QVERIFY2(Filesystem::touch(path), "a missing file is created");
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), qint64(0));

        QVERIFY(writeFile(path, "content"));
        // The file is made two days old and later has to be newer than one day old, which leaves a
        // wide margin for coarse or slightly shifted file times.
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        {
            // The inner scope closes the file before touch() works on it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QVERIFY(Filesystem::touch(path));
        QCOMPARE(read(path), QByteArray("content"));
        QVERIFY2(QFileInfo(path).lastModified() > old.addDays(1), "the time is renewed");

        QVERIFY2(!Filesystem::touch(dir.filePath("missing/marker")), "parents are not created");
        QVERIFY2(!Filesystem::touch(dir.path()), "a directory is no file");
    }

    // The same instant as QFileInfo gives, whatever the zone, held in UTC.
    void modificationTimeInUtc()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        QVERIFY(writeFile(path, "x"));
        // The 123 milliseconds catch a reading that keeps whole seconds only.
        const QDateTime set = QDateTime::fromMSecsSinceEpoch(1719900000123, Qt::UTC);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(set, QFileDevice::FileModificationTime));
        }
        // This zone is 5:30 hours ahead of UTC, so a local time taken for UTC, or the reverse,
        // would show.
        ScopedTimeZone zone("Asia/Kolkata");
        const QDateTime read = Filesystem::modificationTime(path);
        QCOMPARE(read.timeSpec(), Qt::UTC);
        QCOMPARE(read.toMSecsSinceEpoch(), QFileInfo(path).lastModified().toMSecsSinceEpoch());
        QCOMPARE(read, set);
        QVERIFY(Filesystem::modificationTime(dir.filePath("missing")).isNull());
    }

    void removeFilesAndTrees()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("tree");
        QVERIFY(writeFile(tree + "/x/y.bin", "y"));
        // A directory can only be removed once it is empty, so the recursive removal has to find
        // hidden files too.
        QVERIFY(writeFile(tree + "/.hidden", "h"));
        QVERIFY2(!Filesystem::remove(tree), "a full directory needs Recursive");
        QVERIFY(QFileInfo::exists(tree + "/x/y.bin"));
        QVERIFY(Filesystem::remove(tree, Filesystem::Recursive));
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY2(!Filesystem::remove(tree), "nothing left to remove");

        QVERIFY(writeFile(dir.filePath("f"), "f"));
        QVERIFY(Filesystem::remove(dir.filePath("f")));
        QVERIFY(!QFileInfo::exists(dir.filePath("f")));
    }

    void failureSaysWhy_data()
    {
        // A verb and one or two names below the temporary folder, split at the blanks by
        // failureSaysWhy().
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("refused"); // the path the reason names
        QTest::addColumn<int>("error");
        QTest::newRow("remove a missing file") << "remove missing" << "missing" << ENOENT;
        QTest::newRow("remove a full directory") << "remove tree" << "tree" << ENOTEMPTY;
        // The reason names "file", the part of the path that stands in the way, not the "file/sub"
        // that was asked for.
        QTest::newRow("save below a file") << "save file/sub" << "file" << ENOTDIR;
        QTest::newRow("save over a file, no overwrite") << "save file" << "file" << EEXIST;
        // failureSaysWhy() passes Overwrite for this row, so the refusal comes from the target
        // being a directory and not from its merely existing.
        QTest::newRow("save over a directory") << "save tree" << "tree" << EISDIR;
        QTest::newRow("rename a file over a directory") << "rename file tree" << "tree" << EISDIR;
        QTest::newRow("rename a missing file") << "rename missing file" << "missing" << ENOENT;
        QTest::newRow("make a path below a file") << "mkpath file/a/b" << "file" << ENOTDIR;
        QTest::newRow("attributes of a missing file") << "executable missing" << "missing" << ENOENT;
    }

    void failureSaysWhy()
    {
        QFETCH(QString, call);
        QFETCH(QString, refused);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), "old"));
        QVERIFY(writeFile(dir.filePath("tree/x"), "x"));
        // A success before: its call leaves no reason behind.
        QVERIFY(Filesystem::saveContent("new", dir.filePath("ok"), Filesystem::Overwrite));
        QCOMPARE(Filesystem::lastError(), QString());

        // For a call with a single name, value(2) gives an empty string; b is then of no use, and
        // only "rename" reads it.
        const QStringList words = call.split(' ');
        const QString a = dir.filePath(words.value(1));
        const QString b = dir.filePath(words.value(2));
        // Starts as true, so a row whose verb matches no branch fails at the check below instead
        // of passing unnoticed.
        bool done = true;
        if (words.first() == "remove")
            done = Filesystem::remove(a);
        else if (words.first() == "save")
            done = Filesystem::saveContent("new", a, words.value(1) == "tree" ? Filesystem::Overwrite : 0);
        else if (words.first() == "rename")
            done = Filesystem::rename(a, b, Filesystem::Overwrite);
        else if (words.first() == "mkpath")
            done = Filesystem::mkpath(a);
        else if (words.first() == "executable")
            done = Filesystem::setExecutable(a, true);
        QVERIFY(!done);
        QCOMPARE(Filesystem::lastError(), dir.filePath(refused) + ": " + QString::fromLocal8Bit(std::strerror(error)));
        // In every row the file's old content must survive, whichever call was refused.
        QCOMPARE(read(dir.filePath("file")), QByteArray("old"));
    }

    // An empty name has no folder above it: walking up from it once never
    // ended (and with InheritOwnership grew its list until memory ran out).
    void mkpathOfNoNameFails_data()
    {
        QTest::addColumn<int>("options");
        QTest::newRow("plain") << int(Filesystem::NoOptions);
        QTest::newRow("inheriting owners") << int(Filesystem::InheritOwnership);
    }

    void mkpathOfNoNameFails()
    {
        // Both option values have to fail at once, with the error the system itself gives for an
        // empty path.
        QFETCH(int, options);
        QVERIFY(!Filesystem::mkpath(QString(), options));
        QCOMPARE(Filesystem::lastErrorNumber(), ENOENT);
    }

    void removeLeavesLinkTargets()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("outside/keep.bin"), "keep"));
        QVERIFY(writeFile(dir.filePath("tree/a"), "a"));
        // The link inside the tree leads to a folder outside it. A removal that followed it would
        // delete keep.bin; only the link itself may go.
        QVERIFY(QFile::link(dir.filePath("outside"), dir.filePath("tree/link")));
        QVERIFY(Filesystem::remove(dir.filePath("tree"), Filesystem::Recursive));
        QCOMPARE(read(dir.filePath("outside/keep.bin")), QByteArray("keep"));
    }

    void renameFiles()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("cache/a.bin");
        const QString b = dir.filePath("install/data/a.bin");
        QVERIFY(writeFile(a, "new"));
        QVERIFY(writeFile(b, "old"));
        QVERIFY2(!Filesystem::rename(a, b), "no option never replaces");
        QCOMPARE(read(b), QByteArray("old"));
        QVERIFY(Filesystem::rename(a, b, Filesystem::Overwrite));
        QCOMPARE(read(b), QByteArray("new"));
        QVERIFY(!QFileInfo::exists(a));

        const QString away = dir.filePath(".osmero/to_remove/12345");
        // Neither .osmero nor to_remove exists yet; rename() makes them before it moves the file.
        QVERIFY2(Filesystem::rename(b, away), "the target's directories are created");
        QCOMPARE(read(away), QByteArray("new"));
        QVERIFY(!Filesystem::rename(b, away));
    }

    void renameKeepsOwnerWhenInheriting()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath("a");
        QVERIFY(writeFile(a, "a"));
        // 0x102 is InheritOwnership with Overwrite. The receiving folder already belongs to the
        // user running the test, so this needs no root.
        QVERIFY2(Filesystem::rename(a, dir.filePath("sub/a"), 0x102), "our own directory: owner unchanged");
        QCOMPARE(QFileInfo(dir.filePath("sub/a")).ownerId(), QFileInfo(dir.path()).ownerId());
    }

    void inheritedOwnership_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("options");
        QTest::addColumn<QStringList>("made"); // below the receiving directory, each its owner's
        QTest::newRow("saveContent, a new file in new folders")
            << "saveContent" << int(Filesystem::InheritOwnership) << QStringList{"a", "a/b", "a/b/file"};
        QTest::newRow("saveContent over a file of root's")
            << "saveContent over" << int(Filesystem::InheritOwnership | Filesystem::Overwrite) << QStringList{"old"};
        QTest::newRow("mkpath, three folders")
            << "mkpath" << int(Filesystem::InheritOwnership) << QStringList{"a", "a/b", "a/b/c"};
        QTest::newRow("rename into new folders")
            << "rename" << int(Filesystem::InheritOwnership) << QStringList{"a", "a/b", "a/b/file"};
    }

    // As root, in a directory of another user: what the call puts in place
    // or creates takes that directory's owner and group, and nothing else
    // changes owner. Without the option it stays root's.
    void inheritedOwnership()
    {
        QFETCH(QString, call);
        QFETCH(int, options);
        QFETCH(QStringList, made);
        if (geteuid() != 0)
            QSKIP("giving files to another user needs root");
        // Serves as user and as group. chown() takes plain numbers, so no such account has to
        // exist.
        constexpr uid_t Nobody = 65534;
        // Each call runs with and without the option: the second pass shows that the owner comes
        // from the option and not from the folder or the system.
        for (const bool inherit : {true, false}) {
            // Clears that one bit and keeps the others, so the row that replaces a file may still
            // do so.
            const int used = inherit ? options : options & ~Filesystem::InheritOwnership;
            QTemporaryDir dir;
            const QString receiving = dir.filePath("players");
            // Stands beside the receiving folder, not in it, to show at the end that the call left
            // its owner alone.
            const QString outside = dir.filePath("roots.txt");
            QVERIFY(QDir().mkpath(receiving) && writeFile(outside, "root's"));
            QVERIFY(::chown(QFile::encodeName(receiving).constData(), Nobody, Nobody) == 0);
            bool done = false;
            if (call == "saveContent") {
                done = Filesystem::saveContent("x", receiving + "/a/b/file", used);
            } else if (call == "saveContent over") {
                // Root writes the old file, so a save that copied the owner of the file it
                // replaces would leave it root's. The owner has to come from the folder.
                QVERIFY(writeFile(receiving + "/old", "old"));
                done = Filesystem::saveContent("new", receiving + "/old", used);
            } else if (call == "mkpath") {
                done = Filesystem::mkpath(receiving + "/a/b/c", used);
            } else {
                // The source lies outside the receiving folder and is root's, so the move itself
                // must change its owner.
                QVERIFY(writeFile(dir.filePath("source"), "x"));
                done = Filesystem::rename(dir.filePath("source"), receiving + "/a/b/file", used);
            }
            QVERIFY2(done, qPrintable(Filesystem::lastError()));
            const uid_t expected = inherit ? Nobody : 0;
            for (const QString& entry : made) {
                struct stat status;
                // lstat() looks at the entry itself, and it does so for the folders made on the
                // way as well as for the last one.
                QVERIFY(::lstat(QFile::encodeName(receiving + "/" + entry).constData(), &status) == 0);
                QVERIFY2(status.st_uid == expected && status.st_gid == expected,
                         qPrintable(QStringLiteral("%1 is %2:%3").arg(entry).arg(status.st_uid).arg(status.st_gid)));
            }
            QCOMPARE(QFileInfo(outside).ownerId(), 0u);
        }
    }

    void digestsOfFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("check");
        // "123456789" is the customary check input for checksums; its CRC-32 is known to be
        // 0xCBF43926.
        QVERIFY(writeFile(path, "123456789"));
        QCOMPARE(Filesystem::md5(path), QCryptographicHash::hash("123456789", QCryptographicHash::Md5));
        QCOMPARE(Filesystem::md5(path).size(), 16);
        bool ok = false;
        QCOMPARE(Filesystem::crc32(path, &ok), 0xCBF43926u);
        QVERIFY(ok);
        QCOMPARE(Filesystem::crc32HexStr(path), QStringLiteral("cbf43926"));

        const QString missing = dir.filePath("missing");
        QVERIFY(Filesystem::md5(missing).isEmpty());
        // 0 is also the true CRC-32 of an empty file, so only the flag tells a failure from a
        // result.
        QCOMPARE(Filesystem::crc32(missing, &ok), 0u);
        QVERIFY(!ok);
        QVERIFY(Filesystem::crc32HexStr(missing).isEmpty());

        const QString empty = dir.filePath("empty");
        QVERIFY(writeFile(empty, QByteArray()));
        // An empty file has a digest of 16 bytes like any other, while a missing one gives an
        // empty array.
        QCOMPARE(Filesystem::md5(empty), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5));
    }

    void mkpathOpen()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("cache/1/.cache1"));
        QVERIFY(Filesystem::mkpathOpen(file, QIODevice::ReadWrite | QIODevice::Append));
        file.write("line1\n");
        file.close();
        // An existing file is opened without Overwrite here, unlike saveContent(), which refuses
        // it: the second line joins the first.
        QVERIFY(Filesystem::mkpathOpen(file, QIODevice::ReadWrite | QIODevice::Append));
        file.write("line2\n");
        file.close();
        QCOMPARE(read(file.fileName()), QByteArray("line1\nline2\n"));
        // With Overwrite the file is emptied on opening, although the mode itself does not ask for
        // truncation.
        QVERIFY(Filesystem::mkpathOpen(file, QIODevice::ReadWrite, Filesystem::Overwrite));
        QCOMPARE(file.size(), qint64(0));
    }

    void writePermission()
    {
        QTemporaryDir dir;
        QVERIFY(Filesystem::hasWritePermissionsInDirectory(dir.path()));
        // Finding out whether the folder can be written must leave nothing behind in it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!Filesystem::hasWritePermissionsInDirectory(dir.filePath("missing")));
        // Root may write whatever the permission bits say, so the refusal can only be seen as
        // another user.
        if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            const bool writable = Filesystem::hasWritePermissionsInDirectory(dir.path());
            // The permissions are given back before the check, which may leave the function.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QVERIFY(!writable);
        }
    }

    void attributes()
    {
        QTemporaryDir dir;
        const QString plain = dir.filePath("game.sh");
        const QString dotted = dir.filePath(".backup");
        QVERIFY(writeFile(plain, "x"));
        QVERIFY(writeFile(dotted, "x"));
        // A leading dot is what hides a file here, so a call succeeds when the name already fits
        // the state asked for, and fails when the name would have to change.
        QVERIFY(Filesystem::setHidden(dotted, true));
        QVERIFY(Filesystem::setHidden(plain, false));
        QVERIFY2(!Filesystem::setHidden(plain, true), "hiding needs a rename here");
        QVERIFY(!Filesystem::setHidden(dir.filePath("missing"), false));

        // Others get no read permission on purpose: the next lines show that execution is granted
        // only to those who may read, turning 0640 into 0750.
        QVERIFY(QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QVERIFY(Filesystem::setExecutable(plain, true));
        QCOMPARE(QFile::permissions(plain) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                 QFile::ExeOwner | QFile::ExeGroup);
        QVERIFY(Filesystem::setExecutable(plain, false));
        QVERIFY(!QFileInfo(plain).isExecutable());

    }

    void explore_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QByteArrayList>("expected");
        // Written as folder, "|", name, with an empty folder at the top. Entries come sorted by
        // their bytes, so ".hidden" is first and "caf" with its odd byte stands between "a.txt"
        // and "d".
        QTest::newRow("top level only")
            << false << QByteArrayList{"|.hidden", "|a.txt", "|caf\xe9.txt", "|d\xff", "|link", "|sub"};
        // A folder is reported just before what it holds, and the next entry beside it follows
        // after all of that. The link is reported but not entered.
        QTest::newRow("recursive, parents first, links not followed")
            << true
            << QByteArrayList{"|.hidden", "|a.txt",    "|caf\xe9.txt", "|d\xff",          "d\xff|e.txt",
                              "|link",    "|sub",      "sub|b.txt",     "sub|deeper", "sub/deeper|c.txt"};
    }

    // Every entry by the bytes of its name: one that is not UTF-8 (which
    // Qt's listings leave out) is seen, looked at and entered too.
    void explore()
    {
        QFETCH(bool, recursive);
        QFETCH(QByteArrayList, expected);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path()) + '/';
        // Names that are not UTF-8 would be missed by the clean-up of QTemporaryDir, which goes
        // through Qt's listings. The guard is declared after the folder, so it runs before that
        // clean-up.
        const auto removeAll = qScopeGuard([&] { removeTreeAt(root); });
        QVERIFY(writeFile(dir.filePath("a.txt"), "a"));
        QVERIFY(writeFile(dir.filePath(".hidden"), ""));
        QVERIFY(writeFile(dir.filePath("sub/b.txt"), "b"));
        QVERIFY(writeFile(dir.filePath("sub/deeper/c.txt"), "c"));
        QVERIFY(writeFileAt(root + "caf\xe9.txt", "caf"));
        QVERIFY(writeFileAt(root + "d\xff/e.txt", "e"));
        QVERIFY2(QFile::link(dir.path(), dir.filePath("link")), "a link back to the root would loop if followed");

        QByteArrayList seen;
        QHash<QByteArray, qint64> sizes;
        // The descriptor made by opened() is a temporary that lives until this whole statement
        // ends, so it outlasts the walk.
        QVERIFY(Filesystem::explore(
            opened(dir.path()).get(),
            [&](const Filesystem::ExploredEntry& entry) {
                seen << entry.relativeDirectory + '|' + entry.name;
                if (S_ISREG(entry.status.st_mode))
                    sizes.insert(entry.relativePath(), entry.status.st_size);
                return true;
            },
            recursive ? Filesystem::Recursive : Filesystem::NoOptions));
        QCOMPARE(seen, expected);
        QCOMPARE(sizes.value("caf\xe9.txt"), qint64(3));
        // -1 stands for a file never seen, which a size of 0 could not tell apart; the plain walk
        // must not get inside the folder.
        QCOMPARE(sizes.value("d\xff/e.txt", -1), recursive ? qint64(1) : qint64(-1));
    }

    void exploreStopsAndRefuses()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a/1"), ""));
        QVERIFY(writeFile(dir.filePath("b"), ""));
        // The callback agrees to the first entry and stops at the second. The tree holds three,
        // "a", "a/1" and "b", so a count of 2 shows that stopping inside a folder ends the whole
        // walk and not just that folder.
        int calls = 0;
        QVERIFY2(!Filesystem::explore(
                     opened(dir.path()).get(), [&](const Filesystem::ExploredEntry&) { return ++calls < 2; },
                     Filesystem::Recursive),
                 "a callback that says stop ends the walk");
        QCOMPARE(calls, 2);
        const auto any = [](const Filesystem::ExploredEntry&) { return true; };
        QVERIFY(!Filesystem::explore(-1, any));
        QVERIFY2(!Filesystem::explore(opened(dir.filePath("b")).get(), any), "a file is no directory");
    }

    // The walk reads the folder the caller opened (an O_PATH descriptor
    // will do), whatever its path leads to since: a link swapped in at that
    // path is never followed.
    void exploreWalksTheFolderOpened()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("game/data/a.txt"), "a"));
        QVERIFY(writeFile(dir.filePath("elsewhere/secret.txt"), "s"));
        // O_PATH gives a handle to the folder that cannot be read from directly, so the walk has
        // to open the folder anew through it and not by its path.
        const bvo::Descriptor game = opened(dir.filePath("game"), O_PATH | O_DIRECTORY);
        QVERIFY(game.isValid());
        // From here on the path "game" leads to "elsewhere" while the descriptor still means the
        // moved folder. A walk by path would report secret.txt.
        QVERIFY(QDir(dir.path()).rename("game", "moved"));
        QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("game")));

        QByteArrayList seen;
        QVERIFY(Filesystem::explore(
            game.get(),
            [&](const Filesystem::ExploredEntry& entry) {
                seen << entry.relativePath();
                return true;
            },
            Filesystem::Recursive));
        QCOMPARE(seen, (QByteArrayList{"data", "data/a.txt"}));
    }

    // A player's folders may nest far deeper than a path can name: the walk
    // reaches each level by descriptors, in memory and descriptors that do
    // not grow with the depth.
    void exploreWalksAnyDepthInBoundedMemory()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // The tree is too deep to be named by one path, so it is taken down by its own helper
        // before QTemporaryDir cleans up. A QVERIFY failing in here leaves only the lambda, but
        // still marks the test as failed.
        const auto removeAll = qScopeGuard([&] { QVERIFY(removeDeepTree(root + "/d")); });
        QVERIFY(makeNestedFolders(root, Levels, "d", "bottom.txt"));

        int entries = 0;
        int deepest = 0;
        QByteArray bottom;
        PeakMemory peak;
        QVERIFY(peak.start());
        {
            // At most 64 descriptors for 20000 levels: keeping one open for each folder on the way
            // down would soon fail. The block ends the limit before the results are judged.
            const DescriptorLimit limit(64);
            QVERIFY(limit.isValid());
            QVERIFY(Filesystem::explore(
                opened(dir.path()).get(),
                [&](const Filesystem::ExploredEntry& entry) {
                    ++entries;
                    deepest = qMax(deepest, entry.depth);
                    if (S_ISREG(entry.status.st_mode))
                        bottom = entry.relativePath();
                    return true;
                },
                Filesystem::Recursive));
        }
        QVERIFY2(peak.growth() < MemoryBound, qPrintable(QString::number(peak.growth())));
        // 20000 folders and the one file at the bottom. Entries at the top have depth 1, so the
        // file's depth is 20001 as well.
        QCOMPARE(entries, Levels + 1);
        QCOMPARE(deepest, Levels + 1);
        // QVERIFY and not QCOMPARE: the path is about 40000 characters long, far more than a
        // failure should print.
        QVERIFY(bottom == nestedPath(Levels, "d") + "/bottom.txt");
    }

    void exploreComesBackToEachLevel_data()
    {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QByteArray>("moved"); // a folder moved away once the walk is in it, with its own
        QTest::newRow("a few levels") << 3 << QByteArray();
        QTest::newRow("more levels than stay open") << 40 << QByteArray();
        // The move happens while level 30 is being walked. From then on ".." of that folder is the
        // root and no longer level 29, so a walk that climbs by ".." alone would go on in the
        // wrong place.
        QTest::newRow("the folder walked moved away") << 40 << nestedPath(30, "m");
        // Here level 30 moves along inside its parent, so the wrong turn would come one step
        // later, on leaving level 29.
        QTest::newRow("the folder above the one walked moved away") << 40 << nestedPath(29, "m");
    }

    // Each level holds "a", the folder "m" of the next level, and "z": the
    // walk comes back to each level after "m" and goes on there, once; a
    // folder moved away meanwhile is followed wherever it went, and the
    // walk comes back to the one above it.
    void exploreComesBackToEachLevel()
    {
        QFETCH(int, levels);
        QFETCH(QByteArray, moved);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // The order expected. For a single level below the top it would be "|a", "|m", "m|a",
        // "m|z", "|z": down through each "a" and "m", then back up through each "z".
        QByteArrayList order;
        for (int level = 0; level <= levels; ++level) {
            const QByteArray folder = nestedPath(level, "m");
            // At level 0 the folder is empty, so no second slash is added.
            QVERIFY(writeFileAt(root + '/' + folder + (level == 0 ? "" : "/") + "a", "a"));
            QVERIFY(writeFileAt(root + '/' + folder + (level == 0 ? "" : "/") + "z", "z"));
            order << folder + "|a";
            // The deepest level has no "m" to go into.
            if (level < levels)
                order << folder + "|m";
        }
        // The "z" of each level comes after everything below it.
        for (int level = levels; level >= 0; --level)
            order << nestedPath(level, "m") + "|z";

        QByteArrayList seen;
        const DescriptorLimit limit(64);
        QVERIFY(limit.isValid());
        QVERIFY(Filesystem::explore(
            opened(dir.path()).get(),
            [&](const Filesystem::ExploredEntry& entry) {
                seen << entry.relativeDirectory + '|' + entry.name;
                // Level 30 is surely being walked once its "a" is reported. The expected order is
                // the same with or without the move: entries keep the names by which they were
                // reached, and the new "moved" at the top is not reported.
                if (!moved.isEmpty() && entry.relativeDirectory == nestedPath(30, "m") && entry.name == "a")
                    ::rename((root + '/' + moved).constData(), (root + "/moved").constData());
                return true;
            },
            Filesystem::Recursive));
        QCOMPARE(seen, order);
    }

    void exploreEntersWhatTheRuleTakes()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("a/b/c/d/e.txt"), "e"));
        QVERIFY(writeFile(dir.filePath("a/f.txt"), "f"));
        QByteArrayList seen;
        QVERIFY(Filesystem::explore(
            opened(dir.path()).get(),
            [&](const Filesystem::ExploredEntry& entry) {
                seen << entry.relativePath() + ':' + QByteArray::number(entry.depth);
                return true;
            },
            Filesystem::Recursive, [](const Filesystem::ExploredEntry& folder) { return folder.depth < 3; }));
        // A folder the rule turns down is still reported, just not entered: "a/b/c" has depth 3,
        // which is not below 3, so "d" and "e.txt" are missing while the walk goes on with
        // "a/f.txt".
        QCOMPARE(seen, (QByteArrayList{"a:1", "a/b:2", "a/b/c:3", "a/f.txt:2"}));
    }
};

QTEST_GUILESS_MAIN(tst_Filesystem)
#include "tst_Filesystem.moc"
