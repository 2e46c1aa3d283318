/*
 * Starts the real osmero-service executable and watches it from outside: exit codes, messages, log
 * lines and changes on disk. Some tests play the engine themselves, with the server that init()
 * starts, startService() and authenticatedService(), and find the messages in `m_received`. The
 * others go through ProcessOsmeroServiceProvider and ElevatedOperationsManager, which start a
 * service of their own and leave `m_process` unset. Those tests keep provider and manager in a
 * scope or let them end with the test, because the service ends with its provider.
 */
#include "local/serialization/ProjectLoader.h"
#include "messaging/HelloMSCommand.h"
#include "messaging/LogMSCommand.h"
#include "messaging/OsmeroMSHandshake.h"
#include "messaging/OsmeroMSPeer.h"
#include "messaging/OsmeroMSServer.h"
#include "service/AbstractOsmeroServiceController.h"
#include "service/ElevatedOperationCommand.h"
#include "service/ElevatedOperationFinishedCommand.h"
#include "service/ElevatedOperations.h"

#include <LinkedDirectory.h>
#include <LogCapture.h>
#include <TestFiles.h>
#include <TreeState.h>
#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>
#include <bvo/osmero/Project.h>
#include <vornik/UserRights.h>

#include <QDirIterator>
#include <QProcess>
#include <QtConcurrent>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bvo::osmero;

namespace {

// The service has to be built into the directory of the test program; init() fails with a message
// if it is not there.
QString servicePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/osmero-service");
}

// The processes named `name` whose parent is `parent`.
QList<qint64> childProcesses(qint64 parent, const QByteArray& name)
{
    // Reads /proc/<pid>/stat, which looks like "812 (osmero-service) S 640 ...": number, name in
    // parentheses, state, parent.
    QList<qint64> pids;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        // Entries of /proc that are no processes have no such file, and a process may end between
        // listing and opening.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // A process name may itself contain spaces or parentheses, so the fields are counted from
        // the last one. In the example "S 640 ..." is left, and field 1 is the parent, 640.
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (line.contains("(" + name + ")") && fields.size() > 1 && fields.at(1).toLongLong() == parent)
            pids.append(it.fileName().toLongLong());
    }
    return pids;
}

// The osmero-service processes this test process started.
QList<qint64> serviceChildren()
{
    // The kernel keeps at most 15 characters of a process name; "osmero-service" has 14 and is
    // found whole.
    return childProcesses(getpid(), "osmero-service");
}

} // namespace

// osmero-service as a real process: against a stand-in engine made of the
// library's own server and handshake, and behind the engine's provider and
// manager.
class tst_OsmeroService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void refusesAMissingPort_data();
    void refusesAMissingPort();
    void refusesAMissingSecret();
    void registrationsArePrintedOnRequest();
    void endsWithTheEngine_data();
    void endsWithTheEngine();
    void answersEachOperationWithItsId();
    void everyKindThroughTheManager();
    void actsOnlyInItsDirectories_data();
    void actsOnlyInItsDirectories();
    void serviceThatEndsOrFallsSilentFailsEveryWaitingCall_data();
    void serviceThatEndsOrFallsSilentFailsEveryWaitingCall();
    void rootInstallationSavesThroughTheService();
    void removesItsFolderOnlyWhereItWasGiven_data();
    void removesItsFolderOnlyWhereItWasGiven();
    void actsInTheOpenedFolderOnlyWhileItStandsThere();

private:
    // Starts the service towards the stand-in engine, handing it `secret`.
    void startService(const QByteArray& secret);
    // The engine side of the service's connection, once it has proven itself.
    OsmeroMSPeer* authenticatedService();

    // Fresh for each test; the one directory that startService() allows the service to act in.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<OsmeroMSServer> m_server;
    // Set by startService() alone; the tests that use their own QProcess or the provider leave it
    // null.
    QScopedPointer<QProcess> m_process;
    // The raw bytes. startService() writes them as hex, and the engine's handshake uses them as
    // they are.
    QByteArray m_secret;
    // Connections in the order they came in. The list does not own the peers.
    QList<OsmeroMSPeer*> m_peers;
    // What the service sent after the handshake. The shared pointers keep the commands alive while
    // a test holds plain pointers to them.
    QList<AbstractOsmeroMSCommandPtr> m_received;
};

