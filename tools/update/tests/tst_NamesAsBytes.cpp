#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <sys/stat.h>

#include <cstdio>
#include <unistd.h>

// A player's entry whose name is not UTF-8 (Qt's own listings leave such
// names out), through osmero-update's own runs, a center osmero-publish
// wrote and nginx, under a UTF-8 locale. In a folder that a file of the
// next version replaces, it stops the update while it is planned, named by
// its bytes escaped, before anything is fetched or changed; once the player
// moved it out, the update goes through. Anywhere else it stays as it is,
// and the game ends byte for byte the next version beside it.
class tst_NamesAsBytes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playersEntry_data();
    void playersEntry();
    void emptyFolderWithSuchANameGoes_data();
    void emptyFolderWithSuchANameGoes();

private:
    // Writes versions 1 and 2 into `versions` (their folders in
    // *directories), publishes version 1 and installs it.
    void installVersionOne(const QTemporaryDir& versions, QStringList* directories, const QStringList& environment);

    UpdateHostFixture m_fixture;
};

namespace {

const QStringList Utf8Locale{"LC_ALL=C.UTF-8"};
const QStringList ThroughService{"BV_INSTALL_AS_ROOT=1"};

using Entries = QMap<QByteArray, QByteArray>;

// v2 replaces the folder "thing" with a file.
Entries version(int v)
{
    if (v == 1)
        return {{"thing/inside.txt", "inside\n"}, {"thing/sub/other.txt", "other\n"}, {"readme.txt", "one\n"}};
    return {{"thing", noise(256 * 1024, 7)}, {"readme.txt", "two\n"}};
}

Entries operator+(Entries entries, const Entries& more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        entries.insert(it.key(), it.value());
    return entries;
}

// Empty when the game holds exactly `expected`; otherwise what differs,
// each path percent-encoded.
QString differences(const QByteArray& game, const Entries& expected)
{
    const Entries actual = entriesByBytes(game);
    QStringList problems;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            problems << "missing " + it.key().toPercentEncoding("/");
        else if (actual.value(it.key()) != it.value())
            problems << "differs " + it.key().toPercentEncoding("/");
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            problems << "extra " + it.key().toPercentEncoding("/");
    }
    return problems.join(", ");
}

qint64 packBytesSince(const UpdateHostFixture& fixture, int requestsBefore)
{
    qint64 bytes = 0;
    for (const NginxServer::Request& request : fixture.center().server().requests().mid(requestsBefore)) {
        if (request.uri.endsWith(".ozpc"))
            bytes += request.bytesSent;
    }
    return bytes;
}

} // namespace

void tst_NamesAsBytes::initTestCase()
{
    QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString()));
}

void tst_NamesAsBytes::init()
{
    QVERIFY(m_fixture.beginCase());
}

void tst_NamesAsBytes::cleanup()
{
    removeTreeAt(QFile::encodeName(m_fixture.installDir()));
    m_fixture.endCase();
}

