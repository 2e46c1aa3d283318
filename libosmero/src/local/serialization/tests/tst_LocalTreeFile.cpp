/*
 * Checks that a project tree survives being serialised and read back, and that an image which can
 * not be read in full gives a null tree. sampleTree supplies the good input. The bad inputs are
 * either its image, cut or patched, or records written by hand in the same field order, so a
 * change of the format has to be followed in these builders too. The round-trip, foreign and
 * hostile tests put each image to both bv_localtree_from_data and LocalTreeContentManager::reads,
 * which have to agree. The file tests add what a save does to a file already there.
 */
#include "local/serialization/LocalTreeFile.h"

#include <LogCapture.h>
#include <TestFiles.h>
#include <ScopedTimeZone.h>
#include <vornik/DataStream.h>

#include <QtTest>

#include <functional>

#include <cerrno>
#include <sys/stat.h>

using namespace bvo::osmero;

namespace {

// A file node with every stored field set to something other than its default, so that a field
// lost or read out of order shows up in roundTrip. The caller owns the node until it is added to a
// parent.
ProjectNode* fileNode(const QString& name, quint32 size)
{
    auto* n = new ProjectNode;
    n->setName(name);
    n->setSize(size);
    n->setHash(QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    n->setVersion(bvo::VersionNumber("1.2"));
    // The uneven blanks are deliberate: roundTrip expects "base game" back, with the ends trimmed
    // and each inner run of blanks made one.
    n->setComponentName("  base   game ");
    n->setModificationDate(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC));
    n->setFlags(ProjectNode::FileIsExecutable | ProjectNode::FileIsHidden);
    return n;
}

// root / data / {a.bin (size), .hidden}
ProjectTree sampleTree(quint32 size)
{
    ProjectNode* root = ProjectNode::createDirectory(QString());
    ProjectNode* data = ProjectNode::createDirectory("data");
    data->setVersion(bvo::VersionNumber("1.0"));
    root->addChild(data);
    ProjectNode* file = fileNode("a.bin", size);
    // A path that must not come back: roundTrip expects the loaded node to have its place in the
    // tree, "data/a.bin", instead.
    file->setPathOnDisk("/somewhere/else");
    data->addChild(file);
    // Its size stays 0 so that the total size of the tree is exactly the size given for a.bin.
    data->addChild(fileNode(".hidden", 0));
    return ProjectTree(root);
}

// The file image with the root's child count replaced by `count`.
QByteArray withRootChildCount(qint32 count)
{
    // The offsets below hold only because the sample's root has an empty name, no version and no
    // component. They add up to 26, so bytes 26 to 29 are the big-endian count, 1 in the untouched
    // image.
    QByteArray bytes = bv_serialize_localtree(sampleTree(1));
    // header (6), version "0.1" (2 + 3), root: name (2), path (2), flags
    // (4), version (2), component (4), is file (1), then the count.
    const int at = 6 + 5 + 2 + 2 + 4 + 2 + 4 + 1;
    QByteArray be(4, '\0');
    qToBigEndian<qint32>(count, be.data());
    bytes.replace(at, 4, be);
    return bytes;
}

} // namespace

class tst_LocalTreeFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void fileRoundTrip();
    void treeWithoutRootIsHeaderOnly();
    void refusedTreeLeavesTheFile_data();
    void refusedTreeLeavesTheFile();
    void datesKeepTheirInstantAcrossTimeZones();
    void localDatesWrittenBeforeStillLoad();
    void foreignContent_data();
    void foreignContent();
    void hostileData_data();
    void hostileData();

private:
    // A member, not a local of hostileData_data: the FIFO made in it has to exist still when
    // hostileData runs the rows, after the data function has returned.
    QTemporaryDir m_folder;
};

void tst_LocalTreeFile::roundTrip_data()
{
    QTest::addColumn<quint32>("size");
    QTest::newRow("zero") << 0u;
    QTest::newRow("small") << 12345u;
    // 4294967295 is 2^32 - 1, which would turn into -1 if the size passed through a signed 32-bit
    // integer on its way.
    QTest::newRow("largest 32-bit size") << 4294967295u;
}