// Qt Test calls this before each test and each row of its data, so no row sees the connections or
// files of another.
void tst_OsmeroService::init()
{
    QVERIFY2(QFile::exists(servicePath()), "osmero-service is built next to the tests");
    m_dir.reset(new QTemporaryDir);
    m_server.reset(new OsmeroMSServer);
    // Port 0 lets the system pick a free one; startService() asks the server for the number it
    // got.
    m_server->setConnection(QHostAddress::LocalHost, 0);
    QVERIFY(m_server->start());
    // Thirty-two characters taken as raw bytes, which toHex() turns into the 64 digits the service
    // demands.
    m_secret = QByteArray("0123456789abcdef0123456789abcdef");
    // Runs in the event loop, so a test has to wait with a function that processes events before
    // it looks at `m_peers`.
    connect(m_server.data(), &OsmeroMSServer::connected, this, [this](OsmeroMSPeer* peer) { m_peers.append(peer); });
}

void tst_OsmeroService::cleanup()
{
    // The service is killed and waited for before the server goes away, so no test leaves a
    // process behind even when it failed halfway.
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished();
    }
    m_process.reset();
    // The pointers are dropped before the server that handed them out is destroyed.
    m_peers.clear();
    m_received.clear();
    m_server.reset();
    m_dir.reset();
}

void tst_OsmeroService::startService(const QByteArray& secret)
{
    m_process.reset(new QProcess);
    // What the service prints appears in the output of the test run.
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(servicePath(),
                     {QStringLiteral("--port=%1").arg(m_server->port()), QStringLiteral("--allow=") + m_dir->path()});
    // A failure here returns from startService() alone. The callers carry on and fail in their own
    // wait for a connection.
    QVERIFY(m_process->waitForStarted());
    // The line end lets the service stop reading right after the 64 digits.
    m_process->write(secret.toHex() + '\n');
    // The channel is closed once the pending bytes are written, so the secret still arrives
    // complete.
    m_process->closeWriteChannel();
}

// Plays the engine up to the point where operations may be sent. Returns null if the service does
// not connect or the handshake does not succeed within 10 s each.
OsmeroMSPeer* tst_OsmeroService::authenticatedService()
{
    startService(m_secret);
    if (!QTest::qWaitFor([this] { return m_peers.size() == 1; }, 10000))
        return nullptr;
    OsmeroMSPeer* peer = m_peers.first();
    OsmeroMSHandshake handshake(OsmeroMSHandshake::Engine, peer, m_secret);
    // The spy has to be there before start(), or a quick success could go unnoticed.
    QSignalSpy succeeded(&handshake, &OsmeroMSHandshake::succeeded);
    handshake.start();
    if (!succeeded.wait(10000))
        return nullptr;
    // Connected after the handshake, so `m_received` starts with what the service sends as an
    // accepted partner.
    connect(peer, &OsmeroMSPeer::commandReceived, this,
            [this](AbstractOsmeroMSCommandPtr command) { m_received.append(command); });
    return peer;
}

void tst_OsmeroService::refusesAMissingPort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no port") << QStringList();
    QTest::newRow("port 0") << QStringList{"--port=0"};
    // 65536 is 2^16; main() narrows the number to 16 bits, which leaves 0, the value it treats as
    // no port.
    QTest::newRow("port 65536 cuts to 0") << QStringList{"--port=65536"};
    // toUInt() returns 0 for text that is no number, so this row ends in the same check.
    QTest::newRow("not a number") << QStringList{"--port=abc"};
}

