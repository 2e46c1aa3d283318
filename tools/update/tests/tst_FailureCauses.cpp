#include <ConnectRefusingProxy.h>
#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Each cause of a failure, driven through osmero-update: the last line
// names the error, its cause and, where one is plain, what to do.
//
// Permissions: tests run as root here, and root writes anywhere. A run that
// must meet a directory it may not write runs as "nobody" (setpriv) in
// directories root owns; run by another user, the directories are closed
// to that user instead. A full disk is a small tmpfs mounted in a mount
// namespace of the run alone (unshare): nothing stays mounted whatever the
// run does, and it needs no other privilege than root's.
class tst_FailureCauses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup();
    void lastLineSaysWhy_data();
    void lastLineSaysWhy();

private:
    struct Setup
    {
        QString center;          // --center
        QString directory;       // the game directory
        QStringList prefix;      // what runs osmero-update
        QStringList environment; // added to the run's
        QMap<QString, QString> words; // placeholders of the expected line
    };

    // What the row needs before the failing run; false with the reason to
    // skip it in *skip, or a failure already reported.
    bool prepare(const QString& kind, Setup& setup, QString* skip);
    // A run as another user than the owner of the directories made here.
    bool asOtherUser(Setup& setup, QString* skip) const;
    // A run with a tmpfs of `size` bytes mounted at `mountPoint`.
    bool withSmallDisk(Setup& setup, const QString& mountPoint, int size, QString* skip) const;
    // Serves the center over https too, with a certificate made for the
    // row: self-signed, expired or for another host.
    bool withTlsCenter(const QString& kind, Setup& setup, QString* skip);
    // Publishes version 1 and installs it; false, reported, on a failure.
    bool installFirstVersion();
    // A directory of this test that another user can enter and read.
    QString openDirectory(const QString& name) const;
    UpdateHostFixture::Run run(const Setup& setup) const;

    UpdateHostFixture m_fixture;
    quint16 m_closedPort = 0; // nothing listens there
    std::unique_ptr<NginxServer> m_tls;
    std::unique_ptr<ConnectRefusingProxy> m_tunnelProxy;
    QTemporaryDir m_work{QDir::tempPath() + QStringLiteral("/osmero-causes-XXXXXX")};
};

void tst_FailureCauses::initTestCase()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_closedPort = probe.serverPort();
    probe.close();
    // Redirects: of every request to itself, or to a port where nothing
    // listens; of the whole center, or of its packs alone.
    const QString toClosed = QStringLiteral("return 302 http://127.0.0.1:%1$request_uri;").arg(m_closedPort);
    const QString toItself = QStringLiteral("return 302 $request_uri;");
    // As a proxy, the center's server answers every request for
    // http://<any host>/proxy-407/ with a demand for credentials.
    QVERIFY2(m_fixture.start({QStringLiteral("location /loop/ { %1 }").arg(toItself),
                              QStringLiteral("location /to-closed/ { %1 }").arg(toClosed),
                              QStringLiteral("location /pack-loop/ { alias @ROOT@/; location ~ \\.ozpc$ { %1 } }")
                                  .arg(toItself),
                              QStringLiteral("location /pack-to-closed/ { alias @ROOT@/; location ~ \\.ozpc$ { %1 } }")
                                  .arg(toClosed),
                              QStringLiteral("location /no-ranges/ { alias @ROOT@/; max_ranges 0; }"),
                              QStringLiteral("location /proxy-407/ { add_header Proxy-Authenticate "
                                             "'Basic realm=\"osmero\"' always; return 407; }"),
                              // Some proxies refuse credentials with 401.
                              QStringLiteral("location /proxy-401/ { add_header Proxy-Authenticate "
                                             "'Basic realm=\"osmero\"' always; return 401; }"),
                              // tinyproxy 1.11 refuses them with 401 and WWW-Authenticate.
                              QStringLiteral("location /proxy-tinyproxy/ { add_header WWW-Authenticate "
                                             "'Basic realm=\"Tinyproxy\"' always; return 401; }"),
                              QStringLiteral("location /to-missing/ { return 302 /missing$request_uri; }"),
                              // A server whose back-end is down: a balancer's 503, a reverse
                              // proxy's 502 (its back-end where nothing listens).
                              QStringLiteral("location /unavailable/ { return 503; }"),
                              QStringLiteral("location /backend-down/ { proxy_pass http://127.0.0.1:%1; }")
                                  .arg(m_closedPort),
                              QStringLiteral("location /website/ { default_type text/html; "
                                             "return 200 \"<html><body>Welcome</body></html>\\n\"; }")}),
             qPrintable(m_fixture.errorString()));
    // Reachable by another user: the runs as "nobody" go through it.
    QVERIFY(QFile::setPermissions(m_work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                     | QFile::ReadOther | QFile::ExeOther));
}