void tst_LocalTreeFile::roundTrip()
{
    QFETCH(quint32, size);
    const QByteArray bytes = bv_serialize_localtree(sampleTree(size));
    QVERIFY2(LocalTreeContentManager().reads(bytes), "the writer's check passes");
    const ProjectTree tree = bv_localtree_from_data(bytes);
    QVERIFY2(!tree.isNull(), "the tree reads back");
    const ProjectNode* data = tree.find("data");
    QVERIFY(data && !data->isFile());
    QCOMPARE(data->version(), bvo::VersionNumber("1.0"));
    // A directory was given neither hash nor date, so values here would mean that it had picked up
    // those of a file record.
    QVERIFY(data->hash().isEmpty());
    QVERIFY(data->modificationDate().isNull());

    const ProjectNode* file = tree.find("data/a.bin");
    QVERIFY(file && file->isFile());
    QCOMPARE(file->size(), size);
    QCOMPARE(file->hash(), QByteArray::fromHex("00112233445566778899aabbccddeeff"));
    QCOMPARE(file->version(), bvo::VersionNumber("1.2"));
    QCOMPARE(file->componentName(), QByteArray("base game"));
    QCOMPARE(file->modificationDate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC));
    QCOMPARE(int(file->flags()), int(ProjectNode::FileIsExecutable | ProjectNode::FileIsHidden));
    QCOMPARE(file->pathOnDisk(), QStringLiteral("data/a.bin"));
    // Each node's version, read after its neighbour's: none, 1.0, 1.2, 1.2.
    QVERIFY(tree.root()->version().isNull());
    const ProjectNode* hidden = tree.find("data/.hidden");
    QVERIFY(hidden);
    QCOMPARE(hidden->version(), bvo::VersionNumber("1.2"));
    QCOMPARE(tree.totalSize(), quint64(size));
}

void tst_LocalTreeFile::fileRoundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("project_tree");
    QVERIFY(bv_localtree_to_file(sampleTree(4294967295u), path, bvo::Filesystem::NoOptions));
    // The second save uses another size, 7, so the read below tells the new file from the first
    // one.
    QVERIFY2(bv_localtree_to_file(sampleTree(7), path, bvo::Filesystem::NoOptions), "an existing file is replaced");
    QCOMPARE(bv_localtree_from_file(path).find("data/a.bin")->size(), 7u);
    QVERIFY2(bv_localtree_from_file(dir.filePath("missing")).isNull(), "a missing file gives no tree");
}

void tst_LocalTreeFile::treeWithoutRootIsHeaderOnly()
{
    const QByteArray bytes = bv_serialize_localtree(ProjectTree());
    // Six bytes, the header alone: not even the format version that otherwise follows it is
    // written.
    QCOMPARE(bytes, QByteArray::fromHex("42564348010a"));
    QVERIFY(bv_localtree_from_data(bytes).isNull());
}

void tst_LocalTreeFile::refusedTreeLeavesTheFile_data()
{
    // `written` is what the serialiser itself reports. The save has to fail in all three rows,
    // also where serialising succeeds.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("no root") << QString() << false;
    // Names are stored behind a 16-bit length, so 70000 one-byte characters can not be expressed
    // at all.
    QTest::newRow("name beyond 65535 UTF-8 bytes") << QString(70000, 'n') << false;
    // The serialiser writes this name without complaint; only reading the result back shows that
    // it can not be loaded. The save therefore has to make that check before it replaces the file.
    QTest::newRow("name the reader refuses") << "a/b" << true;
}

void tst_LocalTreeFile::refusedTreeLeavesTheFile()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    ProjectTree tree;
    if (!name.isEmpty()) {
        tree = sampleTree(1);
        tree.find("data/a.bin")->setName(name);
    }
    // Starts as the opposite of what is expected, so the comparison fails if the serialiser leaves
    // the flag alone.
    bool ok = !written;
    bv_serialize_localtree(tree, &ok);
    QCOMPARE(ok, written);

    QTemporaryDir dir;
    const QString path = dir.filePath("project_tree");
    QVERIFY(bv_localtree_to_file(sampleTree(7), path, bvo::Filesystem::NoOptions));
    const QByteArray good = readFile(path);
    LogCapture log;
    QVERIFY2(!bv_localtree_to_file(tree, path, bvo::Filesystem::NoOptions), "a refused tree is not saved");
    QVERIFY(log.contains("Can not write a readable project tree to " + path, 5));
    QVERIFY2(readFile(path) == good, "the good file stays");
}

