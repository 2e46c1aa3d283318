#include "update/CachedFileSignature.h"
#include "update/FileCheck.h"
#include "update/LazyContentCache.h"

#include <HostilePaths.h>
#include <LogCapture.h>
#include <TestFiles.h>

#include <QCryptographicHash>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace bvo::osmero;
using Forget = AbstractContentCache::Forget;

namespace {

QByteArray md5(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

} // namespace

class tst_LazyContentCache : public QObject
{
    Q_OBJECT

private slots:
    void checksOnceAndNeverRereads();
    void editedOrMissingFile_data();
    void editedOrMissingFile();
    void sizeDecidesBeforeContent_data();
    void sizeDecidesBeforeContent();
    void onlyARegularFileInsideIsRead_data();
    void onlyARegularFileInsideIsRead();
    void neverDeletes();
    void joinsStayInside_data();
    void joinsStayInside();
};

void tst_LazyContentCache::checksOnceAndNeverRereads()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data/a.bin"), "original"));
    LazyContentCache cache(QDir(dir.path()), 0);
    const CachedFileSignature entry(FileSignature("data/a.bin", md5("original")), &cache);
    LogCapture log;
    FileCheck found;
    QVERIFY(cache.contains(entry, &found));
    QCOMPARE(found.digest(), md5("original"));
    QVERIFY(entry.isChecked() && entry.isValid());
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), 1);

    // Edited later in the run: the first answer stands, nothing is read.
    QVERIFY(writeFile(dir.filePath("data/a.bin"), "edited"));
    FileCheck again;
    QVERIFY(cache.contains(entry, &again));
    QVERIFY(again.digest().isEmpty());
    QCOMPARE(again.size(), qint64(-1));
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), 1);
}

void tst_LazyContentCache::editedOrMissingFile_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("edited") << QByteArray("edited");
    QTest::newRow("missing") << QByteArray();
}

void tst_LazyContentCache::editedOrMissingFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    if (!content.isNull())
        QVERIFY(writeFile(dir.filePath("a"), content));
    LazyContentCache cache(QDir(dir.path()), 0);
    const CachedFileSignature entry(FileSignature("a", md5("original")), &cache);
    FileCheck found;
    QVERIFY(!cache.contains(entry, &found));
    QVERIFY(entry.isChecked());
    QVERIFY(!entry.isValid());
    QCOMPARE(found.digest(), content.isNull() ? QByteArray() : md5(content));
    // Nothing there, or another content, is no refusal.
    QVERIFY(cache.refusal().isEmpty());

    // The original content comes back: the entry stays refused.
    QVERIFY(writeFile(dir.filePath("a"), "original"));
    QVERIFY(!cache.contains(entry, &found));
}

void tst_LazyContentCache::sizeDecidesBeforeContent_data()
{
    QTest::addColumn<QByteArray>("content"); // "TiB": a sparse file of 1 TiB
    QTest::addColumn<qint64>("size");        // the tree's; -1: none told
    QTest::addColumn<bool>("contained");
    QTest::addColumn<bool>("read");
    QTest::newRow("the tree's size and bytes") << QByteArray("original") << qint64(8) << true << true;
    QTest::newRow("the tree's size, other bytes") << QByteArray("Original") << qint64(8) << false << true;
    QTest::newRow("one byte short") << QByteArray("origina") << qint64(8) << false << false;
    QTest::newRow("one byte more") << QByteArray("original!") << qint64(8) << false << false;
    QTest::newRow("empty") << QByteArray("") << qint64(8) << false << false;
    // Hashing it would take some forty minutes: the run would time out.
    QTest::newRow("a sparse TiB where the tree tells 8 bytes") << QByteArray("TiB") << qint64(8) << false << false;
    QTest::newRow("no size told") << QByteArray("original") << qint64(-1) << true << true;
}

// A file that holds another number of bytes than the tree tells is not the
// entry's, and is never read to tell: its size comes from the file opened.
void tst_LazyContentCache::sizeDecidesBeforeContent()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(bool, contained);
    QFETCH(bool, read);
    QTemporaryDir dir;
    const QString file = dir.filePath("data/a.bin");
    const qint64 holds = content == "TiB" ? qint64(1) << 40 : content.size();
    QVERIFY(writeFile(file, content == "TiB" ? QByteArray() : content));
    if (content == "TiB")
        QCOMPARE(::truncate(QFile::encodeName(file).constData(), holds), 0);
    LazyContentCache cache(QDir(dir.path()), 0);
    const CachedFileSignature entry(FileSignature("data/a.bin", md5("original")), &cache, false, size);
    LogCapture log;
    FileCheck found;
    QCOMPARE(cache.contains(entry, &found), contained);
    QVERIFY(entry.isChecked());
    QCOMPARE(entry.isValid(), contained);
    QCOMPARE(found.size(), holds);
    QCOMPARE(found.digest().isEmpty(), !read);
    QCOMPARE(log.count(QStringLiteral("checking checksum of"), 0), read ? 1 : 0);
    // Another size is no refusal: the file is simply not the entry's.
    QVERIFY(cache.refusal().isEmpty());
}

