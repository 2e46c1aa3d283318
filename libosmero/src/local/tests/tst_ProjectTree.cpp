/*
 * Pins down the tree that holds a project's files: the order in which it is walked, lookup and
 * removal by path, the links between siblings, and the shared ownership of nodes. Most tests build
 * a small tree from raw nodes, hand the root to a tree object, which then frees the nodes, and
 * query it by path. Two small node classes stand in for ProjectNode where a test has to count
 * living nodes or reads of a name. The last test compares the tree's own rule for paths with the
 * shared lists of accepted and hostile paths.
 */
#include <bvo/osmero/ProjectTree.h>

#include <HostilePaths.h>

#include <QtTest>

#include <functional>

using bvo::osmero::ProjectNode;
using bvo::osmero::ProjectTree;

namespace {

// A node that counts its instances, to see when a shared tree goes.
class CountedNode : public bvo::TreeNode<CountedNode>
{
public:
    explicit CountedNode(const QString& name) : m_name(name) { ++alive; }
    ~CountedNode() override { --alive; }
    QString name() const { return m_name; }
    // Goes up in the constructor and down in the destructor, so it is back at zero once each node
    // made through that constructor has been deleted.
    static int alive;

private:
    QString m_name;
};
int CountedNode::alive = 0;

// A node that counts the reads of its name: what finding one child among
// its siblings costs, whatever the machine's speed.
class NamedNode : public bvo::TreeNode<NamedNode>
{
public:
    explicit NamedNode(const QString& name) : m_name(name) {}
    QString name() const
    {
        ++reads;
        return m_name;
    }
    // Shared by all nodes of the class and not reset by itself, so a measurement has to set it to
    // zero first.
    static qint64 reads;

private:
    QString m_name;
};
qint64 NamedNode::reads = 0;

QString childName(int i)
{
    return QStringLiteral("file%1.dat").arg(i);
}

// The names read per call of `operation` on each of the `count` children of
// a folder of that many, below a root.
using FolderOperation = std::function<void(bvo::Tree<NamedNode>&, NamedNode* folder, int i)>;
double namesReadPerCall(int count, const FolderOperation& operation)
{
    auto* root = new NamedNode(QString());
    auto* folder = new NamedNode(QStringLiteral("folder"));
    root->addChild(folder);
    // The tree owns the nodes from here on. The raw folder pointer stays usable because the tree
    // lives until the function returns.
    bvo::Tree<NamedNode> tree(root);
    for (int i = 0; i < count; ++i)
        folder->addChild(new NamedNode(childName(i)));
    // Filling the folder may read names as well, so counting starts once the children are in
    // place.
    NamedNode::reads = 0;
    for (int i = 0; i < count; ++i)
        operation(tree, folder, i);
    // An average spreads a cost that is paid once: reading all 10,000 names a single time adds
    // just 1 to the result for 10,000 calls.
    return double(NamedNode::reads) / count;
}

// The kind is left as a new ProjectNode has it, which is a file: toInfoGivesTreePath() expects
// type 1 for such a node. The caller owns the result until it adds it to a parent.
ProjectNode* file(const QString& name, quint32 size = 0)
{
    auto* n = new ProjectNode;
    n->setName(name);
    n->setSize(size);
    return n;
}

ProjectNode* dir(const QString& name)
{
    return ProjectNode::createDirectory(name);
}

// R(A(A1, A2), B(B1)), every node a directory but the leaves.
ProjectTree sampleTree()
{
    ProjectNode* r = dir(QString());
    ProjectNode* a = dir("A");
    ProjectNode* b = dir("B");
    r->addChild(a);
    r->addChild(b);
    a->addChild(file("A1"));
    a->addChild(file("A2"));
    b->addChild(file("B1"));
    return ProjectTree(r);
}

// A default-constructed iterator marks the end of a walk. The root of the sample tree has an empty
// name, which is written as "R" so that it can be seen in the list.
QStringList walk(ProjectNode::recurse_iterator it)
{
    QStringList names;
    for (; it != ProjectNode::recurse_iterator(); ++it)
        names << (it->name().isEmpty() ? QStringLiteral("R") : it->name());
    return names;
}

} // namespace

Q_DECLARE_METATYPE(FolderOperation)