void tst_LocalTreeFile::datesKeepTheirInstantAcrossTimeZones()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("project_tree");
    // 2024-07-02 06:00:00.123 UTC: 08:00 in Paris, 02:00 in New York. Had the wall clock been
    // stored without its zone, New York would read 08:00 as its own time, six hours late. The odd
    // milliseconds show that they are kept as well.
    const qint64 instant = 1719900000123;
    {
        // A local time, as a disk scan gives it, in a zone with summer time.
        ScopedTimeZone paris("Europe/Paris");
        ProjectTree tree = sampleTree(1);
        tree.find("data/a.bin")->setModificationDate(QDateTime::fromMSecsSinceEpoch(instant));
        QVERIFY(bv_localtree_to_file(tree, path, bvo::Filesystem::NoOptions));
    }
    ScopedTimeZone newYork("America/New_York");
    const QDateTime read = bv_localtree_from_file(path).find("data/a.bin")->modificationDate();
    QCOMPARE(read.toMSecsSinceEpoch(), instant);
    QCOMPARE(read.msecsTo(QDateTime::fromMSecsSinceEpoch(instant)), qint64(0));
}

void tst_LocalTreeFile::localDatesWrittenBeforeStillLoad()
{
    // Files written before stored Qt::LocalTime (0) where Qt::UTC (1) stands now.
    QByteArray bytes = bv_serialize_localtree(sampleTree(1));
    QByteArray utcDate;
    {
        bvo::DataStream stream(&utcDate, QIODevice::WriteOnly);
        stream << QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    }
    // Both files carry this date, and the search finds the first, a.bin's, which is the one
    // compared below.
    const int at = bytes.indexOf(utcDate);
    QVERIFY(at > 0);
    // The kind of time is the last byte of a serialised QDateTime, after the date and the time, so
    // changing it leaves the clock reading as it was.
    bytes[at + utcDate.size() - 1] = char(Qt::LocalTime);
    const ProjectTree tree = bv_localtree_from_data(bytes);
    QVERIFY(!tree.isNull());
    QCOMPARE(tree.find("data/a.bin")->modificationDate(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::LocalTime));
}

void tst_LocalTreeFile::foreignContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("logged");
    QByteArray other = bv_serialize_localtree(sampleTree(1));
    // Raises the last header byte from 10 to 11 and leaves the rest of the image intact, so the
    // header alone is the ground for refusal.
    other[5] = 11;
    QTest::newRow("next-version tree header") << other << true;
    // A good header followed by a 16-bit length of 3 and the text "0.2". It is refused as well,
    // but without the "Content file Corrupt" message.
    QByteArray v02 = QByteArray::fromHex("42564348010a") + QByteArray::fromHex("0003302e32");
    QTest::newRow("format 0.2") << v02 << false;
}

void tst_LocalTreeFile::foreignContent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, logged);
    LogCapture log;
    QVERIFY(bv_localtree_from_data(bytes).isNull());
    QCOMPARE(log.contains("Content file Corrupt", 5), logged);
    QVERIFY2(!LocalTreeContentManager().reads(bytes), "the writer's check refuses it too");
}

