#include <ChildProcess.h>
#include <TestFiles.h>

#include <vornik/AbstractApplicationBase.h>
#include <vornik/UserRights.h>

#include <QNetworkProxyFactory>
#include <QtTest>

#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using bvo::UserRights;

// Who owns a game folder, and root taking that user's rights for good. The
// drops run in a child process, which keeps them; they and the owners other
// than root need root: without it, the test is skipped.
class tst_UserRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownerOf_data();
    void ownerOf();
    void dropForGood();
    void dropRefusedBesideAnotherThread();
    void adoptPlaces_data();
    void adoptPlaces();
    void settingsKeptInMemory();

private:
    QString path(const QString& name) const { return m_base.filePath(name); }

    QTemporaryDir m_base;
};

namespace {

constexpr uid_t Nobody = 65534;
// A uid that no account has (checked in initTestCase).
constexpr uid_t Orphan = 54321;

bool chownTo(const QString& path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, owner) == 0;
}

// The ids and groups this process runs with, as one line.
QByteArray ids()
{
    uid_t r, e, s;
    gid_t rg, eg, sg;
    ::getresuid(&r, &e, &s);
    ::getresgid(&rg, &eg, &sg);
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    QList<int> sorted;
    for (int i = 0; i < count; ++i)
        sorted << int(groups[i]);
    std::sort(sorted.begin(), sorted.end());
    QByteArray line =
        QStringLiteral("uid %1 %2 %3 gid %4 %5 %6 groups").arg(r).arg(e).arg(s).arg(rg).arg(eg).arg(sg).toLatin1();
    for (int group : sorted)
        line += ' ' + QByteArray::number(group);
    return line;
}

} // namespace

