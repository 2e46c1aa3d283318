#include "service/AbstractOsmeroServiceController.h"
#include <bvo/osmero/AbstractOsmeroServiceProvider.h>
#include "service/ElevatedOperations.h"
#include <bvo/osmero/ElevatedOperationsManager.h>

#include <LogCapture.h>

#include <QtConcurrent>
#include <QtTest>

#include <thread>

using namespace bvo::osmero;

namespace {

// Records what it is asked to send; answers each operation with `answer`
// on the next turn of the event loop when that is set.
class FakeController : public AbstractOsmeroServiceController
{
public:
    bool accept = true;
    QVariant answer;
    QString refusal;
    QList<int> ids;
    QList<QVariantMap> sent;

    bool execute(ElevatedOperation* operation) override
    {
        if (!accept)
            return false;
        const int id = operation->id();
        ids.append(id);
        QVariantMap fields{{QStringLiteral("type"), operation->type()}};
        if (auto* copy = dynamic_cast<ElevatedCopyOperation*>(operation)) {
            fields.insert(QStringLiteral("overwrite"), copy->overwrite);
            fields.insert(QStringLiteral("recursive"), copy->recursive);
        }
        sent.append(fields);
        if (answer.isValid()) {
            const QVariant result = answer;
            const QString why = refusal;
            QTimer::singleShot(0, this, [this, id, result, why] {
                emit operationFinished(id + 1000, false); // for nobody: ignored
                emit operationFinished(id, result, why);
            });
        }
        return true;
    }
    void lose() { emit serviceLost(); }
};

// Hands out a controller (or none) after spinning the event loop for
// waitMs, as the process provider does while it waits for the service.
class FakeProvider : public AbstractOsmeroServiceProvider
{
public:
    bool succeed = true;
    int calls = 0;
    int waitMs = 0;
    QVariant answer;
    ServiceFolders allowed;
    StartFailure failure; // told while it does not succeed
    QPointer<FakeController> controller; // the manager's

    void setAllowedDirectories(const ServiceFolders& directories) override { allowed = directories; }
    StartFailure startFailure() const override { return succeed ? StartFailure() : failure; }
    void cancelStart() override
    {
        canceled = true;
        if (wait)
            wait->quit();
    }
    bool canceled = false;
    QEventLoop* wait = nullptr; // while createController waits

    AbstractOsmeroServiceController* createController() override
    {
        ++calls;
        canceled = false;
        if (waitMs > 0) {
            QEventLoop loop;
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
            wait = &loop;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            wait = nullptr;
        }
        if (!succeed || canceled)
            return nullptr;
        controller = new FakeController;
        controller->answer = answer;
        return controller;
    }
};

} // namespace

class tst_ElevatedOperationsManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void requestsFailWithoutProvider();
    void movesAreLoggedBeforeFailing();
    void failedElevationIsFinal();
    void failedElevationSaysWhyAndMayBeRetried_data();
    void failedElevationSaysWhyAndMayBeRetried();
    void idsCountUpAndArgumentsMapToFields();
    void resultsConvertPerRequest_data();
    void resultsConvertPerRequest();
    void refusedOperationFailsAtOnce();
    void directoriesReachTheServiceAndRefusalsTheirCaller();
    void lostServiceReleasesEveryWaitingCaller();
    void requestsDuringElevationWaitForIt();
    void canceledElevationEndsAtOnceAndIsNotFinal();
    void unansweredRequestFailsInTime_data();
    void unansweredRequestFailsInTime();
    void blockedThreadFailsEveryRequest();

private:
    // A manager with a fake provider; tests set the provider up before the
    // first request.
    QScopedPointer<FakeProvider> m_provider;
    QScopedPointer<ElevatedOperationsManager> m_manager;
};

void tst_ElevatedOperationsManager::init()
{
    m_provider.reset(new FakeProvider);
    m_manager.reset(new ElevatedOperationsManager);
    m_manager->setProvider(m_provider.data());
}

void tst_ElevatedOperationsManager::cleanup()
{
    m_manager.reset();
    m_provider.reset();
}

