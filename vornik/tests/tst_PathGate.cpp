/*
 * Runs paths and single names through PathGate and compares the rule each one meets, with Accepted
 * for those that pass. Whole paths come from the shared lists of HostilePaths.h and go through
 * both check and join, which must agree; names have a table of their own. The last case goes
 * through the rules themselves and their texts.
 */
#include <HostilePaths.h>

#include <vornik/PathGate.h>

#include <QtTest>

using bvo::PathGate;

Q_DECLARE_METATYPE(PathGate::Rule)

class tst_PathGate : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<PathGate::Rule>("rule");
        // Each row carries the rule it expects, so refused and accepted paths can share one table.
        for (const HostilePath& row : hostilePaths() + acceptedPaths())
            QTest::newRow(row.what) << row.path << row.rule;
    }

    void check()
    {
        QFETCH(QString, path);
        QFETCH(PathGate::Rule, rule);
        QCOMPARE(PathGate::check(path), rule);

        PathGate::Rule joined = PathGate::Accepted;
        const QString result = PathGate::join(QStringLiteral("/d/e"), path, &joined);
        QCOMPARE(joined, rule);
        if (rule == PathGate::Accepted) {
            QCOMPARE(result, QStringLiteral("/d/e/") + path);
            // cleanPath resolves ".." in the text, so an accepted path that climbed out of /d/e
            // would lose this prefix.
            QVERIFY2(QDir::cleanPath(result).startsWith(QStringLiteral("/d/e/")), "a joined path stays below");
        } else {
            QVERIFY2(result.isEmpty(), "a refused path joins to nothing");
        }
    }

    void checkName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<PathGate::Rule>("rule");
        QTest::newRow("plain") << QStringLiteral("game") << PathGate::Accepted;
        QTest::newRow("non-ASCII") << QStringLiteral("jeu-été") << PathGate::Accepted;
        QTest::newRow("empty") << QString() << PathGate::EmptyPath;
        QTest::newRow("dot") << QStringLiteral(".") << PathGate::CurrentComponent;
        QTest::newRow("parent") << QStringLiteral("..") << PathGate::ParentComponent;
        QTest::newRow("two names") << QStringLiteral("a/b") << PathGate::SeparatorInName;
        QTest::newRow("trailing slash") << QStringLiteral("a/") << PathGate::SeparatorInName;
        // This name has separators too, yet the parent component is what gets reported; "/x" below
        // likewise counts as absolute first.
        QTest::newRow("climbs") << QStringLiteral("../../x") << PathGate::ParentComponent;
        QTest::newRow("absolute") << QStringLiteral("/x") << PathGate::AbsolutePath;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << PathGate::Backslash;
    }

    void checkName()
    {
        QFETCH(QString, name);
        QFETCH(PathGate::Rule, rule);
        QCOMPARE(PathGate::checkName(name), rule);
    }

    void joinKeepsOneSeparator()
    {
        QCOMPARE(PathGate::join(QStringLiteral("/d/"), QStringLiteral("a")), QStringLiteral("/d/a"));
        QCOMPARE(PathGate::join(QStringLiteral("/"), QStringLiteral("a")), QStringLiteral("/a"));
        // The base is cleaned before joining: "/d/./e/../f" becomes "/d/f".
        QCOMPARE(PathGate::join(QStringLiteral("/d/./e/../f"), QStringLiteral("a")), QStringLiteral("/d/f/a"));
        // An empty base adds no separator, so a relative path stays relative.
        QCOMPARE(PathGate::join(QString(), QStringLiteral("a/b")), QStringLiteral("a/b"));
    }

    void everyRuleSaysWhy()
    {
        QSet<QString> texts;
        // Relies on the rules being numbered without gaps and on SeparatorInName being the last; a
        // rule added after it needs this bound moved.
        for (int r = PathGate::Accepted; r <= PathGate::SeparatorInName; ++r) {
            const QString text = PathGate::ruleText(PathGate::Rule(r));
            QVERIFY(!text.isEmpty() && !text.startsWith(QStringLiteral("unknown")));
            texts.insert(text);
        }
        // The set drops duplicates, so two rules with the same text would make it smaller than the
        // number of rules.
        QCOMPARE(texts.size(), int(PathGate::SeparatorInName) + 1);
    }
};

QTEST_GUILESS_MAIN(tst_PathGate)
#include "tst_PathGate.moc"
