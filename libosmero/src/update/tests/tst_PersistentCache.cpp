/*
 * Checks PersistentCache, which keeps a directory of files together with a text index of what it
 * holds. The index is a log: lines are appended for a version, an entry or a removal, and
 * loadFromFile() replays them from top to bottom. The tests either write through the class and
 * compare the bytes on disk, or put an index there by hand and read it. A second PersistentCache
 * on the same directory and number often plays the next run, as it knows only what reached the
 * disk.
 */
#include "update/CachedFileSignature.h"
#include "update/PersistentCache.h"

#include <LogCapture.h>
#include <TestFiles.h>

#include <QtTest>

using namespace bvo::osmero;
using Forget = AbstractContentCache::Forget;

namespace {

// The same digest in two forms: the index stores the 32 hex digits, while a FileSignature is built
// from the 16 raw bytes.
const QByteArray Hex = "00112233445566778899aabbccddeeff";
const QByteArray Digest = QByteArray::fromHex(Hex);

using Files = QMap<QString, QByteArray>; // path -> hex digest

// Turning the list into a map makes comparisons independent of order and gives readable hex
// digests when one fails.
Files asMap(const QList<FileSignature>& list)
{
    Files files;
    for (const FileSignature& s : list)
        files.insert(s.path(), s.md5().toHex());
    return files;
}

} // namespace

class tst_PersistentCache : public QObject
{
    Q_OBJECT

private slots:
    void createsDirectoryAndVersionLine();
    void pathsInTheIndex_data();
    void pathsInTheIndex();
    void readsIndex_data();
    void readsIndex();
    void lineCutShortIsClosedBeforeTheNext();
    void removeDeletesTheFile();
    void killedRunLeavesEveryLine();
    void unopenableIndex();
};

void tst_PersistentCache::createsDirectoryAndVersionLine()
{
    QTemporaryDir root;
    const QDir dir(root.filePath("123"));
    PersistentCache cache(dir, 123);
    // Constructing the cache touches nothing on disk; the directory appears with the first line
    // written. The number given to the constructor is part of the index's name.
    QVERIFY(!dir.exists());
    QVERIFY(cache.setExpiratyVersion(bvo::VersionNumber("2.1")));
    QCOMPARE(readFile(dir.filePath(".cache123")), QByteArray("/version:2.1\n"));
    QCOMPARE(cache.expiratyVersion(), bvo::VersionNumber("2.1"));
}

// A path the index can hold comes back as it was written; one it can not
// hold is refused, and the index keeps only its version line.
void tst_PersistentCache::pathsInTheIndex_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("kept");
    QTest::newRow("two blanks in a row") << "a  b.txt" << true;
    QTest::newRow("leading and trailing blanks") << " a/b " << true;
    QTest::newRow("tab") << "a\tb" << true;
    QTest::newRow("non-ASCII letters") << QStringLiteral("données/été/Привет.txt") << true;
    QTest::newRow("leading dash") << "-readme" << true;
    // Read back as an entry, not as a version, so the version checked at the end must still be
    // 1.0.
    QTest::newRow("looks like the version line") << "/version:9" << true;
    QTest::newRow("carriage return") << "a\rb" << true;
    // Written as it is, the removal of this path would come out as two lines, "-a" and
    // "b|<digest>": it would drop one file and register another. That is why remove() has to
    // refuse it as well as update().
    QTest::newRow("line feed") << "a\nb|" + QString::fromLatin1(Hex) << false;
    // An entry for this path would have two separators, and the reader skips such a line.
    QTest::newRow("separator") << "a|b" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_PersistentCache::pathsInTheIndex()
{
    QFETCH(QString, path);
    QFETCH(bool, kept);
    QTemporaryDir root;
    const QDir dir(root.filePath("7"));
    {
        // The inner block ends the life of this cache, so the index is closed before another
        // object reads it back.
        PersistentCache cache(dir, 7);
        QVERIFY(cache.setExpiratyVersion(bvo::VersionNumber("1.0")));
        const CachedFileSignature entry(FileSignature(path, Digest), &cache);
        QCOMPARE(cache.update(entry), kept);
        QCOMPARE(entry.isChecked(), kept);
        if (kept)
            QVERIFY(entry.isValid());
        else
            QVERIFY(!cache.remove(entry, Forget::DeletingTheFile));
    }
    // Neither the refused update nor the refused removal may have left even part of a line.
    if (!kept)
        QCOMPARE(readFile(dir.filePath(".cache7")), QByteArray("/version:1.0\n"));
    PersistentCache reread(dir, 7);
    const Files expected = kept ? Files{{path, Hex}} : Files();
    QCOMPARE(asMap(reread.loadFromFile()), expected);
    QCOMPARE(reread.expiratyVersion(), bvo::VersionNumber("1.0"));
}