void tst_ElevatedOperationsManager::requestsFailWithoutProvider()
{
    LogCapture log;
    ElevatedOperationsManager manager;
    QVERIFY2(!manager.isElevated(), "no request made yet");

    QVERIFY(!manager.mkpath(QStringLiteral("/x")));
    QVERIFY(!manager.write(QStringLiteral("/x"), "data", false));
    QVERIFY(!manager.remove(QStringLiteral("/x"), true));
    QVERIFY(!manager.launch({QStringLiteral("/bin/true")}));
    QCOMPARE(manager.execute({QStringLiteral("/bin/true")}), -1);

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

void tst_ElevatedOperationsManager::failedElevationIsFinal()
{
    LogCapture log;
    m_provider->succeed = false;
    FakeProvider second;
    m_manager->setProvider(&second);
    QVERIFY(log.contains(QStringLiteral("provider already set"), 4));

    QCOMPARE(m_manager->execute({QStringLiteral("/bin/true")}), -1);
    QVERIFY(!m_manager->mkpath(QStringLiteral("/x")));
    QCOMPARE(m_provider->calls, 1);
    QCOMPARE(second.calls, 0);
    QCOMPARE(log.count(QStringLiteral("Can't create an elevation controller"), 5), 1);
    QCOMPARE(log.count(QStringLiteral("Elevation already failed"), 5), 1);
    QVERIFY(m_manager->isElevated());
}

void tst_ElevatedOperationsManager::failedElevationSaysWhyAndMayBeRetried_data()
{
    QTest::addColumn<QString>("cause"); // the provider's
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("told");  // the manager's
    QTest::newRow("the provider says why") << "the request was dismissed" << "Try again." << "the request was dismissed";
    QTest::newRow("the provider cannot tell") << QString() << QString() << "osmero-service could not be started";
}

// The provider's reason is kept with the failure; once the person asks to
// try again, the next request starts the service anew and succeeds.
void tst_ElevatedOperationsManager::failedElevationSaysWhyAndMayBeRetried()
{
    QFETCH(QString, cause);
    QFETCH(QString, hint);
    QFETCH(QString, told);
    LogCapture log;
    QVERIFY2(m_manager->elevationFailure().cause.isEmpty(), "nothing failed yet");
    m_provider->succeed = false;
    m_provider->failure = {cause, hint};
    QVERIFY(!m_manager->mkpath(QStringLiteral("/x")));
    QCOMPARE(m_manager->elevationFailure().cause, told);
    QCOMPARE(m_manager->elevationFailure().hint, hint);
    QVERIFY(!m_manager->mkpath(QStringLiteral("/x")));
    QCOMPARE(m_provider->calls, 1);

    m_provider->succeed = true;
    m_provider->answer = true;
    m_manager->retryElevation();
    QVERIFY(log.contains(QStringLiteral("Elevation will be tried again"), 3));
    QVERIFY2(m_manager->elevationFailure().cause.isEmpty(), "a retry forgets the failure");
    QVERIFY(m_manager->mkpath(QStringLiteral("/x")));
    QCOMPARE(m_provider->calls, 2);
    QVERIFY(m_manager->elevationFailure().cause.isEmpty());
    // Once it runs, a retry leaves the running service alone.
    m_manager->retryElevation();
    QVERIFY(m_manager->mkpath(QStringLiteral("/y")));
    QCOMPARE(m_provider->calls, 2);
}

void tst_ElevatedOperationsManager::idsCountUpAndArgumentsMapToFields()
{
    m_provider->answer = true;

    QVERIFY(m_manager->mkpath(QStringLiteral("/a")));
    QVERIFY(m_manager->copy(QStringLiteral("/a"), QStringLiteral("/b"), true, false));
    QVERIFY(m_manager->rename(QStringLiteral("/a"), QStringLiteral("/b"), false, true));
    QCOMPARE(m_provider->controller->ids, (QList<int>{1, 2, 3}));
    QCOMPARE(m_provider->controller->sent.at(1).value("type").toInt(), 1);
    QCOMPARE(m_provider->controller->sent.at(1).value("overwrite").toBool(), true);
    QCOMPARE(m_provider->controller->sent.at(1).value("recursive").toBool(), false);
    QCOMPARE(m_provider->controller->sent.at(2).value("type").toInt(), 2);
    QCOMPARE(m_provider->controller->sent.at(2).value("overwrite").toBool(), false);
    QCOMPARE(m_provider->controller->sent.at(2).value("recursive").toBool(), true);
    QCOMPARE(m_provider->calls, 1);
}

void tst_ElevatedOperationsManager::resultsConvertPerRequest_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("expected");
    QTest::newRow("execute gives the exit code") << "execute" << QVariant(3) << 3;
    QTest::newRow("execute of a program that cannot start") << "execute" << QVariant(-2) << -2;
    QTest::newRow("launch started") << "launch" << QVariant(0) << 1;
    QTest::newRow("launch not started") << "launch" << QVariant(-1) << 0;
    QTest::newRow("write failed") << "write" << QVariant(false) << 0;
    QTest::newRow("write done") << "write" << QVariant(true) << 1;
    QTest::newRow("a number answering a bool request") << "write" << QVariant(2) << 1;
}