void tst_FailureCauses::cleanup()
{
    // Directories closed to others are opened again to be removed.
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), m_work.path()});
    for (const QString& entry : QDir(m_work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        QDir(m_work.filePath(entry)).removeRecursively();
    m_tls.reset();
    m_tunnelProxy.reset();
    m_fixture.endCase();
}

bool tst_FailureCauses::installFirstVersion()
{
    if (m_fixture.publish(1) && m_fixture.run().exitCode == 0)
        return true;
    QTest::qFail("the installation of version 1 failed", __FILE__, __LINE__);
    return false;
}

QString tst_FailureCauses::openDirectory(const QString& name) const
{
    const QString path = m_work.filePath(name);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                    | QFile::ExeOther);
    return path;
}

bool tst_FailureCauses::asOtherUser(Setup& setup, QString* skip) const
{
    if (geteuid() != 0)
        return true;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *skip = QStringLiteral("running as another user than root needs setpriv");
        return false;
    }
    setup.prefix = QStringList{setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--")};
    QProcess probe;
    probe.start(setpriv, setup.prefix.mid(1) + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--version")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        *skip = QStringLiteral("nobody can not run osmero-update here: ") + probe.readAllStandardError();
        return false;
    }
    return true;
}

bool tst_FailureCauses::withSmallDisk(Setup& setup, const QString& mountPoint, int size, QString* skip) const
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (geteuid() != 0 || unshare.isEmpty()) {
        *skip = QStringLiteral("mounting a small disk needs root and unshare");
        return false;
    }
    // The mount lives in the run's own namespace and ends with it.
    const QStringList mount{unshare, QStringLiteral("--mount"), QStringLiteral("--propagation"),
                            QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("sh"),
                            QStringLiteral("-c"),
                            QStringLiteral("mount -t tmpfs -o size=$2 tmpfs \"$1\" || exit 97; shift 2; exec \"$@\""),
                            QStringLiteral("sh"), mountPoint, QString::number(size)};
    QProcess probe;
    probe.start(mount.first(), mount.mid(1) + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        *skip = QStringLiteral("a tmpfs can not be mounted here: ") + probe.readAllStandardError();
        return false;
    }
    setup.prefix = mount;
    return true;
}

bool tst_FailureCauses::withTlsCenter(const QString& kind, Setup& setup, QString* skip)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *skip = QStringLiteral("making certificates needs openssl");
        return false;
    }
    const QString key = m_work.filePath(QStringLiteral("key.pem"));
    const QString made = m_work.filePath(QStringLiteral("made.pem"));
    const QString certificate = m_work.filePath(QStringLiteral("certificate.pem"));
    const bool otherHost = kind == "certificate of another host";
    QList<QStringList> commands{
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), made,
         QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
         otherHost ? QStringLiteral("/CN=other.test") : QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
         otherHost ? QStringLiteral("subjectAltName=DNS:other.test") : QStringLiteral("subjectAltName=IP:127.0.0.1")},
        // Signed again to end yesterday.
        {QStringLiteral("x509"), QStringLiteral("-in"), made, QStringLiteral("-signkey"), key,
         QStringLiteral("-days"), kind == "expired certificate" ? QStringLiteral("-1") : QStringLiteral("30"),
         QStringLiteral("-out"), certificate}};
    for (const QStringList& arguments : commands) {
        QProcess process;
        process.start(openssl, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            QTest::qFail(qPrintable(QStringLiteral("openssl %1 failed: %2")
                                        .arg(arguments.join(QLatin1Char(' ')),
                                             QString::fromLocal8Bit(process.readAllStandardError()))),
                         __FILE__, __LINE__);
            return false;
        }
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    m_tls.reset(new NginxServer(m_fixture.center().server().rootDir()));
    m_tls->addServerConfig(QStringLiteral("listen 127.0.0.1:%1 ssl; ssl_certificate %2; ssl_certificate_key %3;")
                               .arg(port)
                               .arg(certificate, key));
    if (!m_tls->start()) {
        QTest::qFail(qPrintable(m_tls->errorString()), __FILE__, __LINE__);
        return false;
    }
    QUrl url = m_fixture.centerUrl();
    url.setScheme(QStringLiteral("https"));
    url.setPort(port);
    setup.center = url.toString();
    return true;
}