void tst_UserRights::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the owners of these folders and the drops need root");
    QVERIFY(::getpwuid(Nobody) && !::getpwuid(Orphan));
    QVERIFY(QFile::setPermissions(m_base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QDir(m_base.path()).mkdir("nobodys") && chownTo(path("nobodys"), Nobody));
    QVERIFY(QDir(m_base.path()).mkpath("roots/inside"));
    QVERIFY(writeFile(path("roots/secret"), "root's own\n"));
    QVERIFY(QFile::setPermissions(path("roots/secret"), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(path("roots"), path("nobodys-link")) && chownTo(path("nobodys-link"), Nobody));
    QVERIFY(QFile::link(path("nobodys"), path("roots-link")));
    QVERIFY(QFile::link(path("missing"), path("roots-dangling")));
    // Root's links whose targets pass through the player's link, or lead on
    // to other links of root's.
    QVERIFY(QFile::link(path("nobodys-link"), path("roots-to-nobodys-link")));
    QVERIFY(QFile::link(path("nobodys-link/inside"), path("roots-through-nobodys-link")));
    QVERIFY(QFile::link(path("roots-link"), path("roots-chain")));
    QVERIFY(QFile::link("roots", path("roots-relative")) && QFile::link("roots-relative", path("roots-chain-home")));
    QVERIFY(QFile::link("../nobodys", path("roots/up")));
    QVERIFY(QFile::link("roots-loop-b", path("roots-loop-a")) && QFile::link("roots-loop-a", path("roots-loop-b")));
    QVERIFY(QDir(m_base.path()).mkdir("orphans") && chownTo(path("orphans"), Orphan));
    // Root's link to a folder of root's whose name is not UTF-8, beside the
    // player's folder named by the text that name decodes to.
    const QByteArray base = QFile::encodeName(m_base.path());
    QVERIFY(::mkdir(base + "/caf\xe9", 0755) == 0 && ::mkdir(base + "/caf\xef\xbf\xbd", 0755) == 0);
    QVERIFY(::lchown(base + "/caf\xef\xbf\xbd", Nobody, Nobody) == 0);
    QVERIFY(::symlink("caf\xe9", base + "/latin") == 0);
}

void tst_UserRights::ownerOf_data()
{
    QTest::addColumn<QString>("game");       // below the test's folder
    QTest::addColumn<int>("uid");            // -1: no owner found
    QTest::addColumn<QString>("ownedPath");  // below the test's folder
    QTest::addColumn<QString>("why");        // the start of why(), {} in the test's folder

    QTest::newRow("the player's folder") << "nobodys" << int(Nobody) << "nobodys" << "";
    QTest::newRow("root's folder") << "roots" << 0 << "roots" << "";
    QTest::newRow("missing below the player's folder") << "nobodys/a/b" << int(Nobody) << "nobodys" << "";
    QTest::newRow("missing below root's folder") << "roots/a" << 0 << "roots" << "";
    QTest::newRow("written with dots") << "roots/../nobodys/./a" << int(Nobody) << "nobodys" << "";
    QTest::newRow("the player's link to root's folder") << "nobodys-link" << int(Nobody) << "nobodys-link" << "";
    QTest::newRow("missing behind the player's link") << "nobodys-link/x" << int(Nobody) << "nobodys-link" << "";
    QTest::newRow("root's folder behind the player's link") << "nobodys-link/inside/game" << int(Nobody)
                                                            << "nobodys-link" << "";
    QTest::newRow("root's link to the player's folder") << "roots-link" << int(Nobody) << "roots-link" << "";
    QTest::newRow("root's link that leads nowhere") << "roots-dangling" << 0 << "roots-dangling" << "";
    QTest::newRow("missing below a file") << "roots/secret/x" << 0 << "roots/secret" << "";
    QTest::newRow("root's link to the player's link") << "roots-to-nobodys-link" << int(Nobody) << "nobodys-link"
                                                      << "";
    QTest::newRow("the player's link in the target of root's link")
        << "roots-through-nobodys-link/game" << int(Nobody) << "nobodys-link" << "";
    QTest::newRow("a chain of root's links to the player's folder") << "roots-chain" << int(Nobody) << "roots-chain"
                                                                    << "";
    QTest::newRow("missing behind a chain of root's links") << "roots-chain/a/b" << int(Nobody) << "roots-chain" << "";
    QTest::newRow("a chain of root's relative links to root's folder")
        << "roots-chain-home/inside" << 0 << "roots-chain-home/inside" << "";
    QTest::newRow("root's relative link up and into the player's folder") << "roots/up/game" << int(Nobody)
                                                                          << "roots/up" << "";
    QTest::newRow("root's link to a name that is not UTF-8") << "latin/game" << 0 << "latin" << "";
    QTest::newRow("root's links in a loop") << "roots-loop-a/game" << -1 << "" << "Can not tell who owns "
                                                                               "{}/roots-loop-a/game: Too many "
                                                                               "levels of symbolic links";
    QTest::newRow("a folder of no account") << "orphans/game" << -1 << "orphans"
                                             << "{}/orphans belongs to uid 54321, which has no user account";
}

void tst_UserRights::ownerOf()
{
    QFETCH(QString, game);
    QFETCH(int, uid);
    QFETCH(QString, ownedPath);
    QFETCH(QString, why);
    const UserRights rights = UserRights::ownerOf(path(game));
    QCOMPARE(rights.why(), why.replace("{}", m_base.path()));
    QCOMPARE(rights.isValid(), uid >= 0);
    QCOMPARE(rights.ownedPath(), ownedPath.isEmpty() ? QString() : path(ownedPath));
    if (uid < 0)
        return;
    QCOMPARE(int(rights.uid()), uid);
    QCOMPARE(rights.isRoot(), uid == 0);
    QCOMPARE(rights.ownedPath(), path(ownedPath));
    const passwd* entry = ::getpwuid(uid_t(uid));
    QCOMPARE(rights.name(), QString::fromLocal8Bit(entry->pw_name));
    QCOMPARE(int(rights.gid()), int(entry->pw_gid));
    QCOMPARE(rights.home(), QFile::decodeName(entry->pw_dir));
    QCOMPARE(rights.who(), QStringLiteral("%1 (uid %2), who owns %3")
                                       .arg(rights.name(), QString::number(uid), path(ownedPath)));
}

// The player's ids, real, effective and saved, and their groups alone;
// root's neither taken back nor usable.
void tst_UserRights::dropForGood()
{
    const passwd* entry = ::getpwuid(Nobody);
    gid_t groups[256];
    int count = 256;
    QVERIFY(::getgrouplist(entry->pw_name, entry->pw_gid, groups, &count) > 0);
    QList<int> expected;
    for (int i = 0; i < count; ++i)
        expected << int(groups[i]);
    std::sort(expected.begin(), expected.end());
    QByteArray line = QStringLiteral("uid 65534 65534 65534 gid %1 %1 %1 groups").arg(entry->pw_gid).toLatin1();
    for (int group : expected)
        line += ' ' + QByteArray::number(group);

    const QString secret = path("roots/secret");
    const QByteArray answer = inChild([&] {
        QString why;
        if (!UserRights::ownerOf(path("nobodys/game")).dropForGood(&why))
            return why.toUtf8();
        QByteArray facts = ids();
        facts += ::setuid(0) == 0 ? "; root again" : "; root refused";
        facts += ::seteuid(0) == 0 ? "; effective root again" : "";
        facts += QFile(secret).open(QIODevice::ReadOnly) ? "; root's file read" : "; root's file refused";
        return facts;
    });
    QCOMPARE(answer, line + "; root refused; root's file refused");
}

// A thread started before the drop was made with root's rights.
void tst_UserRights::dropRefusedBesideAnotherThread()
{
    const QByteArray answer = inChild([&] {
        int fds[2];
        if (::pipe(fds) != 0)
            return QByteArray("no pipe");
        std::thread waiting([fd = fds[0]] {
            char c;
            while (::read(fd, &c, 1) < 0 && errno == EINTR) {
            }
        });
        QString why;
        const bool dropped = UserRights::ownerOf(path("nobodys")).dropForGood(&why);
        ::close(fds[1]);
        waiting.join();
        return dropped ? QByteArray("dropped") : why.toUtf8() + "; " + ids().left(5);
    });
    QCOMPARE(answer, QByteArray("2 threads already run with root's rights; uid 0"));
}

void tst_UserRights::adoptPlaces_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");    // {} is the test's folder; empty: unset before
    QTest::addColumn<QString>("adopted");  // "-": unset after

    const QString home = QFile::decodeName(::getpwuid(Nobody)->pw_dir);
    QTest::newRow("home") << "HOME" << "/root" << home;
    QTest::newRow("user") << "USER" << "root" << "nobody";
    QTest::newRow("log name") << "LOGNAME" << "root" << "nobody";
    QTest::newRow("root's temporary folder") << "TMPDIR" << "{}/roots" << "-";
    QTest::newRow("a temporary folder the player may write") << "TMPDIR" << "{}/nobodys" << "{}/nobodys";
    QTest::newRow("the player's cache folder, missing")
        << "XDG_CACHE_HOME" << "{}/nobodys/cache" << "{}/nobodys/cache";
    QTest::newRow("missing in root's folder") << "XDG_CACHE_HOME" << "{}/roots/cache" << "-";
    QTest::newRow("root's data folder") << "XDG_DATA_HOME" << "{}/roots" << "-";
    QTest::newRow("root's configuration") << "XDG_CONFIG_HOME" << "{}/roots" << "-";
    QTest::newRow("root's state") << "XDG_STATE_HOME" << "{}/roots" << "-";
    QTest::newRow("root's runtime folder") << "XDG_RUNTIME_DIR" << "{}/roots" << "-";
    QTest::newRow("a relative folder") << "TMPDIR" << "tmp" << "-";
    QTest::newRow("a file") << "TMPDIR" << "{}/nobodys-file" << "-";
    QTest::newRow("root's display cookie") << "XAUTHORITY" << "{}/roots/secret" << "-";
    QTest::newRow("a display cookie the player may read") << "XAUTHORITY" << "{}/nobodys-file" << "{}/nobodys-file";
    QTest::newRow("unset stays unset") << "XDG_CACHE_HOME" << "" << "-";
    // Nothing else of root's, as su - gives it.
    QTest::newRow("shell") << "SHELL" << "/bin/bash" << QFile::decodeName(::getpwuid(Nobody)->pw_shell);
    QTest::newRow("path") << "PATH" << "/root/bin:/usr/sbin:/usr/bin"
                          << "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";
    QTest::newRow("root's secret") << "DATABASE_PASSWORD" << "root's" << "-";
    QTest::newRow("a proxy with root's password") << "http_proxy" << "http://root:pw@proxy:3128" << "-";
    QTest::newRow("a setting of the engine") << "BV_UNINSTALL" << "1" << "-";
    QTest::newRow("root's session bus") << "DBUS_SESSION_BUS_ADDRESS" << "unix:path=/run/user/0/bus" << "-";
    QTest::newRow("terminal") << "TERM" << "xterm-256color" << "xterm-256color";
    QTest::newRow("language") << "LANG" << "fr_FR.UTF-8" << "fr_FR.UTF-8";
    QTest::newRow("a locale category") << "LC_MESSAGES" << "de_DE.UTF-8" << "de_DE.UTF-8";
    QTest::newRow("time zone") << "TZ" << "Europe/Paris" << "Europe/Paris";
    QTest::newRow("display") << "DISPLAY" << ":7" << ":7";
}

