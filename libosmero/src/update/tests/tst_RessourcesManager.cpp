/*
 * Runs the cache manager on real files in temporary folders and checks what it finds, hands out,
 * refuses and deletes. Two kinds of cache take part: numbered folders below the root, whose index
 * file a later manager reads back, and lazy caches, which list files of a directory that the
 * manager must leave alone. Many tests first lay out what an earlier run left, through another
 * manager or writeCache(), and then call loadPersistentCaches(). Others count the log lines about
 * checksums to tell how often content was read, or count the two modified signals.
 */
#include "update/PersistentCache.h"
#include "update/RessourcesManager.h"

#include <HostilePaths.h>
#include <LogCapture.h>
#include <TestFiles.h>

#include <QCryptographicHash>
#include <QtConcurrent>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

using namespace bvo::osmero;

namespace {

// The raw sixteen bytes, as a signature takes them; indexLine() turns them into hex for the index.
QByteArray md5(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

FileSignature signature(const QString& path, const QByteArray& content)
{
    return FileSignature(path, md5(content));
}

// As a tree tells it: with the content's size.
FileSignatureSized sized(const QString& path, const QByteArray& content)
{
    return FileSignatureSized(path, md5(content), quint64(content.size()));
}

// A cache directory as an earlier run leaves it: files and the index.
void writeCache(const QDir& root, int id, const QByteArray& index, const QMap<QString, QByteArray>& files = {})
{
    const QString dir = root.filePath(QString::number(id));
    // A QVERIFY that fails in here leaves only this helper: the test is marked as failed, but goes
    // on running.
    QVERIFY(writeFile(dir + "/.cache" + QString::number(id), index));
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        QVERIFY(writeFile(dir + '/' + it.key(), it.value()));
}

// Another persistent cache id than `id`.
unsigned short otherId(unsigned short id)
{
    // The modulo comes before the addition, so the sum stays within 16 bits: 5 gives 6, 65534
    // gives 65535, and 65535 gives 1. The result is never 0 and never `id` itself.
    return static_cast<unsigned short>(id % 65535 + 1);
}

// One entry as it stands in the index: the path in UTF-8, a bar, the digest as 32 hex digits, and
// a newline.
QByteArray indexLine(const QString& path, const QByteArray& content)
{
    return path.toUtf8() + '|' + md5(content).toHex() + '\n';
}

} // namespace

// Each test makes its own temporary folder and its own managers, so no test depends on another
// having run before it.
class tst_RessourcesManager : public QObject
{
    Q_OBJECT

private slots:
    void indexReadBackByANewManager();
    void createCacheDrawsFreshIds();
    void loadSkipsWhatIsNoCache();
    void leftoversOfCutRunsGo_data();
    void leftoversOfCutRunsGo();
    void newerBadEntryFallsBackToOlderGood();
    void lazyMissingFileSettlesThePath();
    void scannedFileIsCheckedWhereItIsRead_data();
    void scannedFileIsCheckedWhereItIsRead();
    void fileOfAnotherSizeIsNeverRead_data();
    void fileOfAnotherSizeIsNeverRead();
    void updateReplacesOrAdds();
    void removeSignature();
    void removeOneEntry();
    void modifiedFromAWorkerArrivesLater();
    void modifiedFromAWorkerIsGathered();
    void cleanUpToVersion_data();
    void cleanUpToVersion();
    void cleanLeavesLazyDirectories();
    void pathsLeavingTheCacheAreRefused_data();
    void pathsLeavingTheCacheAreRefused();
    void indexNamingAPathOutsideIsNeverFollowed_data();
    void indexNamingAPathOutsideIsNeverFollowed();
};

void tst_RessourcesManager::indexReadBackByANewManager()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    // Two blanks in a row and a letter outside ASCII: the path has to come back from the index
    // unchanged.
    const QString twoBlanks = QStringLiteral("données/a  b.txt");
    unsigned short id = 0;
    {
        // This manager ends with the block, so whatever the next one knows has come from the disk.
        RessourcesManager manager(root);
        id = manager.createCache(bvo::VersionNumber("1.5"));
        QVERIFY(id != 0);
        QVERIFY(writeFile(manager.filePath(id, twoBlanks), "one"));
        QVERIFY(writeFile(manager.filePath(id, "two"), "two"));
        QVERIFY(manager.update(signature(twoBlanks, "one"), id));
        QVERIFY(manager.update(signature("two", "two"), id));
        // Takes back the entry and deletes the file, so the next manager must find one entry and
        // not two.
        manager.remove(signature("two", "two"));
        QVERIFY(!QFile::exists(manager.filePath(id, "two")));
    }
    RessourcesManager manager(root);
    QVERIFY(manager.loadPersistentCaches());
    const QMultiHash<FileSignature, unsigned short> files = manager.persistentCachedFiles();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.begin().key(), signature(twoBlanks, "one"));
    QCOMPARE(files.begin().value(), id);
    QVERIFY(manager.exists(signature(twoBlanks, "one")));
    QCOMPARE(manager.absolutePath(signature(twoBlanks, "one")), root.absoluteFilePath(QString::number(id)) + '/' + twoBlanks);

    // The expiry came back: 1.4 keeps the cache, 1.5 throws it away.
    manager.clean(bvo::VersionNumber("1.4"));
    QVERIFY(root.exists(QString::number(id)));
    // clean() forgets the caches it keeps as well as those it removes, as cleanUpToVersion()
    // shows. The second cleaning therefore needs a new manager that loads the cache and its expiry
    // again.
    RessourcesManager last(root);
    QVERIFY(last.loadPersistentCaches());
    last.clean(bvo::VersionNumber("1.5"));
    QVERIFY(!root.exists(QString::number(id)));
}