class tst_ProjectTree : public QObject
{
    Q_OBJECT

private slots:
    void recursiveWalk_data();
    void recursiveWalk();
    void constWalkMatchesWalk();
    void find_data();
    void find();
    void firstOfDuplicateNamesWins_data();
    void firstOfDuplicateNamesWins();
    void lookupCostDoesNotGrowWithTheFolder_data();
    void lookupCostDoesNotGrowWithTheFolder();
    void removeDirectoryTakesSubtree();
    void unlinkingKeepsSiblingsLinked();
    void copiesShareNodes();
    void totalSizeUses64Bits();
    void toInfoGivesTreePath();
    void treePathsFollowThePathGate_data();
    void treePathsFollowThePathGate();
};

void tst_ProjectTree::recursiveWalk_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("from the root: pre-order") << "" << QStringList{"R", "A", "A1", "A2", "B", "B1"};
    // A walk that starts below the root does not stop at the end of the subtree. It goes on
    // through the later siblings and ends with the parent, without the parent's own siblings: from
    // A/A1 it gives A1, A2 and A, but not B.
    QTest::newRow("from a directory: later siblings, then the parent")
        << "A" << QStringList{"A", "A1", "A2", "B", "B1", "R"};
    QTest::newRow("from a leaf") << "A/A1" << QStringList{"A1", "A2", "A"};
    QTest::newRow("from a last leaf: leaf, parent, end") << "B/B1" << QStringList{"B1", "B"};
}

void tst_ProjectTree::recursiveWalk()
{
    QFETCH(QString, start);
    QFETCH(QStringList, expected);
    ProjectTree tree = sampleTree();
    ProjectNode* node = tree.find(start);
    QVERIFY(node);
    QCOMPARE(walk(ProjectNode::recurse_iterator(node)), expected);
}

void tst_ProjectTree::constWalkMatchesWalk()
{
    const ProjectTree tree = sampleTree();
    QStringList names;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        names << it->path();
    // The root's path is empty, so its children's paths begin with their own names and no slash.
    QCOMPARE(names, (QStringList{"", "A", "A/A1", "A/A2", "B", "B/B1"}));

    QStringList children;
    const ProjectNode* a = tree.find("A");
    for (auto it = a->begin(); it != a->end(); ++it)
        children << it->name();
    QCOMPARE(children, (QStringList{"A1", "A2"}));
    QVERIFY2(ProjectTree().begin() == ProjectTree().end(), "an empty tree has nothing to walk");
}

void tst_ProjectTree::find_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("found"); // tree path of the result, "-" for none
    QTest::newRow("empty path is the root") << "" << "";
    QTest::newRow("nested file") << "A/A2" << "A/A2";
    QTest::newRow("below a file") << "A/A1/x" << "-";
    QTest::newRow("case-sensitive") << "a" << "-";
    QTest::newRow("missing") << "C" << "-";
}

void tst_ProjectTree::find()
{
    QFETCH(QString, path);
    QFETCH(QString, found);
    const ProjectTree tree = sampleTree();
    const ProjectNode* node = tree.find(path);
    QCOMPARE(node ? node->path() : QStringLiteral("-"), found);
    QVERIFY2(!ProjectTree().find(path), "an empty tree finds nothing");
}

void tst_ProjectTree::firstOfDuplicateNamesWins_data()
{
    QTest::addColumn<int>("others"); // siblings of other names before and after
    QTest::newRow("alone") << 0;
    QTest::newRow("in a large folder") << 2000;
}

void tst_ProjectTree::firstOfDuplicateNamesWins()
{
    QFETCH(int, others);
    ProjectNode* r = dir("root");
    ProjectTree tree(r);
    // Half of the others go before the namesakes and half after. The number has to be even, or the
    // division drops one and the count checked below is wrong.
    for (int i = 0; i < others / 2; ++i)
        r->addChild(file(QStringLiteral("before%1").arg(i)));
    ProjectNode* first = file("a", 1);
    ProjectNode* second = file("a", 2);
    ProjectNode* third = file("a", 3);
    r->addChild(first);
    r->addChild(second);
    for (int i = 0; i < others / 2; ++i)
        r->addChild(file(QStringLiteral("after%1").arg(i)));
    // A root that has a name is found by it, while its children are still found by their names
    // alone, as "a" is on the next line.
    QCOMPARE(tree.find("root"), r);
    QCOMPARE(tree.find("a"), first);
    QCOMPARE(r->child("a"), first);
    QVERIFY(tree.remove("a"));
    QCOMPARE(tree.find("a"), second);
    // The others plus two namesakes, less the one removed: for 2000 others that is 2000 + 2 - 1 =
    // 2001.
    QCOMPARE(r->childrenCount(), others + 1);

    // A node taken out and added again comes last, behind a later namesake.
    r->addChild(third);
    // detachChild() unlinks the node without deleting it, which is why "second" can be added again
    // two lines on. deleteChild() further down also frees the node.
    r->detachChild(second);
    QCOMPARE(r->child("a"), third);
    r->addChild(second);
    QCOMPARE(r->child("a"), third);
    QCOMPARE(r->lastChild(), second);
    r->detachChild(second);
    QCOMPARE(r->child("a"), third);
    // "second" is detached at this point, so deleting "third" leaves no child named "a" at all.
    r->deleteChild(third);
    QVERIFY(!r->child("a"));
    // Back under the root, "second" is freed with the tree.
    r->addChild(second);
    QCOMPARE(r->child("a"), second);
}