// The folders named in the environment that the player may use stay; the
// others go, so that the lookups fall back to the player's home. Of the
// rest, what says how to talk to the player stays; the rest of root's goes.
void tst_UserRights::adoptPlaces()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QString, adopted);
    QVERIFY(writeFile(path("nobodys-file"), "") && chownTo(path("nobodys-file"), Nobody));
    const QByteArray name = variable.toLatin1();
    const QByteArray answer = inChild([&] {
        if (value.isEmpty())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), QFile::encodeName(value.replace("{}", m_base.path())));
        const UserRights rights = UserRights::ownerOf(path("nobodys"));
        QString why;
        if (!rights.dropForGood(&why))
            return why.toUtf8();
        rights.adoptPlaces();
        return qEnvironmentVariableIsSet(name.constData()) ? qgetenv(name.constData()) : QByteArray("-");
    });
    QCOMPARE(QString::fromUtf8(answer), adopted.replace("{}", m_base.path()));
}

// What the run reads of root's environment for itself stays in memory,
// where neither the environment nor a program the run starts sees it.
void tst_UserRights::settingsKeptInMemory()
{
    const QByteArray answer = inChild([&] {
        qputenv("BV_ANSWER_TIMEOUT_MS", "1234");
        qputenv("http_proxy", "http://root:secret@proxy.example:3128");
        qputenv("no_proxy", "direct.example");
        const UserRights rights = UserRights::ownerOf(path("nobodys"));
        QString why;
        if (!rights.dropForGood(&why))
            return why.toUtf8();
        rights.adoptPlaces();
        const auto proxyOf = [](const char* url) {
            const QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(url))).first();
            return proxy.type() == QNetworkProxy::NoProxy
                       ? QByteArray("direct")
                       : QStringLiteral("%1@%2:%3").arg(proxy.user(), proxy.hostName()).arg(proxy.port()).toUtf8();
        };
        QProcess env;
        env.start("/usr/bin/env", QStringList());
        const QByteArray child = env.waitForFinished() ? env.readAllStandardOutput() : "env did not run";
        return "setting " + bvo::AbstractApplicationBase::env("BV_ANSWER_TIMEOUT_MS").toByteArray() + "; proxy "
               + proxyOf("http://center.example/") + "; " + proxyOf("http://direct.example/") + "; environment "
               + (qEnvironmentVariableIsSet("BV_ANSWER_TIMEOUT_MS") || qEnvironmentVariableIsSet("http_proxy")
                      ? "holds them"
                      : "clean")
               + "; child " + (child.contains("BV_") || child.contains("proxy") ? "sees them" : "sees none");
    });
    QCOMPARE(answer, QByteArray("setting 1234; proxy root@proxy.example:3128; direct; environment clean; "
                                "child sees none"));
}

QTEST_GUILESS_MAIN(tst_UserRights)
#include "tst_UserRights.moc"
