#include <UpdateHostFixture.h>

#include <QtTest>

// A truncated pack during an update through osmero-update. Not built yet:
// the pack download waits forever for the bytes the short answer lacks.
class tst_TruncatedPack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString())); }
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup() { m_fixture.endCase(); }
    void truncatedPackKeepsTheGame();

private:
    UpdateHostFixture m_fixture;
};

// The packs are cut short: the run fails and every installed file is intact.
void tst_TruncatedPack::truncatedPackKeepsTheGame()
{
    QVERIFY(m_fixture.publish(1));
    QCOMPARE(m_fixture.run().exitCode, 0);
    QVERIFY(m_fixture.publish(2));
    for (const QString& pack : m_fixture.packFiles()) {
        QFile file(pack);
        QVERIFY(file.resize(file.size() / 2));
    }
    const UpdateHostFixture::Run run = m_fixture.run();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Error "), run.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());
}

QTEST_GUILESS_MAIN(tst_TruncatedPack)
#include "tst_TruncatedPack.moc"
