#include <TestFiles.h>

#include <vornik/TrustedLinksPath.h>

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using bvo::TrustedLinksPath;

// The log file root opens is reached through no link of another user's:
// the player's link in the player's folder can not make root append to a
// file of root's. Root's own links are followed, as the system would.
// Owners other than root need root: without it, the test is skipped.
class tst_TrustedLinksPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openForAppend_data();
    void openForAppend();

private:
    QString path(const QString& name) const { return m_base.filePath(name); }

    QTemporaryDir m_base;
};

namespace {

constexpr uid_t Nobody = 65534;

bool chownTo(const QString& path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

} // namespace

// roots/ is root's with a secret, players/ the player's.
void tst_TrustedLinksPath::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("links of another user need root");
    QVERIFY(::chmod(QFile::encodeName(m_base.path()).constData(), 0755) == 0);
    QVERIFY(QDir(m_base.path()).mkpath("roots/logs") && QDir(m_base.path()).mkdir("players"));
    QVERIFY(chownTo(path("players"), Nobody));
    QVERIFY(writeFile(path("roots/secret"), "root's\n"));
    const auto playersLink = [this](const QString& target, const QString& name) {
        return QFile::link(target, path(name)) && chownTo(path(name), Nobody);
    };
    QVERIFY(playersLink(path("roots/secret"), "players/to-secret.log"));
    QVERIFY(playersLink(path("roots"), "players/to-roots"));
    QVERIFY(QFile::link(path("players/to-secret.log"), path("roots/to-players-link.log")));
    QVERIFY(QFile::link(path("roots/logs"), path("roots/logs-link")));
    QVERIFY(QFile::link("logs/relative.log", path("roots/relative-link.log")));
    QVERIFY(::mkfifo(QFile::encodeName(path("players/fifo.log")).constData(), 0666) == 0);
    QVERIFY(::link(QFile::encodeName(path("roots/secret")).constData(),
                   QFile::encodeName(path("roots/second-name.log")).constData())
            == 0);
}

void tst_TrustedLinksPath::openForAppend_data()
{
    QTest::addColumn<QString>("name");   // below the test's folder
    QTest::addColumn<QString>("reason"); // empty: opened; {} is the test's folder
    QTest::addColumn<QString>("landed"); // the file the line went to, when opened

    QTest::newRow("a new file") << "roots/logs/run.log" << "" << "roots/logs/run.log";
    QTest::newRow("its missing folders made") << "roots/new/deeper/run.log" << "" << "roots/new/deeper/run.log";
    QTest::newRow("in the player's folder") << "players/run.log" << "" << "players/run.log";
    QTest::newRow("through root's link to a folder") << "roots/logs-link/a.log" << "" << "roots/logs/a.log";
    QTest::newRow("root's relative link") << "roots/relative-link.log" << "" << "roots/logs/relative.log";
    QTest::newRow("through .. after root's link") << "roots/logs-link/../logs/b.log" << "" << "roots/logs/b.log";
    QTest::newRow("a device") << "/dev/null" << "" << "";
    QTest::newRow("the player's link to root's file")
        << "players/to-secret.log" << "{}/players/to-secret.log is a symbolic link of another user's (uid 65534)"
        << "";
    QTest::newRow("the player's link on the way")
        << "players/to-roots/secret" << "{}/players/to-roots is a symbolic link of another user's (uid 65534)" << "";
    QTest::newRow("root's link to the player's link")
        << "roots/to-players-link.log"
        << "{}/players/to-secret.log is a symbolic link of another user's (uid 65534)"
        << "";
    QTest::newRow("a FIFO, never waited for") << "players/fifo.log" << "{}/players/fifo.log: No such device or address"
                                              << "";
    QTest::newRow("a file with another name") << "roots/second-name.log" << "{}/roots/second-name.log has other "
                                                                             "names (hard links)"
                                              << "";
    QTest::newRow("a folder") << "roots/logs" << "{}/roots/logs: Is a directory" << "";
    QTest::newRow("a name ending in /, nothing made") << "roots/logs/new/" << "{}/roots/logs/new/: Is a directory"
                                                      << "";
    QTest::newRow("a file's name ending in /") << "roots/secret/" << "{}/roots/secret/: Is a directory" << "";
}

void tst_TrustedLinksPath::openForAppend()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(QString, landed);
    const QString opened = name.startsWith('/') ? name : path(name);
    QString why;
    const bvo::Descriptor file = TrustedLinksPath::openForAppend(opened, &why);
    QCOMPARE(why, reason.replace("{}", m_base.path()));
    QCOMPARE(file.isValid(), reason.isEmpty());
    QCOMPARE(readFile(path("roots/secret")), QByteArray("root's\n"));
    if (landed.isEmpty())
        return;
    QCOMPARE(::write(file.get(), "line\n", 5), ssize_t(5));
    QCOMPARE(readFile(path(landed)), QByteArray("line\n"));
    QVERIFY(QFile::remove(path(landed)));
}

QTEST_GUILESS_MAIN(tst_TrustedLinksPath)
#include "tst_TrustedLinksPath.moc"