// No secret is written here: the port is checked before standard input is read, so the service
// must end by itself.
void tst_OsmeroService::refusesAMissingPort()
{
    QFETCH(QStringList, arguments);
    QProcess service;
    service.start(servicePath(), arguments);
    QVERIFY(service.waitForFinished(10000));
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 1);
    QVERIFY(m_peers.isEmpty());
}

void tst_OsmeroService::refusesAMissingSecret()
{
    // Three ways to have no secret: no input at all, a line that is not hex, and a line of 63 hex
    // digits, one short of the 64 required.
    for (const QByteArray& input : {QByteArray(), QByteArray("not hex\n"), QByteArray(63, 'a') + '\n'}) {
        QProcess service;
        service.start(servicePath(), {QStringLiteral("--port=%1").arg(m_server->port())});
        QVERIFY(service.waitForStarted());
        service.write(input);
        // Without the end of input, the service would sit out its time limit for the secret in the
        // empty case.
        service.closeWriteChannel();
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 1);
    }
    QVERIFY2(m_peers.isEmpty(), "without a secret the service does not connect");
}

void tst_OsmeroService::registrationsArePrintedOnRequest()
{
    QProcess service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BV_DEBUG_SR"), QStringLiteral("true"));
    service.setProcessEnvironment(environment);
    // Without a port the service ends by itself, which leaves just the printed registrations to
    // look at.
    service.start(servicePath(), QStringList());
    QVERIFY(service.waitForFinished(10000));
    const QByteArray printed = service.readAllStandardOutput();
    QVERIFY(printed.contains("[Static Registery] Registering HelloMSCommandCreator as \"HELLO\" in "
                             "StaticRegistery<QByteArray,AbstractOsmeroMSCommandCreator>\n"));
    // The total over all registries in the service. A creator that is added, or that the linker
    // drops, changes this number.
    QCOMPARE(printed.count("[Static Registery] Registering "), 13);
    QCOMPARE(printed.count("as \"ELEVATEDOPERATION\""), 1);
}

void tst_OsmeroService::endsWithTheEngine_data()
{
    QTest::addColumn<bool>("authenticate");
    // onDisconnected() returns 0 after a successful handshake and 1 before it.
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the engine closes after the handshake") << true << 0;
    QTest::newRow("the engine closes at once") << false << 1;
}

void tst_OsmeroService::endsWithTheEngine()
{
    QFETCH(bool, authenticate);
    QFETCH(int, exitCode);
    OsmeroMSPeer* peer = nullptr;
    if (authenticate) {
        peer = authenticatedService();
    } else {
        startService(m_secret);
        // The service is connected but this side starts no handshake, so closing meets it
        // unauthenticated.
        QTRY_COMPARE_WITH_TIMEOUT(m_peers.size(), 1, 10000);
        peer = m_peers.first();
    }
    QVERIFY(peer);
    peer->close();
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitCode(), exitCode);
}