void tst_ProjectTree::lookupCostDoesNotGrowWithTheFolder_data()
{
    QTest::addColumn<FolderOperation>("operation");
    // A failed QCOMPARE or QVERIFY in these functions returns from the lambda alone. The test is
    // still marked as failed, but the remaining calls run. The name() call in this row adds one
    // read per call to whatever the lookup costs.
    QTest::newRow("child by name") << FolderOperation([](bvo::Tree<NamedNode>&, NamedNode* folder, int i) {
        QCOMPARE(folder->child(childName(i))->name(), childName(i));
    });
    QTest::newRow("child by a missing name") << FolderOperation([](bvo::Tree<NamedNode>&, NamedNode* folder, int i) {
        QVERIFY(!folder->child(QStringLiteral("missing%1").arg(i)));
    });
    QTest::newRow("find by path") << FolderOperation([](bvo::Tree<NamedNode>& tree, NamedNode*, int i) {
        QVERIFY(tree.find(QStringLiteral("folder/") + childName(i)));
    });
    // The index comes from the number of children left, so each call takes the last one: with 100
    // children the first call removes file99.dat and the next file98.dat.
    QTest::newRow("remove by path, last first")
        << FolderOperation([](bvo::Tree<NamedNode>& tree, NamedNode* folder, int i) {
               QVERIFY(tree.remove(QStringLiteral("folder/") + childName(folder->childrenCount() - 1)));
               Q_UNUSED(i);
           });
    // Each call misses and then adds, so the folder doubles during the measurement, from 100 to
    // 200 children or from 10,000 to 20,000. An index rebuilt after every addition would show up
    // here as a cost that grows with the folder.
    QTest::newRow("add after a missed lookup, as a file is placed")
        << FolderOperation([](bvo::Tree<NamedNode>&, NamedNode* folder, int i) {
               const QString name = QStringLiteral("new%1").arg(i);
               if (!folder->child(name))
                   folder->addChild(new NamedNode(name));
           });
}

void tst_ProjectTree::lookupCostDoesNotGrowWithTheFolder()
{
    QFETCH(FolderOperation, operation);
    const double small = namesReadPerCall(100, operation);
    const double large = namesReadPerCall(10000, operation);
    // Searching sibling by sibling would read about 50 names per call in the small folder and
    // about 5,000 in the large one, far above the limit of 2 * 50 + 1 = 101. The added 1 leaves
    // room when the small folder costs almost no reads.
    QVERIFY2(large <= 2 * small + 1,
             qPrintable(QStringLiteral("%1 names read per call among 100 children, %2 among 10,000")
                            .arg(small)
                            .arg(large)));
}

void tst_ProjectTree::removeDirectoryTakesSubtree()
{
    ProjectTree tree = sampleTree();
    // The empty path finds the root, but it must not remove it: the tree has to stay usable
    // afterwards.
    QVERIFY(!tree.remove(""));
    QVERIFY(tree.find("A"));
    QVERIFY(tree.remove("A"));
    QVERIFY(!tree.find("A/A1"));
    QVERIFY2(!tree.remove("A"), "already removed");
    QCOMPARE(walk(ProjectNode::recurse_iterator(tree.root())), (QStringList{"R", "B", "B1"}));
}

