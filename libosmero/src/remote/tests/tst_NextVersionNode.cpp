/*
 * Tests the node and tree classes in memory, without files. A table-driven slot takes its rows
 * from the function of the same name ending in _data and fetches them by column name. Nodes handed
 * to a tree are made with new, because the tree deletes them with its last copy; a node that no
 * tree holds may live on the stack.
 */
#include <bvo/osmero/NextVersionNode.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

// Shared by all CountedNode objects, so a test sets it to 0 before building its nodes.
int g_destroyed = 0;

// Counts destructions, to show each node dies exactly once.
class CountedNode : public NextVersionNode
{
public:
    explicit CountedNode(NodeType type) : NextVersionNode(type) {}
    ~CountedNode() override { ++g_destroyed; }
};

} // namespace

class tst_NextVersionNode : public QObject
{
    Q_OBJECT

private slots:
    void newNode();
    void isFile_data();
    void isFile();
    void pathOnDisk_data();
    void pathOnDisk();
    void isSet_data();
    void isSet();
    void treeCopiesShareNodes();
};

void tst_NextVersionNode::newNode()
{
    NextVersionNode node(NextVersionNode::File);
    QVERIFY(node.name().isEmpty());
    QVERIFY(node.component().isEmpty());
    QVERIFY(node.hash().isEmpty());
    QCOMPARE(node.size(), 0u);
    QCOMPARE(node.targetOs(), quint16(0));
    QCOMPARE(int(node.flags()), 0);
    QVERIFY(node.pathsOnDisk().isEmpty());
    QVERIFY(node.isRoot());
    QVERIFY(!node.firstChild());
}

void tst_NextVersionNode::isFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("file");
    QTest::newRow("0 directory") << 0 << false;
    QTest::newRow("1 file") << 1 << true;
    // The values 2, -1 and 127 are cast to NodeType unchecked, to show that isFile() holds for 1
    // and not for just any non-zero type.
    QTest::newRow("2") << 2 << false;
    QTest::newRow("-1") << -1 << false;
    QTest::newRow("127") << 127 << false;
}

void tst_NextVersionNode::isFile()
{
    QFETCH(int, type);
    QFETCH(bool, file);
    QCOMPARE(NextVersionNode(NextVersionNode::NodeType(type)).isFile(), file);
}

void tst_NextVersionNode::pathOnDisk_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("os");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no entry, Linux") << QList<int>{} << 2 << "data/a.bin";
    QTest::newRow("no entry, mask 7") << QList<int>{} << 7 << "data/a.bin";
    QTest::newRow("2 and 4, asked 4") << QList<int>{2, 4} << 4 << "path-4";
    QTest::newRow("2 and 4, asked 2") << QList<int>{2, 4} << 2 << "path-2";
    // Masks 5 (binary 101) and 4 (100) both share the bit of 4, and 5 is added first; the expected
    // path-4 shows that insertion order does not decide.
    QTest::newRow("5 and 4, asked 4: 4 comes first") << QList<int>{5, 4} << 4 << "path-4";
    QTest::newRow("6 serves Linux") << QList<int>{6} << 2 << "path-6";
    // No mask shares a bit with 0, so the lookup falls back to the path in the tree, as it does
    // without entries.
    QTest::newRow("mask 0 gives the tree path") << QList<int>{2, 4} << 0 << "data/a.bin";
    QTest::newRow("no common bit") << QList<int>{1} << 4 << "data/a.bin";
}

void tst_NextVersionNode::pathOnDisk()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, os);
    QFETCH(QString, expected);
    auto* root = new NextVersionNode(NextVersionNode::Directory);
    const NextVersionTree tree(root);
    auto* data = new NextVersionNode(NextVersionNode::Directory);
    data->setName("data");
    root->addChild(data);
    auto* file = new NextVersionNode(NextVersionNode::File);
    file->setName("a.bin");
    data->addChild(file);
    for (int key : keys)
        file->setPathOnDisk(quint16(key), QStringLiteral("path-%1").arg(key));
    // The unnamed root adds nothing to the path, not even a leading slash.
    QCOMPARE(file->path(), QStringLiteral("data/a.bin"));
    QCOMPARE(file->pathOnDisk(quint16(os)), expected);
}

void tst_NextVersionNode::isSet_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("os");
    QTest::addColumn<bool>("set");
    // 6 is 2 + 4, so 6 & 2 leaves 2 and the bit is set, while 1 & 4 in the next row leaves 0.
    QTest::newRow("6 and Linux") << 6 << 2 << true;
    QTest::newRow("1 and MacOsX") << 1 << 4 << false;
    QTest::newRow("0 and Linux") << 0 << 2 << false;
    QTest::newRow("7 and Windows") << 7 << 1 << true;
}

void tst_NextVersionNode::isSet()
{
    QFETCH(int, mask);
    QFETCH(int, os);
    QFETCH(bool, set);
    QCOMPARE(bvo::bitflags::isSet(quint16(mask), os), set);
}

void tst_NextVersionNode::treeCopiesShareNodes()
{
    g_destroyed = 0;
    {
        auto* root = new CountedNode(NextVersionNode::Directory);
        root->addChild(new CountedNode(NextVersionNode::File));
        root->addChild(new CountedNode(NextVersionNode::File));
        NextVersionTree tree(root);
        {
            // The inner scope ends the copy while the original lives on: the count must still be 0
            // afterwards, and 3 only once the last tree is gone.
            NextVersionTree copy;
            QVERIFY(copy.isNull());
            QVERIFY(!(copy.begin() != copy.end()));
            copy = tree;
            QCOMPARE(copy.root(), root);
        }
        QCOMPARE(g_destroyed, 0);
        int visited = 0;
        for (auto it = tree.begin(); it != tree.end(); ++it)
            ++visited;
        // Iteration includes the root: one root and two children.
        QCOMPARE(visited, 3);
    }
    QCOMPARE(g_destroyed, 3);
}

QTEST_GUILESS_MAIN(tst_NextVersionNode)
#include "tst_NextVersionNode.moc"