void tst_RessourcesManager::createCacheDrawsFreshIds()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    RessourcesManager manager(root);
    QSet<unsigned short> ids;
    // A lazy cache takes its id from the same numbers, so that id must not turn up among the fifty
    // below.
    ids.insert(manager.createLazyCache(root, {}));
    for (int i = 0; i < 50; ++i) {
        const unsigned short id = manager.createCache(bvo::VersionNumber("3.0"));
        QVERIFY(id != 0);
        QVERIFY2(!ids.contains(id), "an id was handed out twice");
        ids.insert(id);
        const QString dir = root.absoluteFilePath(QString::number(id));
        QCOMPARE(manager.location(id).absolutePath(), dir);
        // The index is there as soon as the cache is made, with the expiry as its only line.
        QCOMPARE(readFile(dir + "/.cache" + QString::number(id)), QByteArray("/version:3.0\n"));
    }
    // For an id it does not know, location() gives a default QDir, whose path is ".".
    QCOMPARE(manager.location(60000 + 1).path(), QDir().path());
}

void tst_RessourcesManager::loadSkipsWhatIsNoCache()
{
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QDir root(tmp.filePath("cache"));
    // The root folder does not exist yet: there is nothing to load, which is reported as false.
    QVERIFY(!RessourcesManager(root).loadPersistentCaches());
    writeCache(root, 5, indexLine("a", "a"), {{"a", "a"}});
    // Not caches: a name that is no number, a number in another form, a
    // number beyond 16 bits, a directory without its index, and a link.
    QVERIFY(writeFile(root.filePath("abc/.cacheabc"), indexLine("b", "b")));
    // The index is laid out under both names, after the folder's text here and after the number 7
    // below. The folder must be passed over for its own name, not for want of an index.
    QVERIFY(writeFile(root.filePath("007/.cache007"), indexLine("c", "c")));
    QVERIFY(writeFile(root.filePath("007/.cache7"), indexLine("c", "c")));
    // Cut down to 16 bits, 65537 would become 1. That is why the test looks for a .cache1 in this
    // folder afterwards, and why the folder must survive clean().
    QVERIFY(writeFile(root.filePath("65537/.cache65537"), indexLine("d", "d")));
    QVERIFY(QDir().mkpath(root.filePath("6")));
    // Cache 8 is whole and its file matches the index. It must be passed over because the entry
    // below the root is only a link to it.
    writeCache(QDir(elsewhere.path()), 8, indexLine("e", "e"), {{"e", "e"}});
    QVERIFY(QFile::link(elsewhere.filePath("8"), root.filePath("8")));

    RessourcesManager manager(root);
    LogCapture log;
    QVERIFY(manager.loadPersistentCaches());
    const QMultiHash<FileSignature, unsigned short> files = manager.persistentCachedFiles();
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.value(signature("a", "a")), (unsigned short)5);
    QVERIFY(log.contains(QStringLiteral("Loading cache from"), 2));
    QVERIFY(!QFile::exists(root.filePath("65537/.cache1")));
    QVERIFY(!QFile::exists(root.filePath("6/.cache6")));

    // A cache folder without its index holds nothing to find: it went.
    QVERIFY(!root.exists("6"));
    // Without a version, clean() removes the loaded cache. The folders that were never taken for
    // caches stay, and so does the file behind the link.
    manager.clean();
    QVERIFY(!root.exists("5"));
    for (const char* kept : {"abc", "007", "65537"})
        QVERIFY2(root.exists(kept), kept);
    QVERIFY(QFile::exists(elsewhere.filePath("8/e")));
}