void tst_ElevatedOperationsManager::resultsConvertPerRequest()
{
    QFETCH(QString, request);
    QFETCH(QVariant, answer);
    QFETCH(int, expected);
    m_provider->answer = answer;
    int result = 0;
    if (request == "execute")
        result = m_manager->execute({QStringLiteral("/bin/true")});
    else if (request == "launch")
        result = m_manager->launch({QStringLiteral("/bin/true")});
    else
        result = m_manager->write(QStringLiteral("/f"), "x", false);
    QCOMPARE(result, expected);
}

void tst_ElevatedOperationsManager::refusedOperationFailsAtOnce()
{
    m_provider->answer = true;
    QVERIFY(m_manager->mkpath(QStringLiteral("/a")));
    m_provider->controller->accept = false;
    QVERIFY(!m_manager->mkpath(QStringLiteral("/a")));
    QCOMPARE(m_manager->execute({QStringLiteral("/bin/true")}), -1);
}

// The directories reach the provider before it starts the service; the
// service's reason for a refusal reaches the thread that asked, and only it.
void tst_ElevatedOperationsManager::directoriesReachTheServiceAndRefusalsTheirCaller()
{
    m_manager->allowDirectories({QStringLiteral("/game"), QStringLiteral("/cache"), QStringLiteral("/game"), QString()});
    m_provider->answer = true;
    LogCapture log;
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/a")));
    QCOMPARE(m_provider->allowed, (ServiceFolders{QStringLiteral("/game"), QStringLiteral("/cache")}));
    QCOMPARE(m_manager->lastRefusal(), QString());

    m_provider->controller->answer = false;
    m_provider->controller->refusal = QStringLiteral("why");
    QVERIFY(!m_manager->write(QStringLiteral("/elsewhere/f"), "x", false));
    QCOMPARE(m_manager->lastRefusal(), QStringLiteral("why"));
    QVERIFY(log.contains(QStringLiteral("The elevated service refused an operation: why"), 5));
    QCOMPARE(QtConcurrent::run([this] { return m_manager->lastRefusal(); }).result(), QString());

    m_provider->controller->answer = true;
    m_provider->controller->refusal.clear();
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/b")));
    QCOMPARE(m_manager->lastRefusal(), QString());
    QCOMPARE(m_provider->calls, 1);

    // A directory learnt once the service runs: the next request elevates
    // again, with every directory.
    m_manager->allowDirectories({QStringLiteral("/backup")});
    QVERIFY(log.contains(QStringLiteral("The elevated service will start again to act in /backup"), 3));
    QVERIFY(m_manager->mkpath(QStringLiteral("/backup/a")));
    QCOMPARE(m_provider->calls, 2);
    QCOMPARE(m_provider->allowed,
             (ServiceFolders{QStringLiteral("/game"), QStringLiteral("/cache"), QStringLiteral("/backup")}));
    QVERIFY(m_manager->mkpath(QStringLiteral("/backup/b")));
    QCOMPARE(m_provider->calls, 2);

    // The game folder the run made, opened since: the service goes on with
    // its path (no second prompt in the middle of a run) and takes it as
    // opened at its next start; the same folder told once more changes
    // nothing. Another folder opened at that path starts the service again.
    const ServiceFolder opened(QStringLiteral("/game"), {7, 11}, 1000);
    m_manager->allowDirectories({opened});
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/c")));
    QCOMPARE(log.count(QStringLiteral("The elevated service will start again to act in /game"), 3), 0);
    QCOMPARE(m_provider->calls, 2);
    m_manager->allowDirectories({opened, ServiceFolder(QStringLiteral("/game"), {7, 11}, 1000)});
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/d")));
    QCOMPARE(m_provider->calls, 2);
    const ServiceFolder another(QStringLiteral("/game"), {7, 12}, 1000);
    m_manager->allowDirectories({another});
    QVERIFY(log.contains(QStringLiteral("The elevated service will start again to act in /game"), 3));
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/e")));
    QCOMPARE(m_provider->calls, 3);
    QCOMPARE(m_provider->allowed, (ServiceFolders{another, QStringLiteral("/cache"), QStringLiteral("/backup")}));
}