void tst_LocalTreeFile::hostileData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole = bv_serialize_localtree(sampleTree(1));
    // The cuts fall at different depths: 12 is one byte into the root's name length, 20 is inside
    // its version, and 30 is just after its child count, which promises a child that does not
    // follow. The last cut lacks a single byte.
    for (int cut : {12, 20, 30, whole.size() / 2, whole.size() - 1})
        QTest::newRow(qPrintable(QString("truncated to %1 bytes").arg(cut))) << whole.left(cut);
    QTest::newRow("negative child count") << withRootChildCount(-1);
    QTest::newRow("child count beyond the data") << withRootChildCount(0x7fffffff);
    // The data holds one child, so the second would have to be read past the end.
    QTest::newRow("one child too many") << withRootChildCount(2);

    // A root whose only child is named ".." below another directory.
    QByteArray nested;
    {
        bvo::DataStream s(&nested, QIODevice::WriteOnly);
        s << bvo::VersionNumber("0.1");
        // Writes one directory record in the stored order: name, path, flags, version, component,
        // the "is file" mark, child count. The children are the records that follow, so the order
        // of the calls below makes the nesting.
        auto dirRecord = [&s](const QString& name, qint32 children) {
            s.write16BytesSizedUTF8String(name);
            s.write16BytesSizedUTF8String(name);
            s << qint32(0);
            s << bvo::VersionNumber("1");
            s << QByteArray() << false << children;
        };
        dirRecord(QString(), 1);
        dirRecord("a", 1);
        dirRecord("..", 0);
    }
    QTest::newRow("'..' below the top level") << QByteArray::fromHex("42564348010a") + nested;

    // A tree file whose root is a file record named `name`, ending with `rest`.
    const auto rootFile = [](const QString& name, const std::function<void(bvo::DataStream&)>& rest) {
        // The common start of a file record, up to the mark that says it is a file. `rest`
        // supplies what follows: hash, size, then date.
        QByteArray body;
        {
            bvo::DataStream s(&body, QIODevice::WriteOnly);
            s << bvo::VersionNumber("0.1");
            s.write16BytesSizedUTF8String(name);
            s.write16BytesSizedUTF8String(QString());
            s << qint32(0);
            s << bvo::VersionNumber("1");
            s << QByteArray() << true;
            rest(s);
        }
        return QByteArray::fromHex("42564348010a") + body;
    };
    // A hash that claims 2 GiB the file does not hold.
    QTest::newRow("hash longer than the file") << rootFile("big", [](bvo::DataStream& s) {
        // Written by hand as a length of 2147483632 with only 16 raw bytes behind it; streaming a
        // QByteArray would store the true length.
        s << quint32(0x7ffffff0);
        s.writeRawData("0123456789abcdef", 16);
    });

    QByteArray deep;
    {
        bvo::DataStream s(&deep, QIODevice::WriteOnly);
        s << bvo::VersionNumber("0.1");
        // Each record announces one child, the next record. The innermost announces one that is
        // missing, so the image is also incomplete; what the row adds is that the reader must get
        // through the depth without exhausting the stack.
        for (int i = 0; i < 5000; ++i) {
            s.write16BytesSizedUTF8String("d");
            s.write16BytesSizedUTF8String(QString());
            s << qint32(0);
            s << bvo::VersionNumber("1");
            s << QByteArray() << false << qint32(1);
        }
    }
    QTest::newRow("5000 levels deep") << QByteArray::fromHex("42564348010a") + deep;

    // A date in a named zone, which the writer never stores: Qt would open
    // the zone's file by the name the tree gives.
    const auto dateInZone = [&rootFile](const QString& zone) {
        return rootFile("a.bin", [zone](bvo::DataStream& s) {
            s << QByteArray(16, 'h') << qint64(3);
            s << QDate(2024, 5, 6) << QTime(7, 8, 9) << qint8(Qt::TimeZone) << zone;
        });
    };
    // Found by fuzzing: a date in a zone Qt does not know crashed the writer.
    QTest::newRow("date in an unknown time zone") << dateInZone("Nowhere/Zone");
    QTest::newRow("date in a zone the system knows") << dateInZone("Europe/Paris");
    // Opened, it would be waited on for ever.
    QVERIFY(m_folder.isValid());
    // Opening a FIFO for reading blocks until a writer comes, so a reader that opened the zone's
    // file would hang here rather than merely fail.
    const QByteArray fifo = QFile::encodeName(m_folder.filePath("zone"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0 || errno == EEXIST);
    // The leading ".." steps climb from the system's zone directory, such as /usr/share/zoneinfo,
    // to the root; a step too many does no harm, as the root is its own parent.
    QTest::newRow("date in a zone named by a path to a FIFO") << dateInZone("../../../.." + QString::fromLocal8Bit(fifo));
    QTest::newRow("date of a zone kind past the last") << rootFile("a.bin", [](bvo::DataStream& s) {
        // The hash and size are well formed, so the zone kind is what is wrong: Qt's kinds run
        // from 0 to 3, and 9 is none of them.
        s << QByteArray(16, 'h') << qint64(3);
        s << QDate(2024, 5, 6) << QTime(7, 8, 9) << qint8(9);
    });
}

void tst_LocalTreeFile::hostileData()
{
    QFETCH(QByteArray, bytes);
    LogCapture log;
    // The log is checked before reads() is called, so the message has to come from this load.
    QVERIFY2(bv_localtree_from_data(bytes).isNull(), "a damaged file gives no tree, never a partial one");
    QVERIFY2(log.contains("Project tree data truncated or corrupt", 5), "the refusal is logged");
    QVERIFY2(!LocalTreeContentManager().reads(bytes), "the writer's check refuses it too");
}

QTEST_GUILESS_MAIN(tst_LocalTreeFile)
#include "tst_LocalTreeFile.moc"