void tst_RessourcesManager::leftoversOfCutRunsGo_data()
{
    QTest::addColumn<QByteArray>("index"); // of cache 5, "-" for none
    QTest::addColumn<QMap<QString, QByteArray>>("files");
    QTest::addColumn<QStringList>("left"); // below cache 5 after the load
    QTest::addColumn<QStringList>("registered");
    const QByteArray version = "/version:2\n";
    QTest::newRow("a file cut short beside a whole one")
        << version + indexLine("data/a.bin", "whole")
        << QMap<QString, QByteArray>{{"data/a.bin", "whole"}, {"data/big.bin", "cut sh"}}
        << QStringList{".cache5", "data/a.bin"} << QStringList{"data/a.bin"};
    QTest::newRow("a rebuild's file in a folder of its own")
        << version + indexLine("a", "a") << QMap<QString, QByteArray>{{"a", "a"}, {"maps/deep/m.map.tmp", "half"}}
        << QStringList{".cache5", "a"} << QStringList{"a"};
    // The index grows line by line, and "-a" takes back the entry of a that stands before it. The
    // file is still there, as when a run ends between writing that line and deleting the file, so
    // it counts as a leftover.
    QTest::newRow("a file whose removal was written")
        << version + indexLine("a", "a") + "-a\n" + indexLine("b", "b")
        << QMap<QString, QByteArray>{{"a", "a"}, {"b", "b"}} << QStringList{".cache5", "b"} << QStringList{"b"};
    // An expiry is no entry. With nothing listed, the index goes too and the folder with it, hence
    // the empty `left`.
    QTest::newRow("a cache that lists nothing goes whole")
        << version << QMap<QString, QByteArray>{{"data/big.bin", "cut sh"}} << QStringList() << QStringList();
    QTest::newRow("a cache folder without its index goes whole")
        << QByteArray("-") << QMap<QString, QByteArray>{{"data/big.bin", "cut sh"}} << QStringList()
        << QStringList();
}

// What a run cut short was writing lies in its cache folder, listed by no
// index: the next run removes it as it loads the caches, and keeps what
// is listed.
void tst_RessourcesManager::leftoversOfCutRunsGo()
{
    QFETCH(QByteArray, index);
    using Files = QMap<QString, QByteArray>;
    // The type goes by an alias, since the comma in QMap<QString, QByteArray> would split the
    // argument of the macro.
    QFETCH(Files, files);
    QFETCH(QStringList, left);
    QFETCH(QStringList, registered);
    QTemporaryDir tmp;
    const QDir root(tmp.filePath("cache"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeFile(root.filePath("5/" + it.key()), it.value()));
    if (index != "-")
        QVERIFY(writeFile(root.filePath("5/.cache5"), index));
    // Beside it: what is no cache, a folder whose number a lazy cache of the
    // run has, and a link out of a cache.
    QVERIFY(writeFile(root.filePath("notes/x"), "x"));
    // This index lists nothing, so as a cache of an earlier run the folder would go whole, like
    // the row above that has only a version. y stays because the number belongs to a lazy cache.
    QVERIFY(writeFile(root.filePath("1/.cache1"), "/version:2\n") && writeFile(root.filePath("1/y"), "y"));
    QVERIFY(writeFile(tmp.filePath("outside/z"), "z"));
    QVERIFY(QDir().mkpath(root.filePath("5/data")));
    // The link lies inside the folder that is tidied. A walk that followed it would come to z,
    // which no index lists, and delete it.
    QVERIFY(QFile::link(tmp.filePath("outside"), root.filePath("5/data/link")));

    RessourcesManager manager(root);
    // Both lazy caches have to be made before the load, and the second has to get id 1, or the
    // folder 1 would clash with nothing.
    manager.createLazyCache(QDir(tmp.filePath("project")), {});
    QCOMPARE(manager.createLazyCache(QDir(tmp.filePath("other")), {}), (unsigned short)1);
    QVERIFY(manager.loadPersistentCaches());
    QStringList found;
    for (const QByteArray& entry : entriesByBytes(QFile::encodeName(root.filePath("5"))).keys())
        found << QFile::decodeName(entry);
    QCOMPARE(found, left);
    QCOMPARE(root.exists("5"), !left.isEmpty());
    QStringList paths;
    for (const FileSignature& signature : manager.persistentCachedFiles().keys())
        paths << signature.path();
    // The keys of a hash come in no set order. Comparing them as a list works because each row
    // registers at most one path; a row with more would need sorting first.
    QCOMPARE(paths, registered);
    QCOMPARE(readFile(root.filePath("notes/x")), QByteArray("x"));
    QCOMPARE(readFile(root.filePath("1/y")), QByteArray("y"));
    QCOMPARE(readFile(tmp.filePath("outside/z")), QByteArray("z"));
}

void tst_RessourcesManager::newerBadEntryFallsBackToOlderGood()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    // Cache 1 loads first (older), cache 2 after it (newer, damaged file).
    writeCache(root, 1, indexLine("a", "good"), {{"a", "good"}});
    // Both indexes list the same signature, and the index tells no size, so only reading the file
    // shows that cache 2 does not hold what it claims.
    writeCache(root, 2, indexLine("a", "good"), {{"a", "damaged"}});
    RessourcesManager manager(root);
    QVERIFY(manager.loadPersistentCaches());
    LogCapture log;
    QCOMPARE(manager.absolutePath(signature("a", "good")), root.absoluteFilePath("1/a"));
    // One read to turn down the file of cache 2, one to accept that of cache 1.
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), 2);
    // Both answers are kept: nothing is read again.
    QVERIFY(manager.file(signature("a", "good")));
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), 2);
}