bool tst_FailureCauses::prepare(const QString& kind, Setup& setup, QString* skip)
{
    RemoteCenterFixture& center = m_fixture.center();
    const QStringList versions{m_fixture.gamePath(QStringLiteral("v1")), m_fixture.gamePath(QStringLiteral("v2"))};
    setup.center = m_fixture.centerUrl().toString();
    setup.directory = m_fixture.installDir();
    if (kind == "refused") {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        setup.center = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    } else if (kind == "unknown host") {
        setup.center = QStringLiteral("http://nowhere.invalid/");
    } else if (kind.startsWith("tunnel")) {
        // An https center through a proxy that opens no tunnel with the user
        // name and password in https_proxy.
        m_tunnelProxy.reset(new ConnectRefusingProxy(kind.endsWith("401") ? 401 : 407));
        if (!m_tunnelProxy->start()) {
            QTest::qFail(qPrintable(m_tunnelProxy->errorString()), __FILE__, __LINE__);
            return false;
        }
        const QString proxy = QStringLiteral("127.0.0.1:%1").arg(m_tunnelProxy->port());
        setup.center = QStringLiteral("https://center.invalid/");
        setup.environment << QStringLiteral("https_proxy=http://player:secret@") + proxy;
        setup.words.insert(QStringLiteral("{proxy}"), proxy);
    } else if (kind.startsWith("proxy")) {
        // Qt never sends requests for this host's own addresses through a
        // proxy: the center is named by a name only the proxy would know.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        quint16 port = closed.serverPort();
        setup.center = QStringLiteral("http://nowhere.invalid/");
        if (kind.contains("password")) {
            port = center.server().port();
            setup.center = kind.contains("tinyproxy") ? QStringLiteral("http://center.invalid/proxy-tinyproxy/")
                           : kind.contains("401")     ? QStringLiteral("http://center.invalid/proxy-401/")
                                                      : QStringLiteral("http://center.invalid/proxy-407/");
        } else if (kind.contains("answering")) {
            // The proxy's own answer for a server it can not reach, or the
            // server's passed on: either way a 5xx through the proxy.
            port = center.server().port();
            setup.center = kind.contains("502") ? QStringLiteral("http://center.invalid/backend-down/")
                                                : QStringLiteral("http://center.invalid/unavailable/");
        }
        const QString user = kind.contains("wrong password") ? QStringLiteral("player:secret@") : QString();
        QString variable = QStringLiteral("http_proxy");
        for (const QString& capital : {QStringLiteral("HTTP_PROXY"), QStringLiteral("HTTPS_PROXY")}) {
            if (kind.contains(capital))
                variable = capital;
        }
        if (variable == QLatin1String("HTTPS_PROXY"))
            setup.center = QStringLiteral("https://nowhere.invalid/");
        // Under CGI, HTTP_PROXY comes from a request's "Proxy:" header.
        if (kind.contains("CGI"))
            setup.environment << QStringLiteral("REQUEST_METHOD=GET");
        setup.environment << variable + QStringLiteral("=http://") + user + QStringLiteral("127.0.0.1:%1").arg(port);
        if (kind.contains("NO_PROXY"))
            setup.environment << QStringLiteral("NO_PROXY=example.com,nowhere.invalid");
        setup.words.insert(QStringLiteral("{proxy}"), QStringLiteral("127.0.0.1:%1").arg(port));
    } else if (kind.endsWith("certificate") || kind == "certificate of another host") {
        if (!m_fixture.publish(1) || !withTlsCenter(kind, setup, skip))
            return false;
    } else if (kind == "website") {
        setup.center = center.server().url(QStringLiteral("website/")).toString();
    } else if (kind == "answering 503" || kind == "answering 502") {
        const QLatin1String location(kind == "answering 502" ? "backend-down" : "unavailable");
        setup.center = center.server().url(QStringLiteral("%1/%2/").arg(location, center.caseName())).toString();
    } else if (kind == "redirect to a missing file") {
        setup.center = center.server().url(QStringLiteral("to-missing/%1/").arg(center.caseName())).toString();
    } else if (kind == "damaged tree" || kind == "damaged update list" || kind == "damaged state document") {
        if (!installFirstVersion() || !m_fixture.publish(2))
            return false;
        const QString updates = center.centerDir() + QStringLiteral("/projects/%1/updates/").arg(m_fixture.projectName());
        const QString document =
            updates + (kind == "damaged tree"          ? QStringLiteral("trees/2.tree")
                       : kind == "damaged update list" ? QStringLiteral("mesh")
                                                       : QStringLiteral("state.ici"));
        QByteArray bytes = readFile(document);
        if (bytes.isEmpty()) {
            QTest::qFail(qPrintable(document + QStringLiteral(" was not published")), __FILE__, __LINE__);
            return false;
        }
        // Its size kept: only the check of its bytes or its decoding finds it.
        for (int i = 0; i < bytes.size(); i += 3)
            bytes[i] = char(bytes.at(i) ^ 0x5a);
        writeFile(document, bytes);
    } else if (kind == "file in the way") {
        // Installed at version 2, which has no maps folder; version 3 has one.
        if (!m_fixture.publish(2) || m_fixture.run().exitCode != 0 || !m_fixture.publish(3)) {
            QTest::qFail("the installation of version 2 failed", __FILE__, __LINE__);
            return false;
        }
        writeFile(setup.directory + QStringLiteral("/maps"), "the player's notes");
    } else if (kind == "redirect loop" || kind == "redirect to a closed port") {
        const QLatin1String location(kind == "redirect loop" ? "loop" : "to-closed");
        setup.center = center.server().url(QStringLiteral("%1/%2/").arg(location, center.caseName())).toString();
    } else if (kind == "pack redirect loop" || kind == "pack redirect to a closed port") {
        if (!installFirstVersion())
            return false;
        const QLatin1String location(kind == "pack redirect loop" ? "pack-loop" : "pack-to-closed");
        setup.center = center.server().url(QStringLiteral("%1/%2/").arg(location, center.caseName())).toString();
        if (!center.publish(versions, {QStringLiteral("--final"), QStringLiteral("2")}, QUrl(setup.center))) {
            QTest::qFail(qPrintable(center.errorString()), __FILE__, __LINE__);
            return false;
        }
    } else if (kind == "no ranges") {
        // A file of version 1 lost since its installation comes from the
        // pack of the whole game: a part of it, whichever pack brings the
        // changes of version 2.
        if (!installFirstVersion())
            return false;
        if (!QFile::remove(m_fixture.installDir() + QStringLiteral("/data/a3.bin"))) {
            QTest::qFail("data/a3.bin was not installed", __FILE__, __LINE__);
            return false;
        }
        setup.center = center.server().url(QStringLiteral("no-ranges/%1/").arg(center.caseName())).toString();
        if (!center.publish(versions, {QStringLiteral("--final"), QStringLiteral("2")}, QUrl(setup.center))) {
            QTest::qFail(qPrintable(center.errorString()), __FILE__, __LINE__);
            return false;
        }
    } else if (kind == "damaged pack") {
        if (!installFirstVersion() || !m_fixture.publish(2))
            return false;
        // Bytes of every entry changed, the packs' sizes kept.
        for (const QString& pack : m_fixture.packFiles()) {
            QByteArray bytes = readFile(pack);
            for (int i = 0; i < bytes.size(); i += 7)
                bytes[i] = char(bytes.at(i) ^ 0x5a);
            writeFile(pack, bytes);
        }
    } else if (kind == "read-only directory" || kind == "read-only parent") {
        const QString parent = openDirectory(QStringLiteral("games"));
        setup.directory = parent + QStringLiteral("/game");
        if (kind == "read-only directory")
            QDir().mkpath(setup.directory);
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("a-w"), parent});
        if (kind == "read-only directory")
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("a-w"), setup.directory});
        setup.words.insert(QStringLiteral("{parent}"), parent);
        if (!m_fixture.publish(1) || !asOtherUser(setup, skip))
            return false;
    } else if (kind == "own read-only directory" || kind == "own read-only parent") {
        // The player's own folders, closed by their mode alone.
        const QString parent = openDirectory(QStringLiteral("own"));
        setup.directory = parent + QStringLiteral("/game");
        QDir().mkpath(setup.directory);
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), parent});
        const QString closed = kind == "own read-only directory" ? setup.directory : parent;
        if (kind == "own read-only parent")
            QDir(setup.directory).removeRecursively();
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("a-w"), closed});
        setup.words.insert(QStringLiteral("{own}"), closed);
        if (!m_fixture.publish(1) || !asOtherUser(setup, skip))
            return false;
    } else if (kind == "own read-only folder in the game" || kind == "own read-only folders in the game"
               || kind == "others' folder in the game") {
        // The player's own game, installed by the player; version 2 writes
        // in its data folder, which is closed: by its mode, or by belonging
        // to another user (root); and removes maps/m1.map.
        const bool others = kind == "others' folder in the game";
        if (others && ::geteuid() != 0) {
            *skip = QStringLiteral("a folder of another user needs root");
            return false;
        }
        const QString home = openDirectory(QStringLiteral("home"));
        setup.directory = openDirectory(QStringLiteral("own-game")) + QStringLiteral("/game");
        QDir().mkpath(setup.directory);
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"),
                                                        m_work.filePath(QStringLiteral("own-game")), home});
        setup.environment << QStringLiteral("HOME=") + home
                          << QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/cache");
        if (!m_fixture.publish(1) || !asOtherUser(setup, skip))
            return false;
        const UpdateHostFixture::Run installed = run(setup);
        if (installed.exitCode != 0 || !m_fixture.publish(2)) {
            QTest::qFail(qPrintable(QStringLiteral("the player's installation of version 1 failed: ")
                                    + QString::fromLocal8Bit(installed.err)),
                         __FILE__, __LINE__);
            return false;
        }
        const QString data = setup.directory + QStringLiteral("/data");
        if (others)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("0:0"), data});
        else
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("u-w"), data});
        const QString maps = setup.directory + QStringLiteral("/maps");
        if (kind == "own read-only folders in the game")
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("u-w"), maps});
        setup.words.insert(QStringLiteral("{own}"), data);
        setup.words.insert(QStringLiteral("{maps}"), maps);
    } else if (kind == "unreachable cache") {
        const QString locked = openDirectory(QStringLiteral("locked"));
        setup.directory = openDirectory(QStringLiteral("games")) + QStringLiteral("/game");
        setup.environment << QStringLiteral("TMPDIR=") + locked + QStringLiteral("/tmp")
                          << QStringLiteral("XDG_CACHE_HOME=") + locked + QStringLiteral("/cache");
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("a-rwx"), locked});
        setup.words.insert(QStringLiteral("{locked}"), locked);
        if (!m_fixture.publish(1) || !asOtherUser(setup, skip))
            return false;
    } else if (kind.startsWith("lock ")) {
        const QString lock = m_fixture.projectCacheDir() + QStringLiteral("/update_in_progress_lock");
        QDir().mkpath(m_fixture.projectCacheDir());
        if (kind == "lock fifo")
            ::mkfifo(QFile::encodeName(lock).constData(), 0600);
        else if (kind == "lock link")
            QFile::link(m_work.filePath(QStringLiteral("elsewhere")), lock);
        else
            QDir().mkpath(lock);
        setup.words.insert(QStringLiteral("{lock}"), lock);
        if (!m_fixture.publish(1))
            return false;
    } else if (kind == "game disk full") {
        setup.directory = openDirectory(QStringLiteral("small"));
        if (!m_fixture.publish(1) || !withSmallDisk(setup, setup.directory, 256 * 1024, skip))
            return false;
    } else if (kind == "cache disk full") {
        const QString tmp = openDirectory(QStringLiteral("small-tmp"));
        setup.environment << QStringLiteral("TMPDIR=") + tmp;
        if (!m_fixture.publish(1) || !withSmallDisk(setup, tmp, 256 * 1024, skip))
            return false;
    }
    setup.words.insert(QStringLiteral("{center}"), setup.center);
    setup.words.insert(QStringLiteral("{closed}"), QStringLiteral("http://127.0.0.1:%1/").arg(m_closedPort));
    setup.words.insert(QStringLiteral("{dir}"), setup.directory);
    return true;
}