void tst_PersistentCache::readsIndex_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("logged"); // level 4; empty: nothing

    // Replayed in order: a and b are added, then "-a" takes a out again, leaving b. In the next
    // row the removal comes first and finds nothing, so the entry after it stays.
    QTest::newRow("entries and a removal")
        << "/version:2.0\na|" + Hex + "\nb|" + Hex + "\n-a\n" << Files{{"b", Hex}} << "2.0" << "";
    QTest::newRow("entry after its removal stays")
        << "-a\na|" + Hex + "\n" << Files{{"a", Hex}} << "" << "";
    QTest::newRow("later entry replaces the earlier")
        << "a|" + Hex + "\na|ffffffffffffffffffffffffffffffff\n"
        << Files{{"a", "ffffffffffffffffffffffffffffffff"}} << "" << "";
    // A digest may be empty or complete; one in between, such as the four digits further down,
    // makes the line invalid.
    QTest::newRow("empty digest") << QByteArray("a|\n") << Files{{"a", ""}} << "" << "";
    QTest::newRow("upper-case digest") << "a|" + Hex.toUpper() + "\n" << Files{{"a", Hex}} << "" << "";
    QTest::newRow("no version line") << "a|" + Hex + "\n" << Files{{"a", Hex}} << "" << "";
    QTest::newRow("entry without path") << "|" + Hex + "\n" << Files() << "" << "line skipped";
    QTest::newRow("two separators") << "a|b|" + Hex + "\n" << Files() << "" << "line skipped";
    QTest::newRow("digest not hexadecimal")
        << QByteArray("a|zz112233445566778899aabbccddeeff\n") << Files() << "" << "line skipped";
    QTest::newRow("digest too short") << QByteArray("a|0011\n") << Files() << "" << "line skipped";
    QTest::newRow("bare dash") << QByteArray("-\n") << Files() << "" << "line skipped";
    QTest::newRow("empty line") << QByteArray("\n") << Files() << "" << "line skipped";
    // The missing line feed marks the last line as unfinished, and it is dropped with a message of
    // its own. The complete line before it still counts.
    QTest::newRow("last line cut short")
        << "b|" + Hex + "\na|0011" << Files{{"b", Hex}} << "" << "incomplete or oversized line skipped";
    // A line too long to accept must not end the reading: it is skipped up to its line feed, and b
    // after it is found.
    QTest::newRow("oversized line")
        << QByteArray(70000, 'x') + "|" + Hex + "\nb|" + Hex + "\n" << Files{{"b", Hex}} << ""
        << "incomplete or oversized line skipped";
}

void tst_PersistentCache::readsIndex()
{
    QFETCH(QByteArray, index);
    QFETCH(Files, files);
    QFETCH(QString, version);
    QFETCH(QString, logged);
    QTemporaryDir root;
    const QDir dir(root.filePath("9"));
    QVERIFY(writeFile(dir.filePath(".cache9"), index));
    PersistentCache cache(dir, 9);
    LogCapture log;
    QCOMPARE(asMap(cache.loadFromFile()), files);
    QCOMPARE(cache.expiratyVersion(), bvo::VersionNumber(version));
    // Rows without an expected message demand silence at this level, so a reader that warns about
    // valid lines fails too.
    if (logged.isEmpty())
        QVERIFY2(log.messages(4).isEmpty(), qPrintable(log.messages(4).join('\n')));
    else
        QVERIFY2(log.contains(logged, 4), qPrintable(log.messages().join('\n')));
}

void tst_PersistentCache::lineCutShortIsClosedBeforeTheNext()
{
    QTemporaryDir root;
    const QDir dir(root.filePath("9"));
    QVERIFY(writeFile(dir.filePath(".cache9"), "/version:1.0\na|0011"));
    PersistentCache cache(dir, 9);
    // The index ends in "a|0011" without a line feed. Appended directly, the new entry would give
    // "a|0011b|<digest>", a line with two separators, and b would be lost. Once the broken line is
    // closed, it is skipped alone for its short digest.
    QVERIFY(cache.update(CachedFileSignature(FileSignature("b", Digest), &cache)));
    PersistentCache reread(dir, 9);
    QCOMPARE(asMap(reread.loadFromFile()), (Files{{"b", Hex}}));
}

