#include "service/ElevatedOperationsManager.h"

#include <LogCapture.h>

#include <QtTest>

using bvo::osmero::ElevatedOperationsManager;

// A manager without service provider: every privileged request fails.
class tst_ElevatedOperationsManager : public QObject
{
    Q_OBJECT

private slots:
    void requestsFailWithoutProvider();
    void movesAreLoggedBeforeFailing();
};

void tst_ElevatedOperationsManager::requestsFailWithoutProvider()
{
    LogCapture log;
    ElevatedOperationsManager manager;
    QVERIFY2(!manager.isElevated(), "no request made yet");

    QVERIFY(!manager.mkpath(QStringLiteral("/x")));
    QVERIFY(!manager.write(QStringLiteral("/x"), "data", false));
    QVERIFY(!manager.remove(QStringLiteral("/x"), true));
    QVERIFY(!manager.launch(QStringLiteral("/bin/true")));
    QCOMPARE(manager.execute(QStringLiteral("/bin/true")), -1);

    QVERIFY2(manager.isElevated(), "a request tried to elevate");
    QCOMPARE(log.count(QStringLiteral("No provider set, cant elevate"), 5), 5);
}

void tst_ElevatedOperationsManager::movesAreLoggedBeforeFailing()
{
    LogCapture log;
    ElevatedOperationsManager manager;
    QVERIFY(!manager.rename(QStringLiteral("/a"), QStringLiteral("/b"), true, false));
    QVERIFY(!manager.copy(QStringLiteral("/c"), QStringLiteral("/d"), true, false));
    QVERIFY(log.contains(QStringLiteral("Move /a -> /b"), 1));
    QVERIFY(log.contains(QStringLiteral("Copy /c -> /d"), 1));
}

QTEST_GUILESS_MAIN(tst_ElevatedOperationsManager)
#include "tst_ElevatedOperationsManager.moc"