void tst_RessourcesManager::lazyMissingFileSettlesThePath()
{
    QTemporaryDir tmp;
    const QDir project(tmp.filePath("project"));
    QVERIFY(writeFile(project.filePath("a"), "installed"));
    RessourcesManager manager(QDir(tmp.filePath("cache")));
    // The installed content and the target content of one path, of one size.
    manager.createLazyCache(project, {sized("a", "installed"), sized("a", "targeted!")});
    // Both contents are nine bytes long, so the size rules out neither entry and the first
    // question has to read the file.
    LogCapture log;
    QVERIFY(!manager.exists(signature("a", "targeted!")));
    // That one check settled the installed entry too.
    QVERIFY(manager.exists(signature("a", "installed")));
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), 1);

    // A file missing: every entry of the path in that cache is refused.
    RessourcesManager other(QDir(tmp.filePath("cache")));
    other.createLazyCache(project, {sized("b", "1"), sized("b", "2")});
    QVERIFY(!other.exists(signature("b", "1")));
    // Even the right content comes too late now: the path was settled while the file was missing,
    // and this manager does not look again.
    QVERIFY(writeFile(project.filePath("b"), "2"));
    QVERIFY(!other.exists(signature("b", "2")));
}

void tst_RessourcesManager::scannedFileIsCheckedWhereItIsRead_data()
{
    QTest::addColumn<QByteArray>("onDisk"); // "-": removed, "|": a FIFO
    QTest::addColumn<bool>("handedOut");
    QTest::addColumn<bool>("prefetched");
    QTest::addColumn<bool>("read"); // its content, to tell
    for (const bool prefetched : {false, true}) {
        const char* how = prefetched ? ", checked ahead" : "";
        QTest::addRow("unchanged%s", how) << QByteArray("installed") << true << prefetched << true;
        // "installeD" has nine bytes like "installed", so only the digest gives the change away.
        QTest::addRow("changed bytes, same size%s", how) << QByteArray("installeD") << false << prefetched << true;
        // Its size tells already.
        QTest::addRow("truncated%s", how) << QByteArray("inst") << false << prefetched << false;
        QTest::addRow("removed%s", how) << QByteArray("-") << false << prefetched << false;
        QTest::addRow("a FIFO%s", how) << QByteArray("|") << false << prefetched << false;
    }
}

