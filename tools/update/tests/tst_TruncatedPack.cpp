#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

// Content packs served cut short during an update through osmero-update:
// the run fails with a download error instead of waiting for bytes that
// never come, no installed file is left half written, and once the packs
// are whole again the next run completes the update.
class tst_TruncatedPack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString())); }
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup() { m_fixture.endCase(); }
    void truncatedPackKeepsTheGame_data();
    void truncatedPackKeepsTheGame();

private:
    // Empty when every installed file holds the bytes of its v1 or of its v2
    // version and no v1 file is missing; otherwise what is wrong.
    QString wholeFiles() const;

    UpdateHostFixture m_fixture;
};

QString tst_TruncatedPack::wholeFiles() const
{
    const QMap<QString, QByteArray> v1 = m_fixture.snapshot(m_fixture.gamePath("v1"));
    const QMap<QString, QByteArray> v2 = m_fixture.snapshot(m_fixture.gamePath("v2"));
    const QMap<QString, QByteArray> installed = m_fixture.snapshot();
    QStringList problems;
    for (auto it = installed.cbegin(); it != installed.cend(); ++it) {
        if (it.value() != v1.value(it.key()) && it.value() != v2.value(it.key()))
            problems << QStringLiteral("neither v1 nor v2: ") + it.key();
    }
    for (const QString& path : v1.keys()) {
        if (!installed.contains(path))
            problems << QStringLiteral("missing ") + path;
    }
    return problems.join(QStringLiteral(", "));
}

void tst_TruncatedPack::truncatedPackKeepsTheGame_data()
{
    QTest::addColumn<int>("kept"); // bytes kept of each pack, -1 for half
    QTest::addColumn<bool>("untouched"); // the game stays exactly v1
    // Files are installed as their entries arrive: those whose entry came
    // whole before the cut are v2, whole; the others stay v1.
    QTest::newRow("cut in half") << -1 << false;
    // No entry arrives whole: nothing is installed.
    QTest::newRow("cut after 8 bytes") << 8 << true;
}

// Every pack of the center is cut short: the run fails with error 36, the
// game holds only whole files; with the packs restored the next run ends
// with v2 byte for byte.
void tst_TruncatedPack::truncatedPackKeepsTheGame()
{
    QFETCH(int, kept);
    QFETCH(bool, untouched);
    QVERIFY(m_fixture.publish(1));
    QCOMPARE(m_fixture.run().exitCode, 0);
    QVERIFY(m_fixture.publish(2));
    QMap<QString, QByteArray> packs;
    for (const QString& pack : m_fixture.packFiles()) {
        packs.insert(pack, readFile(pack));
        QFile file(pack);
        QVERIFY(file.resize(kept < 0 ? file.size() / 2 : kept));
    }

    const UpdateHostFixture::Run run = m_fixture.run();
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Error 36: "), run.err.constData());
    QCOMPARE(wholeFiles(), QString());
    if (untouched)
        QCOMPARE(m_fixture.differences("v1"), QString());

    for (auto it = packs.cbegin(); it != packs.cend(); ++it)
        QVERIFY(writeFile(it.key(), it.value()));
    const UpdateHostFixture::Run resumed = m_fixture.run();
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    QCOMPARE(m_fixture.differences("v2"), QString());
}

QTEST_GUILESS_MAIN(tst_TruncatedPack)
#include "tst_TruncatedPack.moc"