void tst_OsmeroService::answersEachOperationWithItsId()
{
    OsmeroMSPeer* service = authenticatedService();
    QVERIFY(service);
    // Sent first and made to last half a second, so that its answer comes after that of the quick
    // operation. The ids are what tells the two answers apart.
    ElevatedExecuteOperation slow({QStringLiteral("/bin/sleep"), QStringLiteral("0.5")}, true);
    slow.setId(41);
    ElevatedMkpathOperation fast(m_dir->filePath("made"));
    fast.setId(42);
    service->sendCommand(new ElevatedOperationCommand(&slow));
    service->sendCommand(new ElevatedOperationCommand(&fast));
    // A valid message, but no operation: the service logs it and sends no result, so two answers
    // are expected for three messages.
    service->sendCommand(new HelloMSCommand("engine"));

    QList<const ElevatedOperationFinishedCommand*> answers;
    QStringList logLines;
    // Rebuilds both lists from scratch, because the wait below calls it again and again and would
    // otherwise count answers twice.
    const auto collect = [&] {
        answers.clear();
        logLines.clear();
        for (const AbstractOsmeroMSCommandPtr& command : qAsConst(m_received)) {
            if (command->name() == "ELEVATEDOPERATIONFINISHED")
                answers.append(static_cast<const ElevatedOperationFinishedCommand*>(command.data()));
            else if (command->name() == "LOG")
                logLines.append(static_cast<const LogMSCommand*>(command.data())->message());
        }
        return answers.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(collect(), 2, 10000);
    // Operation 42 was sent second and is answered first: a running program does not hold up the
    // next operation.
    QCOMPARE(answers.at(0)->id(), 42);
    QCOMPARE(answers.at(0)->result(), QVariant(true));
    QCOMPARE(answers.at(1)->id(), 41);
    // For an executed program the result is its exit code, not a bool as for the folder above.
    QCOMPARE(answers.at(1)->result().toInt(), 0);
    QVERIFY(QFileInfo(m_dir->filePath("made")).isDir());
    QVERIFY2(logLines.filter(QStringLiteral("Unexpected message HELLO")).size() == 1, qPrintable(logLines.join('\n')));
    QVERIFY(logLines.filter(QStringLiteral("Execute /bin/sleep 0.5")).size() == 1);

    // A message the service cannot use is answered, and the service goes on.
    service->send(QStringLiteral("{\"_msg_id\":\"ELEVATEDOPERATION\",\"ot\":9}\n"));
    // Waits for the "ERROR" answer to the malformed message. The check after it shows that the
    // service has not ended over it.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_received.cbegin(), m_received.cend(),
                                         [](const AbstractOsmeroMSCommandPtr& c) { return c->name() == "ERROR"; }),
                             10000);
    QCOMPARE(m_process->state(), QProcess::Running);
}