// The scan vouched for the installed file, which then changed: planning
// counts on it without reading it; the read that hands it out, or a check
// ahead of that read, checks it once and refuses it for good.
void tst_RessourcesManager::scannedFileIsCheckedWhereItIsRead()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, handedOut);
    QFETCH(bool, prefetched);
    QFETCH(bool, read);
    QTemporaryDir tmp;
    const QDir project(tmp.filePath("project"));
    QVERIFY(writeFile(project.filePath("a"), "installed"));
    RessourcesManager manager(QDir(tmp.filePath("cache")));
    const FileSignatureSized installed = sized("a", "installed");
    const FileSignatureSized target = sized("a", "target");
    // The third argument is what a scan has found on the disk. The entry of `target` has the same
    // path and another digest, so it is ruled out from the start. The file is changed only after
    // this call, so that the scan's word is out of date.
    manager.createLazyCache(project, {installed, target}, {installed});
    if (onDisk == "-" || onDisk == "|")
        QVERIFY(QFile::remove(project.filePath("a")));
    else
        QVERIFY(writeFile(project.filePath("a"), onDisk));
    // A plain open of a FIFO for reading waits for a writer, and here none ever comes: a manager
    // that tried it would hang the test.
    if (onDisk == "|")
        QCOMPARE(::mkfifo(QFile::encodeName(project.filePath("a")).constData(), 0644), 0);

    // The capture starts before the first question, so the count of 0 below covers all the
    // planning calls: each of them has to be answered from the scan.
    LogCapture log;
    QVERIFY(manager.expects(installed));
    QVERIFY2(!manager.exists(target), "the scan says another digest lies there");
    QVERIFY(!manager.expects(target));
    QVERIFY(!manager.refused(installed));
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), 0);

    // The check made ahead must change nothing but the moment of the read: the answers and the
    // number of reads below are the same with it and without it.
    if (prefetched)
        manager.verify(installed);
    // The first call that hands the file out. The check happens here unless verify() has made it,
    // and the calls after it reuse the answer, so one read at most serves them all.
    QCOMPARE(!manager.absolutePath(installed).isEmpty(), handedOut);
    QCOMPARE(manager.refused(installed), !handedOut);
    QCOMPARE(manager.expects(installed), handedOut);
    QCOMPARE(manager.exists(installed), handedOut);
    QVERIFY(manager.file(installed).isNull() != handedOut);
    QVERIFY(!manager.exists(target));
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), read ? 1 : 0);
    // Never waited on: refused by name, the run's to report.
    QCOMPARE(manager.refusal(), manager.refusal("a"));
    // Only what is no regular file leaves a reason under its path. Changed, shortened or removed
    // content is refused too, but without a text.
    if (onDisk == "|")
        QCOMPARE(manager.refusal("a"), project.filePath("a") + ": is a FIFO, not a regular file");
    else
        QVERIFY(manager.refusal().isEmpty());
}

void tst_RessourcesManager::fileOfAnotherSizeIsNeverRead_data()
{
    QTest::addColumn<QByteArray>("onDisk"); // "TiB": a sparse file of 1 TiB
    QTest::addColumn<bool>("installedThere");
    QTest::addColumn<bool>("targetThere");
    QTest::addColumn<int>("reads");
    for (const bool ahead : {false, true}) {
        const char* how = ahead ? ", checked ahead" : "";
        // "installed" has 9 bytes and "the target's" has 12, so the size alone tells which of the
        // two entries a file can belong to, and at most one of them is worth a read.
        QTest::addRow("the installed content%s", how) << QByteArray("installed") << true << false << 1;
        // Ruled out by its size, the installed entry leaves the target's
        // to a read of its own.
        QTest::addRow("the target's content%s", how) << QByteArray("the target's") << false << true << 1;
        // Hashing it would take some forty minutes: the run would time out.
        QTest::addRow("a sparse TiB%s", how) << QByteArray("TiB") << false << false << 0;
    }
}

// A directory (the game, or one of the caches the environment adds) holds
// a path of the installed version and of the target, each of the size its
// tree tells: the installed entry looked at first, a file of either size is
// read once, and a file of neither size is never read.
void tst_RessourcesManager::fileOfAnotherSizeIsNeverRead()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, installedThere);
    QFETCH(bool, targetThere);
    QFETCH(int, reads);
    // The end of the row's name is what switches the check ahead on, as no column holds it. A row
    // renamed without "ahead" at its end would silently run the plain case.
    const bool ahead = QByteArray(QTest::currentDataTag()).endsWith("ahead");
    QTemporaryDir tmp;
    const QDir directory(tmp.filePath("directory"));
    const QString file = directory.filePath("a");
    QVERIFY(writeFile(file, onDisk == "TiB" ? QByteArray() : onDisk));
    // Growing the empty file to 2^40 bytes sets its size without writing data, so on a file system
    // with sparse files it takes up next to no space.
    if (onDisk == "TiB")
        QCOMPARE(::truncate(QFile::encodeName(file).constData(), qint64(1) << 40), 0);
    RessourcesManager manager(QDir(tmp.filePath("cache")));
    const FileSignatureSized installed = sized("a", "installed");
    const FileSignatureSized target = sized("a", "the target's");
    // No scan is handed over here, so nothing vouches for either entry and both have to be judged
    // by the file itself.
    manager.createLazyCache(directory, {installed, target});

    LogCapture log;
    if (ahead)
        manager.verify(installed);
    QCOMPARE(manager.exists(installed), installedThere);
    QCOMPARE(manager.exists(target), targetThere);
    QCOMPARE(manager.refused(installed), !installedThere);
    QCOMPARE(manager.refused(target), !targetThere);
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), reads);
    // Another size is no refusal: the file is simply not the entry's.
    QVERIFY(manager.refusal().isEmpty());
}