UpdateHostFixture::Run tst_FailureCauses::run(const Setup& setup) const
{
    QProcess process;
    // The system's words for its errors, as the expected lines spell them.
    process.setEnvironment(QProcess::systemEnvironment() + setup.environment + QStringList{QStringLiteral("LC_ALL=C")});
    const QStringList command = setup.prefix
                                + QStringList{UpdateHostFixture::hostPath(), QStringLiteral("--center"), setup.center,
                                              QStringLiteral("--project"), m_fixture.projectName(), setup.directory};
    process.start(command.first(), command.mid(1));
    UpdateHostFixture::Run outcome;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        return outcome;
    }
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    return outcome;
}

void tst_FailureCauses::lastLineSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line"); // a pattern; {center}, {dir}... stand for the row's own
    QTest::addColumn<bool>("beforeWork"); // no content pack was fetched

    const QString notRunning = QStringLiteral("\\. Is the update center running, and is --center its URL\\?$");
    QTest::newRow("connection refused")
        << "refused" << "^Error 36: Can not download {center}.*/state\\.ici: Connection refused" + notRunning << false;
    QTest::newRow("host not found")
        << "unknown host"
        << "^Error 36: Can not download {center}.*/state\\.ici: Host nowhere\\.invalid not found" + notRunning << false;
    const QString viaProxy = QStringLiteral(" \\(through the proxy {proxy} from %1\\)\\. ");
    const QString proxyDown = QStringLiteral("The proxy is not reachable: is it running, and is %1 its URL\\?$");
    QTest::newRow("a proxy that is down")
        << "proxy down"
        << "^Error 35: Can not download {center}.*/state\\.ici: Connection refused" + viaProxy.arg("http_proxy")
               + proxyDown.arg("http_proxy")
        << true;
    QTest::newRow("a proxy that is down, named in capitals")
        << "proxy down in HTTP_PROXY"
        << "^Error 35: Can not download {center}.*/state\\.ici: Connection refused" + viaProxy.arg("HTTP_PROXY")
               + proxyDown.arg("HTTP_PROXY")
        << true;
    QTest::newRow("a proxy that is down, for https in capitals")
        << "proxy down in HTTPS_PROXY"
        << "^Error 35: Can not download {center}.*/state\\.ici: .+" + viaProxy.arg("HTTPS_PROXY")
               + proxyDown.arg("HTTPS_PROXY")
        << true;
    QTest::newRow("a proxy in HTTP_PROXY under CGI, ignored")
        << "proxy down in HTTP_PROXY under CGI"
        << "^Error 36: Can not download {center}.*/state\\.ici: Host nowhere\\.invalid not found" + notRunning
        << true;
    QTest::newRow("a proxy that is down, the center in NO_PROXY")
        << "proxy down, center in NO_PROXY"
        << "^Error 36: Can not download {center}.*/state\\.ici: Host nowhere\\.invalid not found" + notRunning
        << true;
    // nginx, the proxy here, sends 407 without a reason phrase.
    QTest::newRow("a proxy that asks for a password")
        << "proxy asking for a password"
        << "^Error \\d+: Can not download {center}.*/state\\.ici: server replied 407( Proxy Authentication Required)?"
               + viaProxy.arg("http_proxy")
               + "The proxy asks for a user name and password: give them in http_proxy, as "
                 "http://user:password@host:port/\\.$"
        << true;
    QTest::newRow("a proxy that refuses its password")
        << "proxy with a wrong password"
        << "^Error \\d+: Can not download {center}.*/state\\.ici: server replied 407( Proxy Authentication Required)?"
               + viaProxy.arg("http_proxy") + "The proxy refused the user name and password of http_proxy\\.$"
        << true;
    // Some proxies ask with 401 and Proxy-Authenticate, where HTTP says 407.
    QTest::newRow("a proxy that asks for a password with 401")
        << "proxy asking for a password with 401"
        << "^Error 35: Can not download {center}.*/state\\.ici: server replied 401( Unauthorized)?"
               + viaProxy.arg("http_proxy")
               + "The proxy asks for a user name and password: give them in http_proxy, as "
                 "http://user:password@host:port/\\.$"
        << true;
    QTest::newRow("a proxy that refuses its password with 401")
        << "proxy with a wrong password, 401"
        << "^Error 35: Can not download {center}.*/state\\.ici: server replied 401( Unauthorized)?"
               + viaProxy.arg("http_proxy") + "The proxy refused the user name and password of http_proxy\\.$"
        << true;
    QTest::newRow("a proxy that refuses its password with 401, as tinyproxy does")
        << "proxy with a wrong password, 401 as tinyproxy"
        << "^Error 35: Can not download {center}.*/state\\.ici: server replied 401( Unauthorized)?"
               + viaProxy.arg("http_proxy") + "The proxy refused the user name and password of http_proxy\\.$"
        << true;
    // Over https the proxy refuses the tunnel, which Qt reports as it does
    // a proxy that is down.
    QTest::newRow("an https center through a proxy that refuses its password with 401, as tinyproxy does")
        << "tunnel 401"
        << "^Error 35: Can not download {center}.*/state\\.ici: the proxy replied 401 Unauthorized to CONNECT"
               + viaProxy.arg("https_proxy") + "The proxy refused the user name and password of https_proxy\\.$"
        << true;
    QTest::newRow("an https center through a proxy that refuses its password with 407, as squid does")
        << "tunnel 407"
        << "^Error 35: Can not download {center}.*/state\\.ici: .+" + viaProxy.arg("https_proxy")
               + "The proxy refused the user name and password of https_proxy\\.$"
        << true;
    const QString certificateHint = QStringLiteral(
        "\\. The center's certificate must be valid, for the host of --center, and signed by an authority in the "
        "system's certificate store: a private authority belongs there \\(update-ca-certificates\\)\\.$");
    QTest::newRow("a certificate the system does not trust")
        << "untrusted certificate"
        << "^Error 36: Can not download {center}.*/state\\.ici: SSL handshake failed: The certificate is self-signed, "
           "and untrusted" + certificateHint
        << true;
    QTest::newRow("an expired certificate")
        << "expired certificate"
        << "^Error 36: Can not download {center}.*/state\\.ici: SSL handshake failed: .*The certificate has expired.*"
               + certificateHint
        << true;
    QTest::newRow("a certificate of another host")
        << "certificate of another host"
        << "^Error 36: Can not download {center}.*/state\\.ici: SSL handshake failed: .*The host name did not match "
           "any of the valid hosts for this certificate.*" + certificateHint
        << true;
    QTest::newRow("nothing published at the URL")
        << "nothing" << "^Error 404: Can not download {center}.*/state\\.ici: server replied 404 Not Found" + notRunning
        << true;
    // A 5xx answer is no sign that the URL is wrong: the server, or the
    // proxy on the way, is down or overloaded.
    const QString serverDown = QStringLiteral("\\. The server may be down or overloaded: try again later\\.$");
    const QString proxyOrServerDown =
        QStringLiteral("The proxy or the server behind it may be down or overloaded: try again later\\.$");
    QTest::newRow("a server whose back-end is down, answering 503")
        << "answering 503"
        << "^Error 37: Can not download {center}.*/state\\.ici: server replied 503 Service (Temporarily )?"
           "Unavailable" + serverDown
        << true;
    QTest::newRow("a reverse proxy whose back-end is down, answering 502")
        << "answering 502" << "^Error 37: Can not download {center}.*/state\\.ici: server replied 502 Bad Gateway" + serverDown
        << true;
    QTest::newRow("a proxy answering 503")
        << "proxy answering 503"
        << "^Error 37: Can not download {center}.*/state\\.ici: server replied 503 Service (Temporarily )?Unavailable"
               + viaProxy.arg("http_proxy") + proxyOrServerDown
        << true;
    QTest::newRow("a proxy answering 502, the server beyond it down")
        << "proxy answering 502"
        << "^Error 37: Can not download {center}.*/state\\.ici: server replied 502 Bad Gateway"
               + viaProxy.arg("http_proxy") + proxyOrServerDown
        << true;
    QTest::newRow("a web site, not an update center")
        << "website"
        << "^Error 37: {center}.*/updates/state\\.ici is a web page, not the update center's state document\\. "
           "--center is not the URL of an update center\\.$"
        << true;
    // A redirect's failure names the URL asked once, then where it led.
    QTest::newRow("a center that redirects to itself")
        << "redirect loop" << "^Error 36: Can not download {center}.*/state\\.ici: Too many redirects$" << true;
    QTest::newRow("a center that redirects where nothing listens")
        << "redirect to a closed port"
        << "^Error 36: Can not download {center}.*/state\\.ici: redirected to {closed}to-closed/.+/state\\.ici: "
           "Connection refused" + notRunning
        << true;
    // The same code and words as a 404 asked directly.
    QTest::newRow("a center that redirects to nothing")
        << "redirect to a missing file"
        << "^Error 404: Can not download {center}.*/state\\.ici: redirected to .+/missing/.+/state\\.ici: server "
           "replied 404 Not Found" + notRunning
        << true;
    QTest::newRow("packs that redirect to themselves")
        << "pack redirect loop" << "^Error 36: .+: Too many redirects for {center}.+\\.ozpc$" << false;
    QTest::newRow("packs that redirect where nothing listens")
        << "pack redirect to a closed port"
        << "^Error 36: .+: {center}[^ ]+\\.ozpc: redirected to {closed}pack-to-closed/.+\\.ozpc: Connection refused"
               + notRunning
        << false;
    const QString damagedCenter = QStringLiteral(
        "\\. The center's files are damaged or were changed after publishing: publish again, or look at a cache or "
        "proxy in between\\.$");
    QTest::newRow("a damaged tree")
        << "damaged tree"
        << "^Error 37: The update center's tree of version 2 is damaged: {center}.*/updates/trees/2\\.tree: "
           "its CRC-32 is [0-9a-fA-F]+, not [0-9a-fA-F]+" + damagedCenter
        << true;
    QTest::newRow("a damaged state document")
        << "damaged state document"
        << "^Error 37: Invalid JSON datas in state\\.json: {center}.*/updates/state\\.ici: line \\d+, column \\d+: .+"
               + damagedCenter
        << true;
    QTest::newRow("a damaged update list")
        << "damaged update list"
        << "^Error 37: Invalid JSON datas in mesh\\.json: {center}.*/updates/mesh: (it is not "
           "snappy-compressed data|offset \\d+: .+)" + damagedCenter
        << true;
    QTest::newRow("a server without range requests")
        << "no ranges"
        << "^Error 36: .+: Http response status is 200 - expected 206 for {center}.+\\.ozpc\\. The server does not "
           "answer HTTP range requests; osmero-update needs one that does\\.$"
        << false;
    QTest::newRow("a damaged pack")
        << "damaged pack"
        << "^Error 37: The update center's content pack is damaged: http\\S+\\.ozpc: \\S+: (inflating failed: |(MD5|CRC-32) "
           "of the (decoded|packed) bytes is |VCDIFF decoding failed: ).+\\. The center's files are damaged or were "
           "changed after publishing: publish again, or look at a cache or proxy in between\\.$"
        << false;
    const QString writeThere = QStringLiteral("\\. Run osmero-update as a user who may write there\\.$");
    // Where the user may not write, osmero-service is asked to, through
    // pkexec: with none installed, or none that may ask for a password.
    const QString noAdministrator = QStringLiteral(
        "^Error 146: The update needs administrator rights: (pkexec is not installed\\. Install pkexec "
        "\\(policykit-1\\), then try again|the request was refused\\. Try again with the password of a user who "
        "may administer this computer)\\.$");
    QTest::newRow("a directory the user may not write") << "read-only directory" << noAdministrator << true;
    QTest::newRow("a missing directory in one the user may not write")
        << "read-only parent" << noAdministrator << true;
    // The player's own folder: giving themselves the right does, no
    // administrator is asked.
    const QString openItYourself = QStringLiteral(
        "\\. Give yourself the right to write in {own}: chmod u\\+w {own}, then try again\\.$");
    QTest::newRow("a directory of the user's own that its mode closes")
        << "own read-only directory"
        << "^Error 146: Can't write {dir} to disk: {dir}: Permission denied" + openItYourself << true;
    QTest::newRow("a missing directory in one of the user's own that its mode closes")
        << "own read-only parent"
        << "^Error 146: Can't write {dir} to disk: {own}: Permission denied" + openItYourself << true;
    // So is a folder inside the game that the update writes in; one that
    // another user owns keeps the advice of any folder closed to this user.
    QTest::newRow("a folder of the user's own game that its mode closes")
        << "own read-only folder in the game"
        << "^Error 146: Refusing the file path \"data/[^\"]+\": {own}: Permission denied" + openItYourself << true;
    // One command opens them all.
    QTest::newRow("two folders of the user's own game that their mode closes")
        << "own read-only folders in the game"
        << "^Error 146: Refusing the file path \"data/[^\"]+\": {own}: Permission denied; Refusing the file path "
           "\"maps/m1\\.map\": {maps}: Permission denied\\. Give yourself the right to write in {own} and {maps}: "
           "chmod u\\+w {own} {maps}, then try again\\.$"
        << true;
    QTest::newRow("a folder of another user's in the user's own game")
        << "others' folder in the game"
        << "^Error 146: Refusing the file path \"data/[^\"]+\": {own}: Permission denied" + writeThere << true;
    QTest::newRow("a cache directory behind one the user may not read")
        << "unreachable cache"
        << "^Can not load the project in {dir}: Cache directory {locked}/cache/Brenvo can not be reached: "
           "Permission denied" + writeThere
        << true;
    QTest::newRow("a game that does not fit on its disk")
        << "game disk full"
        << "^Error 145: Not enough space on disk to update: needs \\d+(\\.\\d+)? [KMG]?B free on {dir}, "
           "\\d+(\\.\\d+)? [KMG]?B free\\. Free some disk space and run "
           "osmero-update again\\.$"
        << true;
    QTest::newRow("a file of the player's where the new version has a folder")
        << "file in the way"
        << "^Error 146: Refusing the file path \"maps/m2\\.map\": the file \"{dir}/maps\", which is not the game's, "
           "stands where the new version has a folder; move it out of the game folder, then update again$"
        << true;
    // This user's lock in its cache, refused by name, never waited on.
    QTest::newRow("a FIFO at the lock file")
        << "lock fifo" << "^Error 149: Can't lock update directory: {lock}: is a FIFO, not a regular file$" << true;
    QTest::newRow("a link at the lock file")
        << "lock link" << "^Error 149: Can't lock update directory: {lock}: is a symbolic link, not a regular file$"
        << true;
    QTest::newRow("a folder at the lock file")
        << "lock folder" << "^Error 149: Can't lock update directory: {lock}: Is a directory$" << true;
    QTest::newRow("a download cache that fills its disk")
        << "cache disk full"
        << "^Error \\d+: .+: Can't write .+: No space left on device\\. Free some disk space and run osmero-update "
           "again\\.$"
        << false;
}

