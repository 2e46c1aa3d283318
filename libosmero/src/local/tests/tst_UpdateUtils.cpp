#include "local/UpdateUtils.h"

#include <LogCapture.h>
#include <TestFiles.h>

#include <QtTest>

using namespace bvo::osmero;

namespace {

ProjectTree rootOnly()
{
    return ProjectTree(ProjectNode::createDirectory(QString()));
}

ProjectNodeInfo record(const QString& path, quint32 size)
{
    ProjectNodeInfo info;
    info.path = path;
    info.type = 1;
    info.size = size;
    info.hash = "0123456789abcdef";
    info.version = bvo::VersionNumber("2.1");
    info.modificationDate = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    info.component = "base";
    info.flags = ProjectNode::FileIsExtra;
    return info;
}

} // namespace

class tst_UpdateUtils : public QObject
{
    Q_OBJECT

private slots:
    void dateTolerance_data();
    void dateTolerance();
    void updateTreeCreatesDirectories();
    void updateTreeRefreshesExistingNode();
    void updateTreeWithoutRoot();
    void updateTreeRefusesEscapingPaths_data();
    void updateTreeRefusesEscapingPaths();
    void exploreSkipsPatterns();
};

void tst_UpdateUtils::dateTolerance_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same time") << qint64(0) << true;
    QTest::newRow("1499 ms later") << qint64(1499) << true;
    QTest::newRow("1499 ms earlier") << qint64(-1499) << true;
    QTest::newRow("1500 ms later") << qint64(1500) << false;
    QTest::newRow("1500 ms earlier") << qint64(-1500) << false;
}

void tst_UpdateUtils::dateTolerance()
{
    QFETCH(qint64, offset);
    QFETCH(bool, equal);
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7, 800), Qt::UTC);
    QCOMPARE(update_utils::date_approximately_equals(t, t.addMSecs(offset)), equal);
}

void tst_UpdateUtils::updateTreeCreatesDirectories()
{
    ProjectTree tree = rootOnly();
    update_utils::update_tree(record("a/b/c", 5), tree);
    QVERIFY(tree.find("a") && !tree.find("a")->isFile());
    QVERIFY(tree.find("a/b") && !tree.find("a/b")->isFile());
    const ProjectNode* c = tree.find("a/b/c");
    QVERIFY(c && c->isFile());
    QCOMPARE(c->size(), 5u);
    QCOMPARE(c->hash(), QByteArray("0123456789abcdef"));
    QCOMPARE(c->version(), bvo::VersionNumber("2.1"));
    QCOMPARE(c->componentName(), QByteArray("base"));
    QCOMPARE(int(c->flags()), int(ProjectNode::FileIsExtra));

    update_utils::update_tree(record("", 1), tree);
    QCOMPARE(tree.root()->childrenCount(), 1);
}

void tst_UpdateUtils::updateTreeRefreshesExistingNode()
{
    ProjectTree tree = rootOnly();
    tree.root()->addChild(ProjectNode::createDirectory("d"));
    update_utils::update_tree(record("d", 9), tree);
    const ProjectNode* d = tree.find("d");
    QVERIFY2(!d->isFile(), "the node keeps its kind");
    QCOMPARE(d->name(), QStringLiteral("d"));
    QCOMPARE(d->size(), 9u);
    QCOMPARE(tree.root()->childrenCount(), 1);
}

void tst_UpdateUtils::updateTreeWithoutRoot()
{
    LogCapture log;
    ProjectTree tree;
    update_utils::update_tree(record("a", 1), tree);
    QVERIFY(tree.isNull());
    QVERIFY(log.contains("update_tree() Root is Null", 5));
}

void tst_UpdateUtils::updateTreeRefusesEscapingPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("file beside the project") << "../notes.txt" << true;
    QTest::newRow("two levels up") << "../../etc/passwd" << false;
    QTest::newRow("up inside a path") << "a/../../b" << false;
    QTest::newRow("current directory") << "a/./b" << false;
    QTest::newRow("line feed") << "a/b\nc" << false;
    QTest::newRow("field separator") << "a/b|c" << false;
    QTest::newRow("NUL") << QString("a/b") + QChar(0) + "c" << false;
}

void tst_UpdateUtils::updateTreeRefusesEscapingPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    LogCapture log;
    ProjectTree tree = rootOnly();
    update_utils::update_tree(record(path, 1), tree);
    QCOMPARE(tree.root()->childrenCount() > 0, accepted);
    QCOMPARE(log.contains("update_tree() Refusing node path", 4), !accepted);
}

void tst_UpdateUtils::exploreSkipsPatterns()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    QVERIFY(root.mkpath(".osmero/script"));
    QVERIFY(root.mkpath("data/maps"));
    QVERIFY(writeFile(dir.filePath(".osmero/project_tree"), "x"));
    QVERIFY(writeFile(dir.filePath("data/maps/a.bin"), "12345"));
    QVERIFY(writeFile(dir.filePath("data/.hidden"), ""));
    QVERIFY(QFile::setPermissions(dir.filePath("data/maps/a.bin"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(dir.filePath("data"), dir.filePath("loop")));

    const auto found = update_utils::explore_project_directory(root, {".osmero/*"});
    QStringList keys = found.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{".osmero", "data", "data/.hidden", "data/maps", "data/maps/a.bin", "loop"}));
    const ProjectNodeInfoLight a = found.value("data/maps/a.bin");
    QCOMPARE(a.type, 1);
    QCOMPARE(a.size, 5u);
    QCOMPARE(a.modificationDate, QFileInfo(dir.filePath("data/maps/a.bin")).lastModified());
    QVERIFY(a.flags.testFlag(ProjectNode::FileIsExecutable));
    QVERIFY(found.value("data/.hidden").flags.testFlag(ProjectNode::FileIsHidden));
    QCOMPARE(found.value("data/maps").type, 2);
}

QTEST_GUILESS_MAIN(tst_UpdateUtils)
#include "tst_UpdateUtils.moc"