void tst_RessourcesManager::updateReplacesOrAdds()
{
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    RessourcesManager manager(root);
    const unsigned short id = manager.createCache(bvo::VersionNumber("1.0"));
    // qOverload picks between two signals of one name: this one carries the signature that
    // changed, the other tells only that something did. From the manager's own thread both arrive
    // at once.
    QSignalSpy modified(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));
    QSignalSpy any(&manager, qOverload<>(&RessourcesManager::modified));

    // No file is written for these entries. What update() is told counts as present, so exists()
    // below says yes without one.
    QVERIFY(manager.update(signature("a", "v1"), id));
    QVERIFY(manager.update(signature("a", "v2"), id));
    QCOMPARE(modified.count(), 2);
    QCOMPARE(modified.at(1).at(0).value<FileSignature>(), signature("a", "v2"));
    QCOMPARE(any.count(), 2);
    // The digest of the one entry was replaced.
    QCOMPARE(manager.persistentCachedFiles().size(), 1);
    QVERIFY(manager.exists(signature("a", "v2")));
    QVERIFY(!manager.exists(signature("a", "v1")));
    // The same digest again: a second entry.
    QVERIFY(manager.update(signature("a", "v2"), id));
    QCOMPARE(manager.persistentCachedFiles().size(), 2);

    // No cache has this id: the update is turned down and no signal is sent. The count stays at
    // three, one for each update that was accepted.
    QVERIFY(!manager.update(signature("a", "v3"), otherId(id)));
    QCOMPARE(modified.count(), 3);
}

void tst_RessourcesManager::removeSignature()
{
    QTemporaryDir tmp;
    const QDir project(tmp.filePath("project"));
    QVERIFY(writeFile(project.filePath("a"), "x"));
    RessourcesManager manager(QDir(tmp.filePath("cache")));
    manager.createLazyCache(project, {sized("a", "x")});
    const unsigned short id = manager.createCache(bvo::VersionNumber("1.0"));
    // The same signature now lies in a lazy cache and in one of the manager's own, and a single
    // remove() has to deal with both.
    QVERIFY(writeFile(manager.filePath(id, "a"), "x"));
    QVERIFY(manager.update(signature("a", "x"), id));
    QSignalSpy modified(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));

    manager.remove(signature("a", "x"));
    // One signal for the signature, not one for each cache that held it.
    QCOMPARE(modified.count(), 1);
    QVERIFY(!manager.exists(signature("a", "x")));
    QVERIFY2(QFile::exists(project.filePath("a")), "a lazy cache never deletes");
    QVERIFY(!QFile::exists(manager.filePath(id, "a")));
    // With the entries gone there is nothing to change, so no further signal comes.
    manager.remove(signature("a", "x"));
    QCOMPARE(modified.count(), 1);
}

void tst_RessourcesManager::removeOneEntry()
{
    QTemporaryDir tmp;
    RessourcesManager manager(QDir(tmp.path()));
    const unsigned short id = manager.createCache(bvo::VersionNumber("1.0"));
    QVERIFY(manager.update(signature("a", "x"), id));
    QVERIFY(manager.update(signature("b", "y"), id));
    QSignalSpy modified(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));
    QSignalSpy any(&manager, qOverload<>(&RessourcesManager::modified));

    // The third argument decides about the signals: true holds back both of them, false sends
    // both. The entry is removed either way.
    QVERIFY(manager.remove("a", id, true));
    QCOMPARE(modified.count(), 0);
    QCOMPARE(any.count(), 0);
    QVERIFY(manager.remove("b", id, false));
    QCOMPARE(modified.count(), 1);
    QCOMPARE(modified.at(0).at(0).value<FileSignature>(), signature("b", "y"));
    QCOMPARE(any.count(), 1);
    QVERIFY(manager.persistentCachedFiles().isEmpty());
    // Nothing to remove gives false: the entry of b has just gone, and in the next line the id
    // belongs to no cache.
    QVERIFY(!manager.remove("b", id, false));
    QVERIFY(!manager.remove("a", otherId(id), false));
}

