#include "QuenzoMainWindow.h"
#include "TestHost.h"

#include <QtTest>

using bvo::updater::QuenzoMainWindow;

class tst_QuenzoMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void construction();
};

void tst_QuenzoMainWindow::construction()
{
    TestHost host({{"game_name", "Quenzo"}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    QCOMPARE(window.size(), QSize(746, 569));
    QCOMPARE(window.windowTitle(), QStringLiteral("Updater Quenzo"));
}

QTEST_MAIN(tst_QuenzoMainWindow)
#include "tst_QuenzoMainWindow.moc"