void tst_ElevatedOperationsManager::lostServiceReleasesEveryWaitingCaller()
{
    LogCapture log;

    QList<QFuture<int>> workers;
    for (int i = 0; i < 3; ++i)
        workers << QtConcurrent::run([this] { return m_manager->execute({QStringLiteral("/bin/sleep")}); });
    QTRY_VERIFY(m_provider->controller && m_provider->controller->ids.size() == 3);
    // One more caller waits on the manager's own thread when the service goes.
    QTimer::singleShot(50, m_provider->controller, &FakeController::lose);
    QCOMPARE(m_manager->execute({QStringLiteral("/bin/sleep")}), -1);
    for (QFuture<int>& worker : workers) {
        worker.waitForFinished();
        QCOMPARE(worker.result(), -1);
    }
    QVERIFY(log.contains(QStringLiteral("Lost the elevated service - 4 operation(s) failed"), 5));
    // The service is gone for good: later requests fail at once.
    m_provider->controller->accept = false;
    QVERIFY(!m_manager->mkpath(QStringLiteral("/a")));
}

void tst_ElevatedOperationsManager::requestsDuringElevationWaitForIt()
{
    LogCapture log;
    m_provider->answer = 7;
    m_provider->waitMs = 300;

    QList<QFuture<int>> workers;
    for (int i = 0; i < 3; ++i)
        workers << QtConcurrent::run([this] { return m_manager->execute({QStringLiteral("/bin/true")}); });
    // A request on the manager's thread while the elevation's loop runs
    // cannot wait for it, and must not lock twice.
    bool sameThread = true;
    QTimer::singleShot(100, m_manager.data(), [&] { sameThread = m_manager->mkpath(QStringLiteral("/a")); });
    QTRY_VERIFY(std::all_of(workers.begin(), workers.end(), [](const QFuture<int>& f) { return f.isFinished(); }));
    for (const QFuture<int>& worker : workers)
        QCOMPARE(worker.result(), 7);
    QVERIFY(!sameThread);
    QVERIFY(log.contains(QStringLiteral("Elevation in progress - request refused"), 5));
    QCOMPARE(m_provider->calls, 1);
}