void tst_ProjectTree::unlinkingKeepsSiblingsLinked()
{
    ProjectNode* r = dir(QString());
    ProjectNode* only = file("only");
    r->addChild(only);
    // Deleting the only child has to clear both ends of the list, or firstChild() and lastChild()
    // would point at freed memory.
    r->deleteChild(only);
    QVERIFY(!r->firstChild());
    QVERIFY(!r->lastChild());
    QCOMPARE(r->childrenCount(), 0);

    ProjectNode* a = file("a");
    ProjectNode* b = file("b");
    ProjectNode* c = file("c");
    r->addChild(a);
    r->addChild(b);
    r->addChild(c);
    r->deleteChild(b);
    QCOMPARE(a->nextSibling(), c);
    QCOMPARE(c->previousSibling(), a);
    QCOMPARE(r->childrenCount(), 2);

    ProjectNode* stranger = file("stranger");
    r->deleteChild(stranger); // not a child: nothing happens
    QCOMPARE(r->childrenCount(), 2);
    // The refused node still belongs to the test. Had deleteChild() freed it, this would be a
    // second delete.
    delete stranger;
    // This root was not handed to a ProjectTree, so the test frees it along with its children.
    delete r;
}

void tst_ProjectTree::copiesShareNodes()
{
    {
        auto* root = new CountedNode("r");
        root->addChild(new CountedNode("a"));
        root->addChild(new CountedNode("b"));
        bvo::Tree<CountedNode> one(root);
        // Copying the tree object makes no new nodes, so three stay alive. They must go when the
        // last of the two copies leaves the block, which the check after it sees.
        bvo::Tree<CountedNode> two = one;
        QCOMPARE(CountedNode::alive, 3);
        QVERIFY(one.remove("a"));
        QVERIFY2(!two.find("a"), "a removal through one copy shows in the other");
        QCOMPARE(CountedNode::alive, 2);
    }
    QCOMPARE(CountedNode::alive, 0);
}

void tst_ProjectTree::totalSizeUses64Bits()
{
    ProjectNode* r = dir(QString());
    r->addChild(file("small", 10));
    // This is the largest 32-bit value. Adding 10 gives 4294967305, whereas a 32-bit sum would
    // wrap round to 9.
    r->addChild(file("big", 4294967295u));
    QCOMPARE(ProjectTree(r).totalSize(), Q_UINT64_C(4294967305));
}

void tst_ProjectTree::toInfoGivesTreePath()
{
    ProjectTree tree = sampleTree();
    ProjectNode* a1 = tree.find("A/A1");
    a1->setPathOnDisk("/elsewhere/A1");
    QCOMPARE(a1->toInfo().path, QStringLiteral("A/A1"));
    QCOMPARE(a1->toInfo().type, 1);
    QCOMPARE(tree.find("A")->toInfo().type, 2);
    QCOMPARE(a1->pathOnDisk(), QStringLiteral("/elsewhere/A1"));
    // A node without a path on disk of its own answers with its tree path.
    QCOMPARE(tree.find("A/A2")->pathOnDisk(), QStringLiteral("A/A2"));
}

void tst_ProjectTree::treePathsFollowThePathGate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("confined");
    for (const HostilePath& row : acceptedPaths())
        QTest::newRow(row.what) << row.path << true;
    for (const HostilePath& row : hostilePaths()) {
        // The tree decides differently on these three paths, since its root is the empty path and
        // a top-level ".." is allowed. They get their own rows below.
        if (!row.path.isEmpty() && row.path != ".." && row.path != "../x")
            QTest::newRow(row.what) << row.path << false;
    }
    // The tree's own cases: the root, and the designed top-level "..".
    QTest::newRow("the root") << "" << true;
    QTest::newRow("top-level parent node") << ".." << true;
    QTest::newRow("below the top-level parent node") << "../beside.cfg" << true;
    QTest::newRow("parent below the top-level parent node") << "../../x" << false;
    QTest::newRow("journal separator") << "a|b" << false;
}

void tst_ProjectTree::treePathsFollowThePathGate()
{
    QFETCH(QString, path);
    QFETCH(bool, confined);
    QCOMPARE(ProjectNode::isConfinedPath(path), confined);
    // A path without a slash is a single name, so both checks must agree on it. The empty path is
    // the exception: it stands for the root, yet it is no valid name for a node.
    if (!path.contains('/'))
        QCOMPARE(ProjectNode::isValidName(path, true), confined && !path.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ProjectTree)
#include "tst_ProjectTree.moc"