void tst_FailureCauses::lastLineSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(bool, beforeWork);
    Setup setup;
    QString skip;
    if (!prepare(kind, setup, &skip)) {
        if (!skip.isEmpty())
            QSKIP(qPrintable(skip));
        return;
    }
    const int before = m_fixture.center().server().requests().size();
    const UpdateHostFixture::Run outcome = run(setup);
    QCOMPARE(outcome.exitCode, 1);
    const QString last = UpdateHostFixture::lastLine(outcome.err);
    QString pattern = line;
    for (auto it = setup.words.cbegin(); it != setup.words.cend(); ++it)
        pattern.replace(it.key(), QRegularExpression::escape(it.value()));
    // Credentials in a proxy's URL never reach the screen.
    QVERIFY2(!(outcome.out + outcome.err).contains("secret"), outcome.err.constData());
    QVERIFY2(QRegularExpression(pattern).match(last).hasMatch(),
             qPrintable(QStringLiteral("%1\n  does not match\n%2\n  after\n%3").arg(last, pattern, outcome.out)));
    if (beforeWork) {
        for (const NginxServer::Request& request : m_fixture.center().server().requests().mid(before))
            QVERIFY2(!request.uri.endsWith(QLatin1String(".ozpc")), qPrintable(request.uri));
    }
}

QTEST_GUILESS_MAIN(tst_FailureCauses)
#include "tst_FailureCauses.moc"
