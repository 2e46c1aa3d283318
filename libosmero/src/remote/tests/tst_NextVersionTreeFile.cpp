/*
 * Checks the binary image of a next version tree: what is written, what reads back, and which
 * images the reader turns into a null tree. An image is a 6-byte header, a format version, a table
 * of component names and then the node records, parent before children. The tests build a tree
 * with the helpers, serialize it, in some cases alter the bytes, and then compare the tree read
 * back or the captured log. The reader has to refuse bad input by itself, since the serializer
 * also writes names and paths that the reader rejects.
 */
#include "remote/serialization/NextVersionTreeFile.h"

#include <HostilePaths.h>
#include <LogCapture.h>
#include <TestFiles.h>
#include <vornik/DataStream.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

const QByteArray Md5 = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Makes a node for system mask 2 that nobody owns yet; the caller must pass it to addChild() or to
// a NextVersionTree, which then deletes it.
NextVersionNode* node(NextVersionNode::NodeType type, const QString& name, const QByteArray& component)
{
    auto* n = new NextVersionNode(type);
    n->setName(name);
    n->setComponent(component);
    n->setTargetOs(2);
    return n;
}

// root (no component) / {a.bin (main), data / b.bin (extra)}
NextVersionTree sampleTree()
{
    NextVersionNode* root = node(NextVersionNode::Directory, QString(), QByteArray());
    NextVersionNode* a = node(NextVersionNode::File, "a.bin", "main");
    a->setHash(Md5);
    // The largest quint32, so that a size squeezed through a signed or narrower type would show in
    // the round trip.
    a->setSize(4294967295u);
    a->setFlags(NextVersionNode::FileIsExecutable | NextVersionNode::FileIsHidden);
    // Replaces the 2 set by node(): 6 is 2 + 4, the two masks that get a path on disk below.
    a->setTargetOs(6);
    a->setPathOnDisk(2, "linux/a.bin");
    a->setPathOnDisk(4, "mac/a.bin");
    root->addChild(a);
    NextVersionNode* data = node(NextVersionNode::Directory, "data", QByteArray());
    root->addChild(data);
    NextVersionNode* b = node(NextVersionNode::File, "b.bin", "extra");
    b->setSize(12);
    data->addChild(b);
    return NextVersionTree(root);
}

// A root alone whose name is `name`, or with one child of that name.
NextVersionTree treeWithName(const QString& name, bool asChild, int depth = 1)
{
    NextVersionNode* root = node(NextVersionNode::Directory, asChild ? QString() : name, "main");
    NextVersionNode* parent = root;
    // Puts depth - 1 directories between the root and the named file: depth 1 gives the bare name,
    // depth 2 gives dir/name. Without asChild the loop does not run and the name goes to the root.
    for (int i = 1; asChild && i < depth; ++i) {
        NextVersionNode* dir = node(NextVersionNode::Directory, "dir", "main");
        parent->addChild(dir);
        parent = dir;
    }
    if (asChild)
        parent->addChild(node(NextVersionNode::File, name, "main"));
    return NextVersionTree(root);
}

struct Layout
{
    QList<QByteArray> components;
    QByteArray afterTable;
};

// The component table of a file image and what follows it.
Layout layoutOf(const QByteArray& image)
{
    bvo::DataStream stream(image);
    // The header has 6 bytes. The version after it is a 2-byte length and its text, so "1.0" takes
    // 5 bytes and the count starts at offset 11.
    stream.skipRawData(6);
    bvo::VersionNumber version;
    quint32 count = 0;
    stream >> version >> count;
    Layout layout;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray c;
        stream >> c;
        layout.components.append(c);
    }
    // The position counts from the start of the image, header included, so the cut falls right
    // behind the table.
    layout.afterTable = image.mid(int(stream.device()->pos()));
    return layout;
}

} // namespace

class tst_NextVersionTreeFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void componentTable();
    void formatTwoAddsOnlyPathCounts();
    void pathsOnDiskHighestMaskFirst();
    void unknownFormat();
    void foreignContentType();
    void nullTreeWritesHeaderOnly();
    void everyTruncationIsRefused_data();
    void everyTruncationIsRefused();
    void hostileNames_data();
    void hostileNames();
    void hostilePathsOnDisk_data();
    void hostilePathsOnDisk();
    void hostileCounts_data();
    void hostileCounts();
    void fileFunctions();
    void refusedTreeLeavesTheFile_data();
    void refusedTreeLeavesTheFile();
};

void tst_NextVersionTreeFile::roundTrip_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("pathsKept");
    QTest::newRow("1.0") << "1.0" << false;
    QTest::newRow("2.0") << "2.0" << true;
}

