/*
 * Checks how AbstractApplicationBase reads environment variables and where it finds the
 * application's folder, by comparing its answers with what was set in the process and with Qt's
 * own answer.
 */
#include <vornik/AbstractApplicationBase.h>

#include <QtTest>

using bvo::AbstractApplicationBase;

class tst_AbstractApplicationBase : public QObject
{
    Q_OBJECT

private slots:
    void environment()
    {
        qputenv("BV_TEST_VALUE", "42");
        // A variable set to nothing still counts as set: it appears in the map and hides the
        // default, unlike the unset one.
        qputenv("BV_TEST_EMPTY", "");
        qunsetenv("BV_TEST_UNSET");

        const QMap<QString, QVariant> env = AbstractApplicationBase::env();
        QCOMPARE(env.value("BV_TEST_VALUE").toString(), QStringLiteral("42"));
        QVERIFY(env.contains("BV_TEST_EMPTY"));
        QVERIFY(!env.contains("BV_TEST_UNSET"));

        QCOMPARE(AbstractApplicationBase::env("BV_TEST_VALUE", false).toInt(), 42);
        QCOMPARE(AbstractApplicationBase::env("BV_TEST_UNSET", false), QVariant(false));
        QCOMPARE(AbstractApplicationBase::env("BV_TEST_EMPTY", false).toString(), QString(""));
        QVERIFY(AbstractApplicationBase::hasEnv("BV_TEST_EMPTY"));
        QVERIFY(!AbstractApplicationBase::hasEnv("BV_TEST_UNSET"));
    }

    void externalApplicationDirPath()
    {
        QCOMPARE(AbstractApplicationBase::externalApplicationDirPath(), QCoreApplication::applicationDirPath());
        // The folder must hold the test's own executable, which shows that it is a real place and
        // not just the same text.
        QVERIFY(QFileInfo::exists(AbstractApplicationBase::externalApplicationDirPath() + "/tst_AbstractApplicationBase"));
    }
};

QTEST_GUILESS_MAIN(tst_AbstractApplicationBase)
#include "tst_AbstractApplicationBase.moc"
