/*
 * Checks the / operator that joins two paths and the function that splits a path into its nodes,
 * then feeds the result of the first to the second. Each _data method fills a table, and QtTest
 * runs the method of the same name without the suffix once for each row.
 */
#include <vornik/Path.h>

#include <QtTest>

using bvo::operator/;

class tst_Path : public QObject
{
    Q_OBJECT

private slots:
    void join_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("joined");
        QTest::newRow("plain") << "a" << "b" << "a/b";
        QTest::newRow("both slashes") << "a/" << "/b" << "a/b";
        QTest::newRow("doubled slashes") << "a//" << "//b" << "a/b";
        // An empty side adds no slash: "/b" here would turn a relative path into an absolute one.
        QTest::newRow("empty left") << "" << "b" << "b";
        QTest::newRow("empty right") << "a" << "" << "a";
        QTest::newRow("root") << "/" << "tmp" << "/tmp";
        // Only the slashes where the two sides meet are reduced to one; the pair after "http:"
        // stays.
        QTest::newRow("url") << "http://host/" << "projects" << "http://host/projects";
        QTest::newRow("trailing slash kept") << "/p" << ".osmero/to_remove/" << "/p/.osmero/to_remove/";
    }

    void join()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, joined);
        QCOMPARE(left / right, joined);
    }

    void split_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("nodes");
        QTest::newRow("tree path") << "data/maps/a.bin" << QStringList{"data", "maps", "a.bin"};
        QTest::newRow("bare name") << "a.bin" << QStringList{"a.bin"};
        QTest::newRow("outside the project") << "../lib/x" << QStringList{"..", "lib", "x"};
        // Leading, doubled and trailing slashes give no empty nodes, so this splits just as
        // "data/a" would.
        QTest::newRow("stray slashes") << "/data//a/" << QStringList{"data", "a"};
        QTest::newRow("empty") << "" << QStringList();
    }

    void split()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, nodes);
        QCOMPARE(bvo::bv_path_to_nodes_list(path), nodes);
    }

    void splitUndoesJoin()
    {
        const QString path = QString() / QStringLiteral("data") / QStringLiteral("maps") / QStringLiteral("a.bin");
        QCOMPARE(path, QStringLiteral("data/maps/a.bin"));
        QCOMPARE(bvo::bv_path_to_nodes_list(path), (QStringList{"data", "maps", "a.bin"}));
    }
};

QTEST_GUILESS_MAIN(tst_Path)
#include "tst_Path.moc"