void tst_RessourcesManager::modifiedFromAWorkerArrivesLater()
{
    QTemporaryDir tmp;
    RessourcesManager manager(QDir(tmp.path()));
    const unsigned short id = manager.createCache(bvo::VersionNumber("1.0"));
    QSignalSpy any(&manager, qOverload<>(&RessourcesManager::modified));
    // result() waits for the worker without running this thread's events, so what the worker
    // queued for the signal is still waiting when the count is compared with 0.
    QVERIFY(QtConcurrent::run([&] { return manager.update(signature("a", "x"), id); }).result());
    QCOMPARE(any.count(), 0);
    // QTRY_COMPARE runs the event loop until the count fits or its time is up, and that is what
    // delivers the signal.
    QTRY_COMPARE(any.count(), 1);
}

// A worker's many changes while the manager's thread is busy wait there as
// one wake-up, not one queued event each; a change after it gets its own.
void tst_RessourcesManager::modifiedFromAWorkerIsGathered()
{
    QTemporaryDir tmp;
    RessourcesManager manager(QDir(tmp.path()));
    const unsigned short id = manager.createCache(bvo::VersionNumber("1.0"));
    QSignalSpy changes(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));
    QSignalSpy any(&manager, qOverload<>(&RessourcesManager::modified));
    // A thread of its own: a pool task waited for may run on this thread.
    const auto onWorker = [](const std::function<void()>& work) {
        std::thread worker(work);
        worker.join();
    };
    // Carried out of the lambda, because a failed QVERIFY in there would leave the lambda and not
    // the test. In the loop, update() stands before `&& ok` so that it is called even after an
    // earlier one has failed.
    bool ok = true;
    onWorker([&] {
        for (int i = 0; i < 200; ++i)
            ok = manager.update(signature(QStringLiteral("f%1").arg(i), "x"), id) && ok;
    });
    QVERIFY(ok);
    // The signal with the signature is not gathered: there is one for each change, sent while the
    // worker runs. After the join all 200 are counted, before this thread has handled an event.
    QCOMPARE(changes.count(), 200);
    QTRY_COMPARE(any.count(), 1);
    // Another round of events, so that a second wake-up still in the queue would be counted.
    QCoreApplication::processEvents();
    QCOMPARE(any.count(), 1);

    onWorker([&] { ok = manager.update(signature("late", "x"), id); });
    QVERIFY(ok);
    QTRY_COMPARE(any.count(), 2);
}

void tst_RessourcesManager::cleanUpToVersion_data()
{
    QTest::addColumn<QByteArray>("versionLine");
    QTest::addColumn<bool>("removed");
    QTest::newRow("expires before") << QByteArray("/version:0.9\n") << true;
    // The limit is included: a cache that expires at 1.0 goes when cleaning up to 1.0.
    QTest::newRow("expires at the version") << QByteArray("/version:1.0\n") << true;
    // A cache that names no expiry does not outlive the cleaning either.
    QTest::newRow("no expiry") << QByteArray() << true;
    QTest::newRow("expires later") << QByteArray("/version:2.0\n") << false;
}

void tst_RessourcesManager::cleanUpToVersion()
{
    QFETCH(QByteArray, versionLine);
    QFETCH(bool, removed);
    QTemporaryDir tmp;
    const QDir root(tmp.path());
    writeCache(root, 3, versionLine + indexLine("a", "x"), {{"a", "x"}});
    RessourcesManager manager(root);
    QVERIFY(manager.loadPersistentCaches());
    QSignalSpy modified(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));
    manager.clean(bvo::VersionNumber("1.0"));
    QCOMPARE(!root.exists("3"), removed);
    // Emptied, the root goes too; holding a kept cache, it stays.
    QCOMPARE(root.exists(), !removed);
    QCOMPARE(modified.count(), removed ? 1 : 0);
    // Keeping a cache means leaving its index as it was, byte for byte, with the expiry that the
    // next run needs.
    if (!removed)
        QCOMPARE(readFile(root.filePath("3/.cache3")), versionLine + indexLine("a", "x"));
    // Kept or removed, the cache is unknown to this manager from now on; what stayed on the disk
    // comes back only by loading it again.
    QCOMPARE(manager.location(3).path(), QDir().path());
    QVERIFY(!manager.exists(signature("a", "x")));
}