void tst_NamesAsBytes::installVersionOne(const QTemporaryDir& versions, QStringList* directories,
                                         const QStringList& environment)
{
    for (int v = 1; v <= 2; ++v) {
        *directories << versions.filePath("v" + QString::number(v));
        const Entries files = version(v);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QVERIFY(writeFile(directories->last() + "/" + QString::fromUtf8(it.key()), it.value()));
    }
    QVERIFY2(m_fixture.center().publish(directories->mid(0, 1), {"--final", "1"}, m_fixture.centerUrl()),
             qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
}

void tst_NamesAsBytes::playersEntry_data()
{
    QTest::addColumn<QByteArray>("entry");     // the player's file, below the game
    QTest::addColumn<QByteArray>("named");     // how the refusal names it; empty: not in the way
    QTest::addColumn<QByteArray>("movedFrom"); // what the player moves out of the way...
    QTest::addColumn<QByteArray>("movedTo");   // ...and where
    QTest::addColumn<QStringList>("environment");
    for (const bool service : {false, true}) {
        const QStringList environment = Utf8Locale + (service ? ThroughService : QStringList());
        const char* suffix = service ? ", through osmero-service" : "";
        QTest::addRow("in the way%s", suffix)
            << QByteArray("thing/sub/partie\xe9.sav") << QByteArray("thing/sub/partie\\xe9.sav")
            << QByteArray("thing/sub/partie\xe9.sav") << QByteArray("partie\xe9.sav") << environment;
        QTest::addRow("a folder with such a name in the way%s", suffix)
            << QByteArray("thing/sauv\xe9" "es/partie.sav") << QByteArray("thing/sauv\\xe9" "es/partie.sav")
            << QByteArray("thing/sauv\xe9" "es") << QByteArray("sauv\xe9" "es") << environment;
        QTest::addRow("beside%s", suffix)
            << QByteArray("partie\xe9.sav") << QByteArray() << QByteArray() << QByteArray() << environment;
        QTest::addRow("beside, in a folder with such a name%s", suffix)
            << QByteArray("sauv\xe9" "es/partie\xe9.sav") << QByteArray() << QByteArray() << QByteArray()
            << environment;
    }
}

void tst_NamesAsBytes::playersEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, movedFrom);
    QFETCH(QByteArray, movedTo);
    QFETCH(QStringList, environment);
    if (environment.contains(ThroughService.first()) && geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    const QTemporaryDir versions;
    QStringList directories;
    installVersionOne(versions, &directories, environment);
    if (QTest::currentTestFailed())
        return;
    const QByteArray game = QFile::encodeName(m_fixture.installDir());
    UpdateHostFixture::Run run;
    const Entries mine{{entry, "my own\n"}};
    QVERIFY(writeFileAt(game + "/" + entry, mine.first()));
    QCOMPARE(differences(game, version(1) + mine), QString());
    QVERIFY2(m_fixture.center().publish(directories, {"--final", "2"}, m_fixture.centerUrl()),
             qPrintable(m_fixture.center().errorString()));

    Entries after = mine;
    if (!named.isEmpty()) {
        const int requestsBefore = m_fixture.center().server().requests().size();
        run = m_fixture.run({}, false, QString(), {}, environment);
        QVERIFY2(run.exitCode == 1, run.out + run.err);
        const QByteArray refusal = "Error 146: Refusing the file path \"thing\": a file of the game replaces the "
                                   "folder \"" + game + "/thing\", which holds what the update may not remove: \""
                                   + game + "/" + named + "\"; move that out of the folder, then update again";
        QVERIFY2(run.err.contains(refusal), run.err.constData());
        QCOMPARE(differences(game, version(1) + mine), QString());
        QCOMPARE(packBytesSince(m_fixture, requestsBefore), qint64(0));

        QVERIFY(std::rename((game + "/" + movedFrom).constData(), (game + "/" + movedTo).constData()) == 0);
        after = {{movedTo + entry.mid(movedFrom.size()), mine.first()}};
    }
    run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QVERIFY2(run.out.contains("\nVersion 2: 1 added, 1 modified, 2 removed\n"), run.out.constData());
    QCOMPARE(differences(game, version(2) + after), QString());
}

void tst_NamesAsBytes::emptyFolderWithSuchANameGoes_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("directly") << Utf8Locale;
    QTest::newRow("through osmero-service") << Utf8Locale + ThroughService;
}

// An empty folder whose name is not UTF-8, in the folder a file replaces,
// holds nothing of the player's: it goes with the folder.
void tst_NamesAsBytes::emptyFolderWithSuchANameGoes()
{
    QFETCH(QStringList, environment);
    if (environment.contains(ThroughService.first()) && geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    const QTemporaryDir versions;
    QStringList directories;
    installVersionOne(versions, &directories, environment);
    if (QTest::currentTestFailed())
        return;
    const QByteArray game = QFile::encodeName(m_fixture.installDir());
    QCOMPARE(::mkdir((game + "/thing/sub/vid\xe9").constData(), 0755), 0);
    QVERIFY2(m_fixture.center().publish(directories, {"--final", "2"}, m_fixture.centerUrl()),
             qPrintable(m_fixture.center().errorString()));

    const UpdateHostFixture::Run run = m_fixture.run({}, false, QString(), {}, environment);
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    QCOMPARE(differences(game, version(2)), QString());
}

QTEST_GUILESS_MAIN(tst_NamesAsBytes)
#include "tst_NamesAsBytes.moc"
