/*
 * Tests the key and value store: how values read as true or as lists, how append changes them, and
 * how process variables are merged in. The _data slots supply rows, and Qt Test runs the slot of
 * the same name once per row with a new Environnement. The expected results fix the stored type as
 * well as the value.
 */
#include <bvo/osmero/utils/Environnement.h>

#include <QtTest>

using bvo::osmero::Environnement;

class tst_Environnement : public QObject
{
    Q_OBJECT

private slots:
    void isTrue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty string") << QVariant(QString()) << false;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
        QTest::newRow("false") << QVariant(QStringLiteral("false")) << false;
        // Text is compared without regard to case: both spellings of false read as false.
        QTest::newRow("FALSE") << QVariant(QStringLiteral("FALSE")) << false;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        // Text needs no numeric meaning to be true, and a nonzero number such as 2 below is true
        // as well.
        QTest::newRow("yes") << QVariant(QStringLiteral("yes")) << true;
        QTest::newRow("true") << QVariant(QStringLiteral("true")) << true;
        QTest::newRow("number 0") << QVariant(0) << false;
        QTest::newRow("number 2") << QVariant(2) << true;
        QTest::newRow("bool true") << QVariant(true) << true;
    }

    void isTrue()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        Environnement env;
        // Checked before the key is set, so each row also covers the absent key.
        QVERIFY2(!env.isTrue(QStringLiteral("FORCE_UPDATE")), "an absent key is false");
        env.set(QStringLiteral("FORCE_UPDATE"), value);
        QCOMPARE(env.isTrue(QStringLiteral("FORCE_UPDATE")), expected);
    }

    void getAndContains()
    {
        Environnement env;
        QCOMPARE(env.get(QStringLiteral("A"), 7).toInt(), 7);
        // Without a default, an absent key gives an invalid QVariant. Since a key may also hold
        // one, contains() is what tells the two apart.
        QVERIFY(!env.get(QStringLiteral("A")).isValid());
        env.set(QStringLiteral("A"), QVariant());
        QVERIFY2(env.contains(QStringLiteral("A")), "a key is present whatever its value");
        QVERIFY2(!env.contains(QStringLiteral("a")), "keys are case-sensitive");
        env.set(QStringLiteral("A"), QStringLiteral("x"));
        QCOMPARE(env.get(QStringLiteral("A"), 7).toString(), QStringLiteral("x"));
    }

    void list()
    {
        Environnement env;
        QVERIFY(env.list(QStringLiteral("CACHES")).isEmpty());
        // A key holding an invalid value gives an empty list, not a list with one invalid element.
        env.set(QStringLiteral("CACHES"), QVariant());
        QVERIFY(env.list(QStringLiteral("CACHES")).isEmpty());
        env.set(QStringLiteral("CACHES"), QStringLiteral("/a"));
        // A scalar is wrapped: "/a" reads as a list of one.
        QCOMPARE(env.list(QStringLiteral("CACHES")), QVariantList{QStringLiteral("/a")});
        // A QStringList is read element by element into a QVariantList, not wrapped as a single
        // value.
        env.set(QStringLiteral("CACHES"), QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
        QCOMPARE(env.list(QStringLiteral("CACHES")), (QVariantList{QStringLiteral("/a"), QStringLiteral("/b")}));
    }

    // Appending needs a key that was set before. Otherwise the value is dropped, and the key stays
    // absent.
    void appendToAbsentKeyCreatesNothing()
    {
        Environnement env;
        env.append(QStringLiteral("CACHES"), QStringLiteral("/a"));
        QVERIFY(!env.contains(QStringLiteral("CACHES")));
        QVERIFY(env.toString().isEmpty());
    }

    void append_data()
    {
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("appended");
        QTest::addColumn<bool>("unique");
        QTest::addColumn<QVariant>("expected");
        const QVariant v(QStringLiteral("v"));
        const QVariant w(QStringLiteral("w"));
        // A unique append of the value already held leaves a scalar and does not turn it into a
        // list.
        QTest::newRow("unique, same scalar") << v << v << true << v;
        QTest::newRow("unique, other scalar") << w << v << true << QVariant(QVariantList{w, v});
        // Without the flag the duplicate is kept, and the scalar becomes a list of two.
        QTest::newRow("same scalar, no flag") << v << v << false << QVariant(QVariantList{v, v});
        // Nothing is added here, yet the stored QStringList comes back as a QVariantList.
        QTest::newRow("unique, list holding it")
            << QVariant(QStringList{QStringLiteral("v"), QStringLiteral("w")}) << v << true
            << QVariant(QVariantList{v, w});
        QTest::newRow("list, new value") << QVariant(QVariantList{v}) << w << true << QVariant(QVariantList{v, w});
    }

    void append()
    {
        QFETCH(QVariant, initial);
        QFETCH(QVariant, appended);
        QFETCH(bool, unique);
        QFETCH(QVariant, expected);
        Environnement env;
        env.set(QStringLiteral("K"), initial);
        env.append(QStringLiteral("K"), appended, unique);
        const QVariant stored = env.get(QStringLiteral("K"));
        // QVariant equality may convert between types, so the type is compared on its own first.
        QCOMPARE(stored.userType(), expected.userType());
        QCOMPARE(stored, expected);
    }

    void updateWithSystemEnv()
    {
        qputenv("BV_A", "1");
        qputenv("bv_B", "2");
        qputenv("BV_FORCE_UPDATE", "yes");
        Environnement env;
        // Starts as false, so the later true result can come from nothing but the process
        // variable.
        env.set(QStringLiteral("FORCE_UPDATE"), false);
        env.set(QStringLiteral("KEPT"), QStringLiteral("host"));
        env.updateWithSystemEnv(QStringLiteral("BV_"));
        // The value arrives as the string "1", not as a number.
        QCOMPARE(env.get(QStringLiteral("A")), QVariant(QStringLiteral("1")));
        QVERIFY2(!env.contains(QStringLiteral("B")) && !env.contains(QStringLiteral("bv_B")),
                 "the prefix is case-sensitive");
        QVERIFY2(env.isTrue(QStringLiteral("FORCE_UPDATE")), "a process variable overrides the host's value");
        QCOMPARE(env.get(QStringLiteral("KEPT")).toString(), QStringLiteral("host"));
        QVERIFY2(!env.contains(QStringLiteral("BV_A")), "keys lose the prefix");
        // The process environment outlives this case, so the variables are removed again.
        qunsetenv("BV_A");
        qunsetenv("bv_B");
        qunsetenv("BV_FORCE_UPDATE");
    }

    void toStringForm()
    {
        Environnement env;
        QVERIFY(env.toString().isEmpty());
        env.set(QStringLiteral("A"), QStringLiteral("1"));
        QCOMPARE(env.toString(), QStringLiteral("A=1;"));
        env.set(QStringLiteral("B"), 2);
        const QString text = env.toString();
        // Either order is accepted, so callers cannot rely on the order in which keys are written.
        QVERIFY2(text == QStringLiteral("A=1;B=2;") || text == QStringLiteral("B=2;A=1;"), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(tst_Environnement)
#include "tst_Environnement.moc"