// A stop while the service starts: the waiting request fails at once, and,
// unlike a failed start, the next request starts the service again.
void tst_ElevatedOperationsManager::canceledElevationEndsAtOnceAndIsNotFinal()
{
    m_provider->waitMs = 60000;
    QTimer::singleShot(100, m_manager.data(), [this] { m_manager->cancelElevation(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!m_manager->mkpath(QStringLiteral("/tmp/a")));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

    m_provider->waitMs = 0;
    m_provider->answer = true;
    QVERIFY(m_manager->mkpath(QStringLiteral("/tmp/a")));
    QCOMPARE(m_provider->calls, 2);
}

void tst_ElevatedOperationsManager::unansweredRequestFailsInTime_data()
{
    QTest::addColumn<bool>("worker"); // the caller is on another thread than the manager's
    QTest::newRow("caller on the manager's thread") << false;
    QTest::newRow("caller on a worker") << true;
}

// A service that stays silent past the answer time: the request fails,
// naming its operation; the answer that comes later is dropped, and the
// next request is served.
void tst_ElevatedOperationsManager::unansweredRequestFailsInTime()
{
    QFETCH(bool, worker);
    m_manager->setAnswerTimeLimit(100);
    const auto remove = [this] {
        const bool removed = m_manager->remove(QStringLiteral("/game/a"), false);
        return qMakePair(removed, m_manager->lastFailure());
    };
    QElapsedTimer clock;
    clock.start();
    QPair<bool, QString> outcome;
    if (worker) {
        // This thread turns its event loop: the request reaches the service.
        QFuture<QPair<bool, QString>> caller = QtConcurrent::run(remove);
        QTRY_VERIFY(caller.isFinished());
        outcome = caller.result();
    } else {
        outcome = remove();
    }
    QVERIFY(clock.elapsed() >= 100);
    QVERIFY(!outcome.first);
    QCOMPARE(outcome.second, QStringLiteral("Remove /game/a: osmero-service did not answer within 0.1 s"));

    FakeController* controller = m_provider->controller;
    QVERIFY(controller);
    emit controller->operationFinished(controller->ids.first(), true);
    controller->answer = true;
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/b")));
    QCOMPARE(m_manager->lastFailure(), QString());
}

// While the manager's thread waits for other threads, no answer reaches it:
// what waits fails at once, naming its operation, as does every request
// made meanwhile, which is never sent. A hold taken on another thread
// leaves the manager's thread serving. Once the hold goes, requests are
// served again.
void tst_ElevatedOperationsManager::blockedThreadFailsEveryRequest()
{
    LogCapture log;
    QList<QFuture<QString>> callers;
    for (int i = 0; i < 2; ++i) {
        callers << QtConcurrent::run([this, i] {
            m_manager->remove(QStringLiteral("/game/%1").arg(i), false);
            return m_manager->lastFailure();
        });
    }
    QTRY_VERIFY(m_provider->controller && m_provider->controller->ids.size() == 2);
    // Threads of their own: a future waited for may run on the waiting thread.
    std::thread([this] {
        const ElevatedOperationsManager::ThreadBlocked elsewhere(m_manager.data(), QStringLiteral("elsewhere"));
    }).join();
    {
        const ElevatedOperationsManager::ThreadBlocked blocked(m_manager.data(), QStringLiteral("the thread waits"));
        // Waited for without this thread turning its event loop.
        QSet<QString> failures;
        for (QFuture<QString>& caller : callers)
            failures << caller.result();
        QCOMPARE(failures, (QSet<QString>{QStringLiteral("Remove /game/0: the thread waits"),
                                          QStringLiteral("Remove /game/1: the thread waits")}));
        QVERIFY(log.contains(QStringLiteral("2 elevated operation(s) failed: the thread waits"), 4));
        QString late;
        std::thread([this, &late] {
            m_manager->mkpath(QStringLiteral("/game/late"));
            late = m_manager->lastFailure();
        }).join();
        QCOMPARE(late, QStringLiteral("Make the path /game/late: the thread waits"));
        QVERIFY(!m_manager->mkpath(QStringLiteral("/game/own")));
        QCOMPARE(m_manager->lastFailure(), QStringLiteral("Make the path /game/own: the thread waits"));
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_provider->controller->ids.size(), 2);

    m_provider->controller->answer = true;
    QVERIFY(m_manager->mkpath(QStringLiteral("/game/again")));
    QFuture<bool> more = QtConcurrent::run([this] { return m_manager->mkpath(QStringLiteral("/game/more")); });
    QTRY_VERIFY(more.isFinished());
    QVERIFY(more.result());
}

QTEST_GUILESS_MAIN(tst_ElevatedOperationsManager)
#include "tst_ElevatedOperationsManager.moc"