void tst_NextVersionTreeFile::roundTrip()
{
    QFETCH(QString, format);
    QFETCH(bool, pathsKept);
    const QByteArray image = bv_serialize_nextversiontree(sampleTree(), bvo::VersionNumber(format));
    const NextVersionTree tree = bv_nextversiontree_from_data(image);
    QVERIFY2(!tree.isNull(), "a written tree reads back");
    const NextVersionNode* a = tree.find("a.bin");
    QVERIFY(a);
    QVERIFY(a->isFile());
    QCOMPARE(a->hash(), Md5);
    QCOMPARE(a->size(), 4294967295u);
    QCOMPARE(a->targetOs(), quint16(6));
    QCOMPARE(a->flags(), NextVersionNode::FileIsExecutable | NextVersionNode::FileIsHidden);
    QCOMPARE(a->component(), QByteArray("main"));
    // Format 1.0 does not store paths on disk, so there the lookup falls back to the tree path
    // a.bin.
    QCOMPARE(a->pathOnDisk(4), pathsKept ? QString("mac/a.bin") : QString("a.bin"));
    QCOMPARE(a->pathOnDisk(2), pathsKept ? QString("linux/a.bin") : QString("a.bin"));
    const NextVersionNode* b = tree.find("data/b.bin");
    QVERIFY(b);
    QCOMPARE(b->component(), QByteArray("extra"));
    QCOMPARE(b->size(), 12u);
    QVERIFY(!tree.find("data")->isFile());
    QCOMPARE(tree.root()->childrenCount(), 2);
}

void tst_NextVersionTreeFile::componentTable()
{
    const QByteArray image = bv_serialize_nextversiontree(sampleTree(), bvo::VersionNumber("1.0"));
    const Layout layout = layoutOf(image);
    // Each name is stored once, in order of first use: the root gives the empty name, a.bin gives
    // main, the directory data uses the empty one again and b.bin gives extra.
    QCOMPARE(layout.components, (QList<QByteArray>{QByteArray(""), "main", "extra"}));
    // Root record: empty name, type 0, empty hash, flags, size, system, index 0.
    bvo::DataStream stream(layout.afterTable);
    QCOMPARE(stream.read16BytesSizedUTF8String(), QString());
    // The values start at -1, so a 0 found below was really read from the stream.
    qint8 type = -1;
    QByteArray hash;
    qint32 flags = -1, size = -1, children = -1;
    qint16 os = -1, component = -1;
    stream >> type >> hash >> flags >> size >> os >> component >> children;
    QCOMPARE(type, qint8(0));
    QCOMPARE(component, qint16(0));
    QCOMPARE(children, 2);
    // First child a.bin names component 1.
    QCOMPARE(stream.read16BytesSizedUTF8String(), QString("a.bin"));
    stream >> type >> hash >> flags >> size >> os >> component;
    QCOMPARE(type, qint8(1));
    QCOMPARE(hash, Md5);
    // The size is read as signed here: 4294967295 has all 32 bits set, which is -1.
    QCOMPARE(size, qint32(-1));
    QCOMPARE(component, qint16(1));
}

void tst_NextVersionTreeFile::formatTwoAddsOnlyPathCounts()
{
    NextVersionTree tree = sampleTree();
    // Without paths on disk, every node gains exactly one count of 0.
    NextVersionNode* root = node(NextVersionNode::Directory, QString(), QByteArray());
    root->addChild(node(NextVersionNode::File, "x", "main"));
    tree = NextVersionTree(root);
    const QByteArray one = bv_serialize_nextversiontree(tree, bvo::VersionNumber("1.0"));
    const QByteArray two = bv_serialize_nextversiontree(tree, bvo::VersionNumber("2.0"));
    // Two nodes with one 4-byte count each make 8 bytes more; the version texts are equally long
    // and add no difference.
    QCOMPARE(two.size(), one.size() + 2 * 4);
    // The length 5 keeps the leading zero byte, which would end a plain C string, and the split
    // literal stops the hex escape from taking in the digit of the version.
    QVERIFY(one.contains(QByteArray("\x00\x03" "1.0", 5)));
    QVERIFY(two.contains(QByteArray("\x00\x03" "2.0", 5)));
}

void tst_NextVersionTreeFile::pathsOnDiskHighestMaskFirst()
{
    const QByteArray image = bv_serialize_nextversiontree(sampleTree(), bvo::VersionNumber("2.0"));
    // An entry is a 2-byte mask and then the path as a QString: a 4-byte byte count and UTF-16
    // text. mac/a.bin has 9 characters, so 18 bytes (0x12); linux/a.bin has 11, so 22 (0x16).
    const QByteArray mac = QByteArray("\x00\x04", 2) + QByteArray("\x00\x00\x00\x12", 4);
    const QByteArray linux = QByteArray("\x00\x02", 2) + QByteArray("\x00\x00\x00\x16", 4);
    QVERIFY(image.indexOf(mac) >= 0);
    // If the entry of mask 2 were absent, indexOf() would give -1 and this check would fail too.
    QVERIFY2(image.indexOf(mac) < image.indexOf(linux), "the entry of mask 4 is written before that of 2");
}