void tst_RessourcesManager::cleanLeavesLazyDirectories()
{
    QTemporaryDir tmp;
    const QDir root(tmp.filePath("cache"));
    const QDir project(tmp.filePath("project"));
    QVERIFY(writeFile(project.filePath("a"), "x"));
    // An expiry of 9.0 would keep this cache through a cleaning up to any earlier version. The
    // clean() below is given no version and removes it all the same.
    writeCache(root, 4, "/version:9.0\n" + indexLine("a", "x"), {{"a", "x"}});
    RessourcesManager manager(root);
    const unsigned short lazy = manager.createLazyCache(project, {sized("a", "x")});
    QVERIFY(manager.loadPersistentCaches());
    const unsigned short made = manager.createCache(bvo::VersionNumber("9.0"));
    // With an id used twice, the checks below would look at one folder for two caches.
    QVERIFY(made != 4 && made != lazy);
    QSignalSpy modified(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));
    manager.clean();
    // Cleaning up to a version tells of the file it removed, as cleanUpToVersion() shows. Here no
    // signal comes, though cache 4 held an entry.
    QCOMPARE(modified.count(), 0);
    QVERIFY(!root.exists("4"));
    QVERIFY(!root.exists(QString::number(made)));
    QVERIFY2(!root.exists(), "no empty cache folder is left behind");
    QVERIFY(QFile::exists(project.filePath("a")));
    QVERIFY(manager.persistentCachedFiles().isEmpty());
}

void tst_RessourcesManager::pathsLeavingTheCacheAreRefused_data()
{
    QTest::addColumn<QString>("path");
    // tst_PlannedPathCheck leaves out the paths that ProjectNode finds confined. Here the whole
    // list applies: a cache accepts none of them.
    for (const HostilePath& row : hostilePaths())
        QTest::newRow(row.what) << row.path;
}

void tst_RessourcesManager::pathsLeavingTheCacheAreRefused()
{
    QFETCH(QString, path);
    QTemporaryDir tmp;
    const QDir root(tmp.filePath("cache"));
    RessourcesManager manager(root);
    const unsigned short id = manager.createCache(bvo::VersionNumber("1.0"));
    const QString index = manager.filePath(id, PersistentCache::indexFileName(id));
    // Read once the cache is made, so it holds the line with the version. The comparison at the
    // end shows that an update() that was turned down has not written to the index.
    const QByteArray before = readFile(index);
    QSignalSpy modified(&manager, qOverload<const FileSignature&>(&RessourcesManager::modified));
    QVERIFY(manager.filePath(id, path).isEmpty());
    QVERIFY(!manager.update(signature(path, "x"), id));
    QVERIFY(!manager.exists(signature(path, "x")));
    QCOMPARE(modified.count(), 0);
    QCOMPARE(readFile(index), before);
}

void tst_RessourcesManager::indexNamingAPathOutsideIsNeverFollowed_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "../victim";
    QTest::newRow("parent inside") << "sub/../../victim";
    // The test puts the full path of the file in its place, which is known only once the temporary
    // folder exists.
    QTest::newRow("absolute") << "/victim";
}

void tst_RessourcesManager::indexNamingAPathOutsideIsNeverFollowed()
{
    QFETCH(QString, path);
    QTemporaryDir tmp;
    const QDir root(tmp.filePath("cache"));
    const QString victim = tmp.filePath("victim");
    QVERIFY(writeFile(victim, "x"));
    // An index naming a file outside its cache, as a damaged index or a
    // hostile pack header could have made it.
    const QString stored = path == "/victim" ? victim : path;
    // The digest listed is the one of the victim's content. For the absolute path a checksum would
    // therefore match, and the path itself has to be the ground for refusing the entry.
    writeCache(root, 2, indexLine(stored, "x"));
    RessourcesManager manager(root);
    // An entry with such a path does not make the load fail; it is the lookups below that must
    // find nothing.
    QVERIFY(manager.loadPersistentCaches());
    QVERIFY(!manager.exists(signature(stored, "x")));
    QVERIFY(manager.absolutePath(signature(stored, "x")).isNull());
    QVERIFY(!manager.file(signature(stored, "x")));
    // remove() and clean() are the calls that delete files, so both are tried before the victim is
    // read again.
    manager.remove(signature(stored, "x"));
    manager.clean();
    QCOMPARE(readFile(victim), QByteArray("x"));
}

QTEST_GUILESS_MAIN(tst_RessourcesManager)
#include "tst_RessourcesManager.moc"