void tst_LazyContentCache::onlyARegularFileInsideIsRead_data()
{
    QTest::addColumn<QString>("planted"); // at data/a.bin
    QTest::addColumn<QString>("reason");  // after the file's path; empty: no refusal
    QTest::newRow("a link inside") << "link inside" << "";
    // A path that is a folder in the installed version is a missing file.
    QTest::newRow("a folder") << "folder" << "";
    QTest::newRow("a FIFO") << "fifo" << "is a FIFO, not a regular file";
    QTest::newRow("a link leading out") << "link out" << "the symbolic link";
    QTest::newRow("a folder on the way leading out") << "folder out" << "the symbolic link";
}

// What stands at a file the update checks is read only where it is a
// regular file inside the directory: anything else is refused within
// seconds, named, and the refusal kept; the outside file is never read.
void tst_LazyContentCache::onlyARegularFileInsideIsRead()
{
    QFETCH(QString, planted);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString game = dir.filePath("game");
    const QString file = game + "/data/a.bin";
    QVERIFY(writeFile(dir.filePath("outside/a.bin"), "original") && QDir().mkpath(game + "/data"));
    if (planted == "link inside")
        QVERIFY(writeFile(game + "/data/real.bin", "original") && QFile::link("real.bin", file));
    else if (planted == "folder")
        QVERIFY(QDir().mkpath(file));
    else if (planted == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    else if (planted == "link out")
        QVERIFY(QFile::link(dir.filePath("outside/a.bin"), file));
    else if (planted == "folder out")
        QVERIFY(QDir(game + "/data").removeRecursively() && QFile::link(dir.filePath("outside"), game + "/data"));
    LazyContentCache cache(QDir(game), 0);
    const CachedFileSignature entry(FileSignature("data/a.bin", md5("original")), &cache);
    FileCheck found;
    QElapsedTimer time;
    time.start();
    const bool contained = cache.contains(entry, &found);
    QVERIFY(time.elapsed() < 5000);
    QVERIFY(entry.isChecked());
    QCOMPARE(contained, planted == "link inside");
    QCOMPARE(entry.isValid(), contained);
    if (reason.isEmpty()) {
        QVERIFY(cache.refusal().isEmpty());
        return;
    }
    QVERIFY(found.digest().isEmpty());
    const QString named = planted == "folder out" ? game + "/data: " : file + ": ";
    QVERIFY2(cache.refusal("data/a.bin").startsWith(named + reason), qPrintable(cache.refusal("data/a.bin")));
    QCOMPARE(cache.refusal(), cache.refusal("data/a.bin"));
}

void tst_LazyContentCache::neverDeletes()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a"), "x"));
    LazyContentCache cache(QDir(dir.path()), 0);
    const CachedFileSignature entry(FileSignature("a", md5("x")), &cache);
    QVERIFY(cache.update(entry));
    QVERIFY(!entry.isChecked() && !entry.isValid());
    QVERIFY(cache.remove(entry, Forget::DeletingTheFile));
    cache.clean();
    QVERIFY(QFile::exists(dir.filePath("a")));
}

void tst_LazyContentCache::joinsStayInside_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rule");
    for (const HostilePath& row : hostilePaths() + acceptedPaths())
        QTest::newRow(row.what) << row.path << int(row.rule);
}

void tst_LazyContentCache::joinsStayInside()
{
    QFETCH(QString, path);
    QFETCH(int, rule);
    QTemporaryDir parent;
    const QString root = QDir(parent.filePath("cache")).absolutePath();
    QVERIFY(QDir().mkpath(root));
    LazyContentCache cache(QDir(root), 0);
    LogCapture log;
    const QString joined = cache.filePath(path);
    if (rule == bvo::PathGate::Accepted) {
        QCOMPARE(joined, root + '/' + path);
        return;
    }
    QVERIFY(joined.isEmpty());
    QVERIFY(log.contains(bvo::PathGate::ruleText(bvo::PathGate::Rule(rule)), 4));
    // A refused path is never read: the entry is settled as missing.
    const CachedFileSignature entry(FileSignature(path, md5("x")), &cache);
    FileCheck found;
    QVERIFY(!cache.contains(entry, &found));
    QVERIFY(entry.isChecked() && !entry.isValid());
    QVERIFY(found.digest().isEmpty());
}

QTEST_GUILESS_MAIN(tst_LazyContentCache)
#include "tst_LazyContentCache.moc"