void tst_OsmeroService::everyKindThroughTheManager()
{
    LogCapture log;
    const QString dir = m_dir->path();
    QVERIFY(writeFile(dir + "/source/a.txt", "a"));
    {
        // Inner scope: leaving it destroys manager and provider, and the check after it expects
        // the service to be gone then.
        ProcessOsmeroServiceProvider provider;
        ElevatedOperationsManager manager;
        manager.setProvider(&provider);
        // The allowed directories are part of the service's start, so they are set before the
        // first operation.
        manager.allowDirectories({dir});

        QVERIFY(manager.mkpath(dir + "/made/deep"));
        QVERIFY(QFileInfo(dir + "/made/deep").isDir());
        QVERIFY(manager.copy(dir + "/source", dir + "/copy", false, true));
        QCOMPARE(readFile(dir + "/copy/a.txt"), QByteArray("a"));
        QVERIFY(manager.rename(dir + "/copy/a.txt", dir + "/made/b.txt", false, false));
        QVERIFY(!QFile::exists(dir + "/copy/a.txt"));
        // The length is given because the content has a zero byte in the middle, where a plain C
        // string would end. The call after it appends 7 more bytes, which makes the 14 compared
        // below.
        QVERIFY(manager.write(dir + "/made/w.txt", QByteArray("one\0two", 7), false));
        QVERIFY(manager.write(dir + "/made/w.txt", "  three", true));
        QCOMPARE(readFile(dir + "/made/w.txt"), QByteArray("one\0two  three", 14));
        QVERIFY(manager.setPermissions(dir + "/made/w.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, 0));
        // The mask picks two bits: reading by the group must be on and execution by the owner
        // still off, so that setExecutable() has something to change.
        QCOMPARE(QFile::permissions(dir + "/made/w.txt") & (QFile::ReadGroup | QFile::ExeOwner), QFile::ReadGroup);
        QVERIFY(manager.setExecutable(dir + "/made/w.txt", true));
        QVERIFY(QFile::permissions(dir + "/made/w.txt").testFlag(QFile::ExeOwner));
        QVERIFY(manager.remove(dir + "/copy", true));
        QVERIFY(!QFileInfo::exists(dir + "/copy"));
        // The exit code of the program comes back unchanged, while -2 stands for a program that
        // could not be started.
        QCOMPARE(manager.execute({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 5")}), 5);
        QCOMPARE(manager.execute({QStringLiteral("/nonexistent")}), -2);
        QVERIFY(manager.launch({QStringLiteral("/bin/true")}));
        QVERIFY(!manager.remove(QStringLiteral("relative"), true));

        QVERIFY(log.contains(QStringLiteral("Starting service %1 on port").arg(servicePath()), 3));
        // The service's own log lines arrive over the connection, possibly after the call that
        // caused them has returned, hence the retry.
        QTRY_VERIFY(log.contains(QStringLiteral("[Service]")));
        QVERIFY(log.contains(QStringLiteral("Refused path \"relative\": not absolute"), 4));
        // Asking for another controller while the service runs must reuse it: the log says so and
        // there is still one process.
        QScopedPointer<AbstractOsmeroServiceController> again(provider.createController());
        QVERIFY(again);
        QVERIFY(log.contains(QStringLiteral("Service already initialized"), 1));
        QCOMPARE(serviceChildren().size(), 1);

        // A directory the service was not started with: a new service.
        const QTemporaryDir later;
        // Refused by the running service. Allowing the directory afterwards makes the same call
        // succeed, through a second start of the service.
        QVERIFY(!manager.mkpath(later.filePath("x")));
        manager.allowDirectories({later.path()});
        QVERIFY(manager.mkpath(later.filePath("x")));
        QVERIFY(log.contains(QStringLiteral("Stopping the service: its directories changed"), 3));
        QCOMPARE(log.count(QStringLiteral("Starting service %1 on port").arg(servicePath()), 3), 2);
        // The replaced service may need a moment to disappear, so the count is retried until one
        // is left.
        QTRY_COMPARE(serviceChildren().size(), 1);
    }
    QTRY_VERIFY2(serviceChildren().isEmpty(), "the service ends with its provider");
}

void tst_OsmeroService::actsOnlyInItsDirectories_data()
{
    // An index into LinkedDirectory::rows(); the test fetches the rows again and picks the same
    // one.
    QTest::addColumn<int>("row");
    const QVector<LinkedDirectory::Row> rows = LinkedDirectory::rows();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows.at(i).what) << i;
}

// The service resolves every path itself: a write that a link leads out of
// the project is refused, the reason reaches the engine and nothing
// outside changes.
void tst_OsmeroService::actsOnlyInItsDirectories()
{
    QFETCH(int, row);
    const LinkedDirectory links(m_dir->filePath("game"));
    QVERIFY(links.isValid());
    const LinkedDirectory::Row r = LinkedDirectory::rows().at(row);
    // Taken before the write and compared at the end, whatever the outcome should be.
    const QMap<QString, QByteArray> outside = links.outsideContent();
    LogCapture log;
    bool written = false;
    QString refusal;
    {
        // The manager is gone after this scope, so the refusal text is copied out inside it.
        ProcessOsmeroServiceProvider provider;
        ElevatedOperationsManager manager;
        manager.setProvider(&provider);
        manager.allowDirectories({links.project()});
        written = manager.write(links.projectPath(r.path), "written", false);
        refusal = manager.lastRefusal();
    }
    if (LinkedDirectory::refused(r, true)) {
        QVERIFY(!written);
        QVERIFY2(refusal.contains(links.expectedReason(r)), qPrintable(refusal));
        QVERIFY(log.contains(QStringLiteral("The elevated service refused an operation: ") + refusal, 5));
    } else {
        QVERIFY(written);
        QCOMPARE(refusal, QString());
        // The path may lead through a link that stays inside the project; the canonical path names
        // the file that was really written.
        QCOMPARE(readFile(QFileInfo(links.projectPath(r.path)).canonicalFilePath()), QByteArray("written"));
    }
    // Checked for permitted writes as well: they must not touch anything outside either.
    QCOMPARE(links.outsideContent(), outside);
}

void tst_OsmeroService::serviceThatEndsOrFallsSilentFailsEveryWaitingCall_data()
{
    QTest::addColumn<int>("stopping"); // the signal sent to the service
    QTest::addColumn<QString>("reason"); // after the operation's name
    // A killed process loses its connection, which the engine notices at once. A stopped one keeps
    // it open and simply stays silent, so there the time limit has to end the waiting.
    QTest::newRow("killed") << int(SIGKILL) << "osmero-service ended before it answered";
    QTest::newRow("stopped, silent") << int(SIGSTOP) << "osmero-service did not answer within 2 s";
}

// Calls wait for programs the service runs, three on workers and one on the
// manager's own thread, when the service is killed or stopped: each fails
// within seconds, naming its operation, without waiting for its program.
void tst_OsmeroService::serviceThatEndsOrFallsSilentFailsEveryWaitingCall()
{
    QFETCH(int, stopping);
    QFETCH(QString, reason);
    ProcessOsmeroServiceProvider provider;
    ElevatedOperationsManager manager;
    manager.setProvider(&provider);
    manager.allowDirectories({m_dir->path()});
    // The first operation brings the service up, so its process number is known before the calls
    // start.
    QVERIFY(manager.mkpath(m_dir->filePath("up")));
    const QList<qint64> services = serviceChildren();
    QCOMPARE(services.size(), 1);
    const qint64 service = services.first();
    // A silent service is one that lets a request wait past its time.
    if (stopping == SIGSTOP)
        manager.setAnswerTimeLimit(2000);

    // Ten seconds is well over the 5 s allowed further down, so a caller that waited for its
    // program would be caught.
    const QStringList sleeper{QStringLiteral("/bin/sleep"), QStringLiteral("10")};
    // Asks for the failure on the thread that made the call, right after it, and returns both
    // together.
    const auto call = [&manager, sleeper] {
        const int code = manager.execute(sleeper);
        return qMakePair(code, manager.lastFailure());
    };
    QList<QFuture<QPair<int, QString>>> callers;
    for (int i = 0; i < 3; ++i)
        callers << QtConcurrent::run(call);
    QElapsedTimer clock;
    // A timer on this thread, started before this thread makes its own call. It fires because
    // execute() lets events through while it waits.
    QTimer signaller;
    signaller.setInterval(10);
    connect(&signaller, &QTimer::timeout, this, [&] {
        // Waits until all four programs run under the service, three for the workers and one for
        // this thread, so that the signal finds every call waiting.
        if (childProcesses(service, "sleep").size() < 4)
            return;
        // Stopped first, so the signal is sent once and the clock is not restarted.
        signaller.stop();
        clock.start();
        ::kill(pid_t(service), stopping);
    });
    signaller.start();
    const QPair<int, QString> own = call();
    const QList<qint64> programs = childProcesses(service, "sleep");
    for (int i = 0; i < 3; ++i) {
        QTRY_VERIFY(callers.at(i).isFinished());
        // -1 means that there was no answer, as opposed to an exit code of the program. The text
        // starts with the operation and ends with the reason of this row.
        QCOMPARE(callers.at(i).result(), qMakePair(-1, "Execute /bin/sleep 10: " + reason));
    }
    QCOMPARE(own, qMakePair(-1, "Execute /bin/sleep 10: " + reason));
    QVERIFY2(clock.elapsed() < 5000, "the callers did not wait for their programs");
    // SIGKILL also ends a process held by SIGSTOP, so the silent service needs no waking first.
    for (const qint64 program : programs)
        ::kill(pid_t(program), SIGKILL);
    ::kill(pid_t(service), SIGKILL);
    // With the service gone, a later call has to fail as well instead of hanging.
    QVERIFY(!manager.mkpath(m_dir->filePath("after")));
}

void tst_OsmeroService::rootInstallationSavesThroughTheService()
{
    Osmero root;
    const QString projectPath = m_dir->filePath("install/game");
    const QString cachePath = m_dir->filePath("cache");
    std::unique_ptr<Project> project(
        bv_load_project(root.api(), QStringLiteral("game"), QDir(projectPath), QDir(cachePath), true));
    QVERIFY(project);
    // Creates the installation directly, without a manager, so there is something to change as a
    // root installation afterwards.
    QVERIFY(project->save(nullptr));

    // From here on saving has to go through the manager it is given. The changed setting gives it
    // something new to write.
    qputenv("BV_INSTALL_AS_ROOT", "1");
    project->setSetting(QStringLiteral("changed"), 1);
    LogCapture log;
    {
        ProcessOsmeroServiceProvider provider;
        ElevatedOperationsManager manager;
        manager.setProvider(&provider);
        // Both are needed: the files are moved out of the cache and into the installation.
        manager.allowDirectories({projectPath, cachePath});
        const bool saved = project->save(&manager);
        // Unset before the check, which returns from the test on failure and would leave the
        // variable to the tests that follow.
        qunsetenv("BV_INSTALL_AS_ROOT");
        QVERIFY2(saved, "the service moves the tree and the settings into the installation");
    }
    // The copies are staged in the project's cache directory.
    const QDir staging = project->cacheDirectory();
    QVERIFY(log.contains(QStringLiteral("Move ") + staging.filePath(QStringLiteral("project_tree")) + QStringLiteral(" -> "), 1));
    QVERIFY(readFile(projectPath + "/.osmero/project_settings").contains("changed=1"));
    // No staged file may stay behind once it has been moved.
    QCOMPARE(staging.entryList(QStringList("project_*"), QDir::Files), QStringList());
}

void tst_OsmeroService::removesItsFolderOnlyWhereItWasGiven_data()
{
    QTest::addColumn<QString>("swap"); // what takes the game's place once the engine opened it
    QTest::newRow("the folder given") << "none";
    QTest::newRow("a link to the decoy at its place") << "link";
    QTest::newRow("the decoy moved to its place") << "folder";
}

// An uninstallation through the service removes the game folder the engine
// opened, never what a link at its place leads to nor another folder.
void tst_OsmeroService::removesItsFolderOnlyWhereItWasGiven()
{
    QFETCH(QString, swap);
    const QString game = m_dir->filePath("game");
    const QString decoy = m_dir->filePath("decoy");
    // Both folders look like an installed game, so nothing but the identity of the folder can tell
    // the decoy from the right one.
    QVERIFY(writeFile(game + "/.osmero/project_settings", "") && writeFile(game + "/data.bin", "data"));
    QVERIFY(writeFile(decoy + "/.osmero/project_settings", "") && writeFile(decoy + "/secret.txt", "secret"));
    struct stat opened;
    // Device and inode identify the folder itself and stay with it when it is renamed; they are
    // taken before the swap.
    QCOMPARE(::stat(QFile::encodeName(game).constData(), &opened), 0);
    // Where the decoy is found after the swap: at its own path, or at the game's path when it was
    // moved there.
    QString kept = decoy;
    if (swap == "link") {
        QVERIFY(QDir().rename(game, game + ".moved") && QFile::link(decoy, game));
    } else if (swap == "folder") {
        QVERIFY(QDir().rename(game, game + ".moved") && QDir().rename(decoy, game));
        kept = game;
    }
    bool removed;
    QString refusal;
    {
        ProcessOsmeroServiceProvider provider;
        ElevatedOperationsManager manager;
        manager.setProvider(&provider);
        manager.allowDirectories({game});
        // Gets the path and the identity from before the swap. In the two swapped rows they no
        // longer match, and the removal must be refused.
        removed = manager.removeFolder(game, opened.st_dev, opened.st_ino);
        refusal = manager.lastRefusal();
    }
    QCOMPARE(removed, swap == "none");
    // Holds in all three rows: neither the removal of the game nor a refused one may reach into
    // the decoy.
    QCOMPARE(readFile(kept + "/secret.txt"), QByteArray("secret"));
    QVERIFY(QFileInfo(kept + "/.osmero").isDir());
    // The swaps are refused for different reasons. A link fails with the ELOOP text, the error for
    // a link that must not be followed, while a real folder is opened and then found to be another
    // one.
    if (swap == "none")
        QVERIFY(!QFileInfo::exists(game));
    else if (swap == "link")
        QCOMPARE(refusal, game + ": " + QString::fromLocal8Bit(strerror(ELOOP)));
    else
        QCOMPARE(refusal, game + ": is no longer the folder that was opened there");
}

// The game folder given as the engine opened it: the service, started
// once, acts there until another folder is moved to its place, then
// refuses every operation there, naming the folder and both owners, and
// leaves that folder as it was.
void tst_OsmeroService::actsInTheOpenedFolderOnlyWhileItStandsThere()
{
    const QString game = m_dir->filePath("game");
    const QString other = m_dir->filePath("other");
    QVERIFY(writeFile(game + "/data.bin", "game's") && writeFile(other + "/data.bin", "other's"));
    // Only root can give a folder away. As root the two owners in the refusal differ; otherwise
    // both folders belong to the user running the test and the message names the same owner twice.
    if (::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    struct stat opened;
    QCOMPARE(::stat(QFile::encodeName(game).constData(), &opened), 0);
    const QString refusal = QStringLiteral("%1: is %2, not the folder that was opened there, which is %3")
                                .arg(game, bvo::UserRights::whose(::geteuid() == 0 ? 65534 : opened.st_uid),
                                     bvo::UserRights::whose(opened.st_uid));
    {
        ProcessOsmeroServiceProvider provider;
        ElevatedOperationsManager manager;
        manager.setProvider(&provider);
        // Unlike a bare path, this carries device, inode and owner, so the service can compare
        // them with what stands at the path later.
        manager.allowDirectories({ServiceFolder(game, {opened.st_dev, opened.st_ino}, opened.st_uid)});
        // Has to succeed before the swap: it starts the service and shows that the folder is
        // accepted while it is the opened one.
        QVERIFY2(manager.write(game + "/first.txt", "first", false), qPrintable(manager.lastRefusal()));

        // Swaps the folders under the running service; the path stays the same and its identity
        // changes.
        QVERIFY(QDir().rename(game, game + ".opened") && QDir().rename(other, game));
        const TreeState before(game);
        QVERIFY(!manager.write(game + "/second.txt", "second", false));
        QCOMPARE(manager.lastRefusal(), refusal);
        QVERIFY(!manager.remove(game + "/data.bin", false));
        QCOMPARE(manager.lastRefusal(), refusal);
        QVERIFY(!manager.removeFolder(game, opened.st_dev, opened.st_ino));
        QCOMPARE(manager.lastRefusal(), refusal);
        // None of the three refused calls may have left a trace, such as a temporary file, in the
        // folder that took the place.
        QCOMPARE(TreeState(game).changesSince(before), QStringList());
    }
    // The opened folder keeps its content under its new name, including the file written before
    // the swap.
    QCOMPARE(readFile(game + ".opened/first.txt"), QByteArray("first"));
    QCOMPARE(readFile(game + ".opened/data.bin"), QByteArray("game's"));
}

// Sockets, timers and processes need an event loop but no screen, so a QCoreApplication is enough
// here.
QTEST_GUILESS_MAIN(tst_OsmeroService)
#include "tst_OsmeroService.moc"