void tst_NextVersionTreeFile::unknownFormat()
{
    // Asked 3.0, the writer gives format 2.0.
    const QByteArray image = bv_serialize_nextversiontree(sampleTree(), bvo::VersionNumber("3.0"));
    QVERIFY(image.contains(QByteArray("\x00\x03" "2.0", 5)));
    QVERIFY(!bv_nextversiontree_from_data(image).isNull());

    QByteArray three = image;
    // Only the version text changes and its length stays, so the rest is still a well-formed
    // format 2.0 body.
    three.replace(QByteArray("\x00\x03" "2.0", 5), QByteArray("\x00\x03" "3.0", 5));
    LogCapture log;
    QVERIFY(bv_nextversiontree_from_data(three).isNull());
    QVERIFY2(log.messages(5).isEmpty(), "a version without reader is no error of its own");
}

void tst_NextVersionTreeFile::foreignContentType()
{
    QByteArray image = bv_serialize_nextversiontree(sampleTree(), bvo::VersionNumber("1.0"));
    // Swaps the 6-byte header for one of another content type; the body stays good, so the refusal
    // comes from the type alone.
    QByteArray payload = image.mid(6);
    QVERIFY(bvo::AbstractDataSerializer::addHeader(payload, bvo::AbstractDataSerializer::ProjectTreeContent, 1));
    LogCapture log;
    QVERIFY(bv_nextversiontree_from_data(payload).isNull());
    QVERIFY(log.contains("Content file Corrupt", 5));
}

void tst_NextVersionTreeFile::nullTreeWritesHeaderOnly()
{
    const QByteArray image = bv_serialize_nextversiontree(NextVersionTree(), bvo::VersionNumber("2.0"));
    // A null tree puts no version, table or record behind the header, and such an image reads back
    // as a null tree again.
    QCOMPARE(image.size(), 6);
    QVERIFY(bv_nextversiontree_from_data(image).isNull());
}

void tst_NextVersionTreeFile::everyTruncationIsRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("1.0") << "1.0";
    QTest::newRow("2.0") << "2.0";
}

void tst_NextVersionTreeFile::everyTruncationIsRefused()
{
    QFETCH(QString, format);
    const QByteArray image = bv_serialize_nextversiontree(sampleTree(), bvo::VersionNumber(format));
    // The full length is left out, because the whole image is valid. Each cut gets its own
    // LogCapture, so a message from an earlier cut can not satisfy a later check.
    for (int length = 0; length < image.size(); ++length) {
        LogCapture log;
        QVERIFY2(bv_nextversiontree_from_data(image.left(length)).isNull(),
                 qPrintable(QStringLiteral("cut at %1 of %2 bytes").arg(length).arg(image.size())));
        // Up to the format version a cut reads as a version without reader,
        // which is silent; past it, the reader logs.
        if (length >= 6 + 5)
            QVERIFY2(!log.messages(5).isEmpty(), qPrintable(QStringLiteral("cut at %1 is logged").arg(length)));
    }
}

void tst_NextVersionTreeFile::hostileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "a.bin" << 1 << true;
    // Directly below the root this name is accepted; the next row places it at dir/.. and expects
    // a refusal.
    QTest::newRow(".. below the root") << ".." << 1 << true;
    QTest::newRow(".. deeper") << ".." << 2 << false;
    QTest::newRow(".") << "." << 1 << false;
    // This concerns a child: the root of sampleTree() has an empty name and reads back.
    QTest::newRow("empty") << "" << 1 << false;
    QTest::newRow("slash") << "a/b" << 1 << false;
    QTest::newRow("lone slash") << "/" << 1 << false;
    QTest::newRow("line feed") << "a\nb" << 1 << false;
    QTest::newRow("pipe") << "a|b" << 2 << false;
    // The explicit length 3 keeps the zero byte and the b behind it in the string.
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << 1 << false;
}

void tst_NextVersionTreeFile::hostileNames()
{
    QFETCH(QString, name);
    QFETCH(int, depth);
    QFETCH(bool, accepted);
    const QByteArray image = bv_serialize_nextversiontree(treeWithName(name, true, depth), bvo::VersionNumber("2.0"));
    LogCapture log;
    const NextVersionTree tree = bv_nextversiontree_from_data(image);
    QCOMPARE(!tree.isNull(), accepted);
    // The message must appear exactly when the tree is refused, so an accepted name may not log
    // it.
    QCOMPARE(log.contains("Next version tree data truncated or corrupt", 5), !accepted);
}