void tst_PersistentCache::removeDeletesTheFile()
{
    QTemporaryDir root;
    const QDir dir(root.filePath("9"));
    PersistentCache cache(dir, 9);
    QVERIFY(cache.setExpiratyVersion(bvo::VersionNumber("1.0")));
    QVERIFY(writeFile(dir.filePath("sub/a"), "x"));
    const CachedFileSignature entry(FileSignature("sub/a", Digest), &cache);
    QVERIFY(cache.update(entry));
    QVERIFY(cache.remove(entry, Forget::DeletingTheFile));
    QVERIFY(!QFile::exists(dir.filePath("sub/a")));

    // A file already gone (installed by a rename) is no error.
    LogCapture log;
    // The second removal still returns true and, as the index below shows, writes its line again.
    QVERIFY(cache.remove(entry, Forget::DeletingTheFile));
    QVERIFY(!log.contains(QStringLiteral("Cant remove")));

    // What can not be removed is logged; the removal is recorded all the same.
    QVERIFY(writeFile(dir.filePath("sub/a/kept"), "x"));
    // sub/a is a folder with a file in it by now, so it can not be deleted as a file. The return
    // value speaks for the index alone and stays true.
    QVERIFY(cache.remove(entry, Forget::DeletingTheFile));
    QVERIFY(log.contains(QStringLiteral("Cant remove"), 5));
    QVERIFY(QFile::exists(dir.filePath("sub/a/kept")));

    // A file that is the game's now is only forgotten, whatever stands at
    // its place.
    QVERIFY(cache.remove(entry, Forget::FileInTheGame));
    QVERIFY(QFile::exists(dir.filePath("sub/a/kept")));
    // One entry and four removal lines, one for each remove() call above, whether the file was
    // deleted, missing, stuck or left alone on purpose.
    QCOMPARE(readFile(dir.filePath(".cache9")), "/version:1.0\nsub/a|" + Hex + "\n-sub/a\n-sub/a\n-sub/a\n-sub/a\n");

    // The whole directory goes, including sub/a/kept, which was not registered with the cache.
    cache.clean();
    QVERIFY(!dir.exists());
}

// The index stays open between files; what a run killed at any moment
// leaves on disk, read while the cache is still open and never closed,
// holds every file registered and every removal made so far.
void tst_PersistentCache::killedRunLeavesEveryLine()
{
    QTemporaryDir root;
    const QDir dir(root.filePath("5"));
    PersistentCache cache(dir, 5);
    QVERIFY(cache.setExpiratyVersion(bvo::VersionNumber("3.0")));
    for (int i = 0; i < 300; ++i) {
        const CachedFileSignature entry(FileSignature(QStringLiteral("d/f%1").arg(i), Digest), &cache);
        QVERIFY(cache.update(entry));
        if (i % 3 == 0)
            QVERIFY(cache.remove(entry, Forget::DeletingTheFile));
        // Opened while `cache` still has the index open, so a line held back in a write buffer
        // would be missing from the count.
        PersistentCache afterKill(dir, 5);
        // After step i, i + 1 files are registered and i / 3 + 1 removed, which leaves i - i / 3.
        // At i = 4 there are five files, f0 and f3 are gone, and three remain: 4 - 1. After the
        // last step it is 299 - 99 = 200.
        QCOMPARE(afterKill.loadFromFile().size(), i - i / 3);
    }
    PersistentCache afterKill(dir, 5);
    QCOMPARE(afterKill.loadFromFile().size(), 200);
    QCOMPARE(afterKill.expiratyVersion(), bvo::VersionNumber("3.0"));
}

void tst_PersistentCache::unopenableIndex()
{
    QTemporaryDir root;
    // A file stands where the cache directory should be.
    QVERIFY(writeFile(root.filePath("9"), "in the way"));
    PersistentCache cache(QDir(root.filePath("9")), 9);
    LogCapture log;
    // Setting the version reports the failure to its caller, unlike update() below.
    QVERIFY(!cache.setExpiratyVersion(bvo::VersionNumber("1.0")));
    QVERIFY(log.contains(QStringLiteral("can not open "), 6));
    const CachedFileSignature entry(FileSignature("a", Digest), &cache);
    // Without an index the entry is still accepted and valid for this run. It is just not
    // recorded, so loading afterwards finds nothing.
    QVERIFY(cache.update(entry));
    QVERIFY(entry.isChecked() && entry.isValid());
    QVERIFY(cache.loadFromFile().isEmpty());
    // The file in the way is neither replaced nor written to.
    QCOMPARE(readFile(root.filePath("9")), QByteArray("in the way"));
}

QTEST_GUILESS_MAIN(tst_PersistentCache)
#include "tst_PersistentCache.moc"