void tst_NextVersionTreeFile::hostilePathsOnDisk_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("relative") << "bin/game" << true;
    // One leading .. is accepted, while bin/../../x is refused although it ends in the same place:
    // bin and one .. cancel out, leaving ../x.
    QTest::newRow("beside the project") << "../shared/game" << true;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("climbing") << "bin/../../x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    // The designed top-level ".." aside, the path gate decides.
    for (const HostilePath& row : hostilePaths()) {
        if (row.path != ".." && row.path != "../x")
            QTest::newRow(row.what) << row.path << false;
    }
}

void tst_NextVersionTreeFile::hostilePathsOnDisk()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    NextVersionTree tree = treeWithName("game", true);
    tree.find("game")->setPathOnDisk(2, path);
    const QByteArray image = bv_serialize_nextversiontree(tree, bvo::VersionNumber("2.0"));
    LogCapture log;
    QCOMPARE(!bv_nextversiontree_from_data(image).isNull(), accepted);
}

void tst_NextVersionTreeFile::hostileCounts_data()
{
    QTest::addColumn<int>("componentIndex");
    QTest::addColumn<int>("childCount");
    QTest::addColumn<bool>("accepted");
    // These values equal the ones they overwrite, so this row shows that the patching itself does
    // not spoil the image.
    QTest::newRow("sound") << 0 << 0 << true;
    // The table holds just the name main, so 0 is the sole valid index.
    QTest::newRow("index past the table") << 1 << 0 << false;
    QTest::newRow("negative index") << -1 << 0 << false;
    QTest::newRow("negative child count") << 0 << -1 << false;
    QTest::newRow("children that are not there") << 0 << 1 << false;
    QTest::newRow("huge child count") << 0 << 0x7FFFFFFF << false;
}

void tst_NextVersionTreeFile::hostileCounts()
{
    QFETCH(int, componentIndex);
    QFETCH(int, childCount);
    QFETCH(bool, accepted);
    // A lone root: its record ends with the component index and the child count.
    QByteArray image = bv_serialize_nextversiontree(treeWithName("root", false), bvo::VersionNumber("1.0"));
    QByteArray tail;
    bvo::DataStream stream(&tail, QIODevice::WriteOnly);
    stream << qint16(componentIndex) << qint32(childCount);
    // The tail is a 2-byte index and a 4-byte count, so the image keeps its size and only these
    // two fields change.
    image.replace(image.size() - 6, 6, tail);
    LogCapture log;
    QCOMPARE(!bv_nextversiontree_from_data(image).isNull(), accepted);
    QCOMPARE(log.contains("Next version tree data truncated or corrupt", 5), !accepted);
}

void tst_NextVersionTreeFile::fileFunctions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("1.0.tree");
    QVERIFY(bv_nextversiontree_to_file(sampleTree(), path, bvo::VersionNumber("2.0")));
    const NextVersionTree tree = bv_nextversiontree_from_file(path);
    QVERIFY(!tree.isNull());
    QVERIFY(tree.find("data/b.bin"));
    QVERIFY(bv_nextversiontree_from_file(dir.filePath("missing.tree")).isNull());
}

void tst_NextVersionTreeFile::refusedTreeLeavesTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("no root") << QString() << false;
    // The length field of a name has 16 bits, so 70000 bytes do not fit and the serializer itself
    // reports failure.
    QTest::newRow("name beyond 65535 UTF-8 bytes") << QString(70000, 'n') << false;
    // Here the two functions differ: the serializer writes this name and reports success, but
    // bv_nextversiontree_to_file() still refuses the tree, because it would not read back.
    QTest::newRow("name the reader refuses") << "a/b" << true;
}

void tst_NextVersionTreeFile::refusedTreeLeavesTheFile()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    const NextVersionTree tree = name.isEmpty() ? NextVersionTree() : treeWithName(name, true);
    // Starts as the opposite of the expected result, so the check fails if the serializer leaves
    // ok untouched.
    bool ok = !written;
    bv_serialize_nextversiontree(tree, bvo::VersionNumber("2.0"), &ok);
    QCOMPARE(ok, written);

    QTemporaryDir dir;
    const QString path = dir.filePath("2.tree");
    // A good file goes to the path first; the refused save to the same path must leave it byte for
    // byte as it was.
    QVERIFY(bv_nextversiontree_to_file(sampleTree(), path, bvo::VersionNumber("2.0")));
    const QByteArray good = readFile(path);
    LogCapture log;
    QVERIFY2(!bv_nextversiontree_to_file(tree, path, bvo::VersionNumber("2.0")), "a refused tree is not saved");
    QVERIFY(log.contains("Can not write a readable next version tree to " + path, 5));
    QVERIFY2(readFile(path) == good, "the good file stays");
}

QTEST_GUILESS_MAIN(tst_NextVersionTreeFile)
#include "tst_NextVersionTreeFile.moc"
