#include "EngineRun.h"
#include "local/FastNodeInfoSaving.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateMarker.h"
#include "local/UpdateUtils.h"
#include "remote/serialization/NextVersionTreeFile.h"
#include "update/InternalUpdateApi.h"
#include "update/RessourcesManager.h"
#include "update/UpdateOperationQueue.h"
#include "update/UpdateProcess.h"
#include "update/operations/ExecuteScriptOperation.h"

#include "LogCapture.h"
#include "RemoteCenterFixture.h"
#include "TestFiles.h"
#include "TestTrees.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>
#include <bvo/osmero/Project.h>
#include <vornik/QtLockedFile.h>

#include <QElapsedTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace bvo::osmero;
using namespace testtrees;

namespace {

// A loaded project of its own (its per-user cache too) with the component
// "main" activated, and an update process over it.
struct Fixture
{
    Fixture()
    {
        name = QStringLiteral("update-process-") + QFileInfo(dir.path()).fileName();
        engineRun.resetUpdateGroups();
        reload();
    }
    ~Fixture()
    {
        process.reset();
        QDir(root.project()->cacheDirectory()).removeRecursively();
    }

    QString gamePath(const QString& relative) const { return dir.filePath(QStringLiteral("game/") + relative); }
    // Loads the project again, as the engine does at its next start, with
    // a new process over it.
    void reload()
    {
        finishedSpy.reset();
        process.reset();
        root.loadProject(name, QDir(dir.filePath(QStringLiteral("game"))));
        Component main("main");
        main.activate(true);
        root.project()->addComponent(main);
        process.reset(new UpdateProcess(engineRun.api(), root.project(), &root));
        finishedSpy.reset(new QSignalSpy(process.data(), &UpdateProcess::finished));
    }
    QString marker() const { return ProjectDirectory::updateInProgressFilePath(*root.project()); }
    QString lockFile() const { return ProjectDirectory::updateLockFilePath(*root.project()); }
    // Whether the marker is what a run cut short leaves: no version before
    // it, and the version it brings.
    bool markedCutShort() const
    {
        const UpdateMarker marker = UpdateMarker::read(*root.project(), this->marker());
        return marker.isInstall() && marker.target() == bvo::VersionNumber(QStringLiteral("2"));
    }

    // Starts a run towards `files` and waits for its end; false when it
    // did not end once within the time.
    bool run(const QList<File>& files, bool preInstall = false)
    {
        start(files, preInstall);
        return finishedSpy->count() == 1 || finishedSpy->wait(20000);
    }
    void start(const QList<File>& files, bool preInstall = false)
    {
        RemoteProject::Update update;
        update.version = bvo::VersionNumber(QStringLiteral("2"));
        update.tree = targetTree(files);
        update.preInstall = preInstall;
        process->setUpdateDirectives(update);
        process->execute();
    }

    QTemporaryDir dir;
    QString name;
    Osmero root;
    EngineRun engineRun{&root, false};
    QScopedPointer<UpdateProcess> process;
    QScopedPointer<QSignalSpy> finishedSpy;
};

// Runs `work` on a thread of its own and waits for it; the caller's events
// are not delivered meanwhile.
void onWorker(const std::function<void()>& work)
{
    QThread* thread = QThread::create(work);
    thread->start();
    thread->wait();
    delete thread;
}

ProjectNodeInfo fileInfo(const QString& path, const QByteArray& hash)
{
    ProjectNodeInfo info;
    info.path = path;
    info.type = 1;
    info.size = 4;
    info.hash = hash;
    info.version = bvo::VersionNumber(QStringLiteral("2"));
    info.component = "main";
    info.modificationDate = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return info;
}

// What a run towards version 2 that did not complete leaves of a project
// with nothing installed: no version it had, the version it was bringing.

// 4096 files of 4 GiB: more than any disk here holds.
QList<File> hugeFiles()
{
    QList<File> files;
    for (int i = 0; i < 4096; ++i)
        files.append(File{QStringLiteral("big%1.bin").arg(i), md5(QByteArray::number(i)), 0, "main", Project::Linux,
                          0xFFFFFFFFu});
    return files;
}

// Runs until it is aborted (or 20 s have passed).
class BlockingOperation : public UpdateOperation
{
public:
    explicit BlockingOperation(InternalUpdateApi* api) : UpdateOperation(api, Script) {}

    void abort() override { aborted.storeRelease(1); }

    QAtomicInt began{0};
    QAtomicInt ended{0};
    QAtomicInt aborted{0};

protected:
    bool doExecute() override
    {
        began.storeRelease(1);
        QElapsedTimer waited;
        waited.start();
        while (!aborted.loadAcquire() && waited.elapsed() < 20000)
            QThread::msleep(5);
        ended.storeRelease(1);
        return !aborted.loadAcquire();
    }
};

// Ends when it is let go (or after 20 s).
template <typename Base>
class Gated : public Base
{
public:
    using Base::Base;

    QAtomicInt began{0};
    QSemaphore letGo;

protected:
    bool doExecute() override
    {
        began.storeRelease(1);
        letGo.tryAcquire(1, 20000);
        return true;
    }
};

// Ignores its abort; asks the process for the modifications once it was
// let go, and ends.
class AskingOperation : public Gated<UpdateOperation>
{
public:
    explicit AskingOperation(InternalUpdateApi* api) : Gated<UpdateOperation>(api, Script) {}

    QAtomicInt answered{0};

protected:
    bool doExecute() override
    {
        Gated<UpdateOperation>::doExecute();
        answered.storeRelease(api()->modifications().value(QStringLiteral("x")) == FileAdded ? 1 : 0);
        return true;
    }
};

// Ignores its abort: runs until it is let go.
class DeafOperation : public Gated<UpdateOperation>
{
public:
    explicit DeafOperation(InternalUpdateApi* api) : Gated<UpdateOperation>(api, Script) {}
    QString toString() const override { return QStringLiteral("deaf"); }
};

// Two versions of a small game, published by osmero-publish: v2 changes a
// file, adds one and drops one of v1.
struct PublishedGame
{
    bool publish()
    {
        QByteArray big;
        for (int i = 0; i < 3000; ++i)
            big += QByteArray::number(i * 7919) + ' ';
        const QDir d(dir.path());
        if (!writeFile(d.filePath("v1/data/big.bin"), big) || !writeFile(d.filePath("v1/readme.txt"), "first\n")
            || !writeFile(d.filePath("v1/old.txt"), "gone in v2") || !writeFile(d.filePath("v2/data/big.bin"), big + "2")
            || !writeFile(d.filePath("v2/readme.txt"), "first\n") || !writeFile(d.filePath("v2/data/new.bin"), "new"))
            return false;
        // Same content, one more attribute.
        QFile::setPermissions(d.filePath("v2/readme.txt"),
                              QFile::permissions(d.filePath("v2/readme.txt")) | QFile::ExeOwner);
        QProcess publisher;
        publisher.setWorkingDirectory(dir.path());
        publisher.start(RemoteCenterFixture::publisherPath(),
                        {"--project", "game", "--output", d.filePath("center"), "--url", "http://127.0.0.1:9/",
                         "v1", "v2"});
        return publisher.waitForFinished(60000) && publisher.exitStatus() == QProcess::NormalExit
               && publisher.exitCode() == 0;
    }

    RemoteProject::Update update(const QString& version) const
    {
        RemoteProject::Update u;
        u.version = bvo::VersionNumber(version);
        u.tree = bv_nextversiontree_from_file(
            QDir(dir.path()).filePath(QStringLiteral("center/projects/game/updates/trees/%1.tree").arg(version)));
        return u;
    }

    // A copy of a version's files: an offered file is moved into the
    // project, out of the folder that offered it.
    QString offer(const QString& version) const
    {
        const QString source = QDir(dir.path()).filePath(QLatin1Char('v') + version);
        const QString copy = QDir(dir.path()).filePath(QStringLiteral("offered-v") + version);
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            writeFile(copy + file.mid(source.size()), readFile(file));
        }
        return copy;
    }

    QTemporaryDir dir;
};

// Every file below `root` but the system directory, by relative path.
QMap<QString, QByteArray> contentOf(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(root).relativeFilePath(file);
        if (!relative.startsWith(QLatin1String(".osmero/")))
            files.insert(relative, readFile(file));
    }
    return files;
}

// Sets the engine error many times over, each time with its own number as
// the message and as the required size.
class ErrorSettingOperation : public UpdateOperation
{
public:
    ErrorSettingOperation(InternalUpdateApi* api, int number) : UpdateOperation(api, PatchResources), m_number(number)
    {
    }

protected:
    bool doExecute() override
    {
        for (int i = 0; i < 300; ++i)
            api()->setError(OsmeroError::NotEnoughDiskSpace, QString::number(m_number),
                            {{OsmeroError::RequiredSpaceValue, QVariant::fromValue<quint64>(m_number)}});
        return true;
    }

private:
    int m_number;
};

// The host's side of elevation: hands out the host's manager.
class HostProvider : public QObject, public ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    ElevatedOperationsManager* manager = nullptr;
    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*& m) { m = manager; }
};

// Root's installation: the real service, handed to the root as a host does.
struct RootInstallation
{
    RootInstallation()
    {
        qputenv("BV_INSTALL_AS_ROOT", "1");
        manager.setProvider(&service);
        host.manager = &manager;
    }
    ~RootInstallation() { qunsetenv("BV_INSTALL_AS_ROOT"); }
    void serve(Osmero& root) { root.setElevatedOperationsManagerProvider(&host); }

    ProcessOsmeroServiceProvider service;
    ElevatedOperationsManager manager;
    HostProvider host;
};

// An install script that succeeds when it is let go: its end saves the
// project.
class GatedInstallScript : public Gated<ExecuteScriptOperation>
{
public:
    explicit GatedInstallScript(InternalUpdateApi* api)
        : Gated<ExecuteScriptOperation>(api, QStringLiteral("install"), "print('install');")
    {
    }
};

class GatedDownload : public Gated<UpdateOperation>
{
public:
    explicit GatedDownload(InternalUpdateApi* api) : Gated<UpdateOperation>(api, PatchResources) {}
};

class CountingOperation : public UpdateOperation
{
public:
    CountingOperation(InternalUpdateApi* api, Type type, bool succeeds = true)
        : UpdateOperation(api, type), m_succeeds(succeeds)
    {
    }
    QString toString() const override { return QStringLiteral("counting"); }

protected:
    bool doExecute() override
    {
        if (!m_succeeds)
            setErrorString(QStringLiteral("counted wrong"));
        return m_succeeds;
    }

private:
    bool m_succeeds;
};

// Like a file placed: its counters change only as it ends, and nothing
// reports them on the way.
// Runs `report` on its worker: reports of the tree, as a file operation
// makes them.
class ReportingOperation : public UpdateOperation
{
public:
    ReportingOperation(InternalUpdateApi* api, std::function<void()> report)
        : UpdateOperation(api, AddFile), m_report(std::move(report))
    {
    }
    QString toString() const override { return QStringLiteral("reporting"); }

protected:
    bool doExecute() override
    {
        m_report();
        return true;
    }

private:
    std::function<void()> m_report;
};

class PlacingOperation : public UpdateOperation
{
public:
    PlacingOperation(InternalUpdateApi* api, int sleepMs = 0) : UpdateOperation(api, AddFile), m_sleepMs(sleepMs)
    {
        setTotalUnits(10);
    }
    QString toString() const override { return QStringLiteral("placing"); }

protected:
    bool doExecute() override
    {
        QThread::msleep(m_sleepMs);
        setCurrentUnits(10);
        return true;
    }

private:
    int m_sleepMs;
};

} // namespace

class tst_UpdateProcess : public QObject
{
    Q_OBJECT

private slots:
    void nodeReportsFromWorkersReachTheTree();
    void emptyPathChangesNothing();
    void operationsQueuedFromWorkersBelongToTheProcess();
    void modificationsFromWorkerWaitForTheProcess();
    void deletedWhileAnOperationAsksForTheModifications();
    void downloadThreads_data();
    void downloadThreads();
    void emptyRunEndsAtTheFirstTick();
    void groupsOfTheTypes_data();
    void groupsOfTheTypes();
    void startWaitsForTheLockHolder();
    void planOutdatedByAnotherRun();
    void lockFileRemovedByTheHolder();
    void stopEndsTheWaitForTheLock();
    void notEnoughSpace();
    void stopMidRun();
    void interruptionOutlastedByADeafOperation_data();
    void interruptionOutlastedByADeafOperation();
    void preInstallationInstallsNothing();
    void journalOutlivesTheSave();
    void leftoversOfAKilledRun();
    void failedOperation_data();
    void failedOperation();
    void missingResources();
    void failedRecomputationWaitsForWorkers();
    void patchResourcesReportTheirShare();
    void endedOperationsCountTheirWork();
    void cacheCleaningKeepsWhatWaitingOperationsNeed();
    void environmentShapesThePass_data();
    void environmentShapesThePass();
    void workersSetErrorsWhileTheRootReads();
    void offlineUpdateFromV1ToV2();
    void elevatedOfflineUpdate();
    void offlineUpdateMakingOneFileAtATime();
    void interruptedInstallMadeOneFileAtATimeResumes();
    void operationsEndingWhileASaveWaits();
};

void tst_UpdateProcess::nodeReportsFromWorkersReachTheTree()
{
    Fixture f;
    InternalUpdateApi* api = f.process->internalApi();
    onWorker([api] { api->updateNode(fileInfo(QStringLiteral("early.bin"), "\x09")); });
    QCoreApplication::processEvents();
    QVERIFY2(!f.root.project()->tree().find(QStringLiteral("early.bin")), "a worker's report waits for its end");

    // Each group waits for the one before: what an operation reported is
    // in the tree once the next one starts.
    f.start({});
    const auto reporting = [api](std::function<void()> report) {
        return QSharedPointer<UpdateOperation>(new ReportingOperation(api, std::move(report)), &QObject::deleteLater);
    };
    f.process->queueOperation(reporting([api] { api->updateNode(fileInfo(QStringLiteral("data/a.bin"), "\x01\x02")); }), 1);
    f.process->queueOperation(reporting([api] { api->updateNode(fileInfo(QStringLiteral("data/a.bin"), "\x03")); }), 2);
    // A removal wins over both.
    f.process->queueOperation(reporting([api] {
                                  api->updateNode(fileInfo(QStringLiteral("b.txt"), "\x04"));
                                  api->removeNode(QStringLiteral("data/a.bin"));
                              }),
                              3);
    QStringList seen;
    connect(f.process.data(), &UpdateProcess::operationStarted, f.process.data(), [&f, &seen] {
        const ProjectNode* node = f.root.project()->tree().find(QStringLiteral("data/a.bin"));
        seen << (node ? QString::fromLatin1(node->hash().toHex()) + QLatin1Char(' ')
                            + QString::number(f.process->modifications().value(QStringLiteral("data/a.bin")))
                      : QStringLiteral("none"));
    });
    QVERIFY(f.finishedSpy->wait(10000));
    QCOMPARE(seen, (QStringList{QStringLiteral("none"), QStringLiteral("0102 %1").arg(FileAdded),
                                QStringLiteral("03 %1").arg(FileModified)}));
    QVERIFY(!f.root.project()->tree().find(QStringLiteral("data/a.bin")));
    QVERIFY(f.root.project()->tree().find(QStringLiteral("b.txt")));
    QVERIFY(f.root.project()->tree().find(QStringLiteral("early.bin")));
    QCOMPARE(f.process->modifications().value(QStringLiteral("data/a.bin")), FileRemoved);
}

void tst_UpdateProcess::emptyPathChangesNothing()
{
    Fixture f;
    f.process->internalApi()->updateNode(fileInfo(QString(), "\x01"));
    QVERIFY(f.process->modifications().isEmpty());
    QVERIFY(!QFileInfo::exists(ProjectDirectory::projectCachedNodesFilePath(*f.root.project())));
}

void tst_UpdateProcess::operationsQueuedFromWorkersBelongToTheProcess()
{
    Fixture f;
    InternalUpdateApi* api = f.process->internalApi();
    QPointer<UpdateOperation> queued;
    onWorker([api, &queued] {
        auto* operation = new CountingOperation(api, UpdateOperation::Script);
        queued = operation;
        api->queueOperation(operation);
    });
    QVERIFY(queued);
    QCOMPARE(queued->thread(), f.process->thread());
    QCOMPARE(queued->updateGroup(), -1);
    QCoreApplication::processEvents();
    // A script operation has no group of its type: queued without one, it
    // lands in group 0.
    QCOMPARE(queued->updateGroup(), 0);
}

void tst_UpdateProcess::modificationsFromWorkerWaitForTheProcess()
{
    Fixture f;
    f.process->internalApi()->updateNode(fileInfo(QStringLiteral("x"), "\x01"));
    ModifiedFiles seen;
    InternalUpdateApi* api = f.process->internalApi();
    QThread* worker = QThread::create([api, &seen] { seen = api->modifications(); });
    worker->start();
    // The worker's blocking call is served by this thread's event loop.
    QTRY_VERIFY(worker->isFinished());
    delete worker;
    QCOMPARE(seen.value(QStringLiteral("x")), FileAdded);
}

// A process deleted while an operation runs waits for it without serving
// the thread's events: the operation's question for the modifications is
// answered, while a call posted to another object (standing for the
// user's input) waits for the event loop.
void tst_UpdateProcess::deletedWhileAnOperationAsksForTheModifications()
{
    Fixture f;
    f.start({});
    f.process->internalApi()->updateNode(fileInfo(QStringLiteral("x"), "\x01"));
    auto* asking = new AskingOperation(f.process->internalApi());
    f.process->queueOperation(QSharedPointer<UpdateOperation>(asking, &QObject::deleteLater), 1);
    QTRY_VERIFY_WITH_TIMEOUT(asking->began.loadAcquire(), 10000);

    QObject bystander;
    bool called = false;
    QMetaObject::invokeMethod(&bystander, [&called] { called = true; }, Qt::QueuedConnection);
    // Let go once the interruption's bounded wait is over: the destructor
    // itself must answer.
    const std::unique_ptr<QThread> releaser(QThread::create([asking] {
        QThread::msleep(3500);
        asking->letGo.release();
    }));
    releaser->start();
    QElapsedTimer timer;
    timer.start();
    f.process.reset();
    releaser->wait();
    QVERIFY2(timer.elapsed() < 10000, "the destructor answered the operation's question");
    QCOMPARE(asking->answered.loadAcquire(), 1);
    QCOMPARE(f.finishedSpy->count(), 1);
    QVERIFY2(!called, "nothing else was delivered while the process waited");
    QCoreApplication::processEvents();
    QVERIFY(called);
}

void tst_UpdateProcess::downloadThreads_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("logged");

    const int ideal = QThread::idealThreadCount() - 1;
    QTest::newRow("default: ideal count - 1, at most 3")
        << QVariant() << QStringLiteral("Using %1 download threads").arg(qBound(0, ideal, 3));
    QTest::newRow("set: used unchanged beyond 3") << QVariant(6) << QStringLiteral("Using 6 download threads");
    QTest::newRow("set as text") << QVariant(QStringLiteral("2")) << QStringLiteral("Using 2 download threads");
}

void tst_UpdateProcess::downloadThreads()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, logged);
    Fixture f;
    if (setting.isValid())
        f.root.set(QStringLiteral("DOWNLOAD_THREADS"), setting);
    LogCapture log;
    f.process->adaptSystemResourcesUsage();
    QVERIFY2(log.contains(logged, 2), qPrintable(log.messages().join('\n')));
}

void tst_UpdateProcess::emptyRunEndsAtTheFirstTick()
{
    Fixture f;
    LogCapture log;
    f.start({});
    QCOMPARE(f.finishedSpy->count(), 0);
    QVERIFY(QFileInfo::exists(f.marker()));
    QVERIFY(QFileInfo::exists(f.lockFile()));
    QVERIFY(f.root.project()->storedState().testFlag(Project::NeedUpdate));

    // The first tick is asked for as the run starts, not run inside it.
    QVERIFY(f.finishedSpy->wait(10000));
    QVERIFY(log.contains(QStringLiteral("All 0 tasks finished"), 3));
    QVERIFY(!f.root.hasError());
    QVERIFY(!QFileInfo::exists(f.marker()));
    QVERIFY(!QFileInfo::exists(f.lockFile()));
    const Project::ProjectState state = f.root.project()->storedState();
    QVERIFY(!state.testFlag(Project::NeedUpdate));
    QVERIFY(state.testFlag(Project::FirstUpdateCompleted));

    f.process.reset();
    QCOMPARE(f.finishedSpy->count(), 1);
}

void tst_UpdateProcess::groupsOfTheTypes_data()
{
    QTest::addColumn<bool>("retrieveFirst");
    QTest::newRow("files in 2002") << false;
    QTest::newRow("RETRIEVE_FIRST: files in 2003") << true;
}

void tst_UpdateProcess::groupsOfTheTypes()
{
    QFETCH(bool, retrieveFirst);
    Fixture f;
    if (retrieveFirst)
        f.root.set(QStringLiteral("RETRIEVE_FIRST"), true);
    f.start({});
    const int files = retrieveFirst ? 2003 : 2002;
    QCOMPARE(f.process->groupFor(UpdateOperation::AddFile), files);
    QCOMPARE(f.process->groupFor(UpdateOperation::PatchFile), files);
    QCOMPARE(f.process->groupFor(UpdateOperation::Backup), 1001);
    QCOMPARE(f.process->groupFor(UpdateOperation::PatchResources), 2000);
    QCOMPARE(f.process->groupFor(UpdateOperation::PackContent), 2001);
    QCOMPARE(f.process->groupFor(UpdateOperation::DeleteFile), 3999);
    QCOMPARE(f.process->groupFor(UpdateOperation::Script), 0);
}

// Another updater holding the update lock of `f` until it lets go after
// `ms`, removing its lock file first when `removeFile` is set, as at the
// end of its run.
class OtherUpdater
{
public:
    OtherUpdater(const Fixture& f, int ms, bool removeFile) : m_holder(f.lockFile())
    {
        QDir().mkpath(QFileInfo(f.lockFile()).absolutePath());
        m_locked = m_holder.open(QIODevice::ReadWrite) && m_holder.lock(bvo::QtLockedFile::WriteLock);
        m_releaser.reset(QThread::create([this, ms, removeFile] {
            QThread::msleep(ms);
            if (removeFile)
                QFile::remove(m_holder.fileName());
            m_holder.unlock();
        }));
        m_releaser->start();
    }
    ~OtherUpdater() { m_releaser->wait(); }
    bool isLocked() const { return m_locked; }

private:
    bvo::QtLockedFile m_holder;
    bool m_locked = false;
    QScopedPointer<QThread> m_releaser;
};

void tst_UpdateProcess::startWaitsForTheLockHolder()
{
    Fixture f;
    QElapsedTimer waited;
    {
        OtherUpdater other(f, 400, false);
        QVERIFY(other.isLocked());
        waited.start();
        f.start({});
    }
    QVERIFY2(waited.elapsed() >= 350, "the start waits while another updater holds the lock");
    QVERIFY(QFileInfo::exists(f.marker()));
    QVERIFY(f.finishedSpy->wait(10000));
    QVERIFY(!f.root.hasError());
    QVERIFY(!QFileInfo::exists(f.marker()));
}

// Another updater changed the project while this run waited for its lock:
// the run ends at its start, without an error, the marker the other left as
// it was, so that the engine plans again from there.
void tst_UpdateProcess::planOutdatedByAnotherRun()
{
    Fixture f;
    {
        OtherUpdater other(f, 300, true);
        QVERIFY(other.isLocked());
        QVERIFY(writeFile(f.marker(), "1"));
        f.start({});
    }
    QCOMPARE(f.finishedSpy->count(), 1);
    QVERIFY(f.process->planOutdated());
    QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
    QCOMPARE(readFile(f.marker()), QByteArray("1"));
    QVERIFY(!QFileInfo::exists(f.lockFile()));
    QVERIFY(!QFileInfo::exists(ProjectDirectory::projectCachedNodesFilePath(*f.root.project())));
}

void tst_UpdateProcess::lockFileRemovedByTheHolder()
{
    Fixture f;
    {
        // The other updater ends its run: its lock file goes while it still
        // holds the lock.
        OtherUpdater other(f, 300, true);
        QVERIFY(other.isLocked());
        f.start({});
    }

    // A third updater arriving now finds the lock taken.
    bvo::QtLockedFile third(f.lockFile());
    QVERIFY(third.open(QIODevice::ReadWrite));
    QVERIFY2(!third.lock(bvo::QtLockedFile::WriteLock, false), "the run holds the lock file that has the name");
    QVERIFY(f.finishedSpy->wait(10000));
    QVERIFY(!f.root.hasError());
}

// stop() while the start waits for another updater's lock: the wait ends
// at once, the run with error 1, and nothing is touched: no marker, the
// other updater's lock file and lock as they were.
void tst_UpdateProcess::stopEndsTheWaitForTheLock()
{
    Fixture f;
    QVERIFY(QDir().mkpath(QFileInfo(f.lockFile()).absolutePath()));
    bvo::QtLockedFile other(f.lockFile());
    QVERIFY(other.open(QIODevice::ReadWrite));
    QVERIFY(other.lock(bvo::QtLockedFile::WriteLock, false));
    QTimer::singleShot(300, f.process.data(), &UpdateProcess::stop);
    LogCapture log;
    QElapsedTimer waited;
    waited.start();
    f.start({});
    QVERIFY2(waited.elapsed() >= 250, "the start waits while another updater holds the lock");
    QVERIFY2(waited.elapsed() < 2000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(f.finishedSpy->count(), 1);
    QCOMPARE(int(f.root.lastError()), int(OsmeroError::UpdateInterrupted));
    QCOMPARE(f.root.lastError().message(), QStringLiteral("Update Interuped"));
    QVERIFY(log.contains(QStringLiteral("Interupting ongoing update"), 4));
    QVERIFY(!QFileInfo::exists(f.marker()));
    QVERIFY2(other.isLocked() && other.isCurrent(), "the other updater's lock file stays");
    bvo::QtLockedFile probe(f.lockFile());
    QVERIFY(probe.open(QIODevice::ReadWrite));
    QCOMPARE(int(probe.tryLock(bvo::QtLockedFile::WriteLock)), int(bvo::QtLockedFile::Busy));
    f.process->stop();
    QCOMPARE(f.finishedSpy->count(), 1);
}

void tst_UpdateProcess::notEnoughSpace()
{
    Fixture f;
    LogCapture log;
    f.start(hugeFiles());
    QCOMPARE(f.finishedSpy->count(), 1);
    const OsmeroError error = f.root.lastError();
    QCOMPARE(int(error), 145);
    QCOMPARE(error.message(), QStringLiteral("Not enough space on disk to update"));
    const quint64 required = 2 * quint64(4096) * 0xFFFFFFFFu;
    QCOMPARE(error.get(OsmeroError::RequiredSpaceValue).value<quint64>(), required);
    QVERIFY(log.contains(QStringLiteral(" required for update, "), 3));
    QVERIFY(!QFileInfo::exists(f.marker()));
    QVERIFY(!QFileInfo::exists(f.lockFile()));
    QVERIFY(!QFileInfo::exists(f.gamePath("big0.bin")));
}

void tst_UpdateProcess::stopMidRun()
{
    Fixture f;
    f.start({});
    InternalUpdateApi* api = f.process->internalApi();
    auto* first = new BlockingOperation(api);
    auto* second = new BlockingOperation(api);
    f.process->queueOperation(QSharedPointer<UpdateOperation>(first, &QObject::deleteLater), 1);
    f.process->queueOperation(QSharedPointer<UpdateOperation>(second, &QObject::deleteLater), 1);
    QTRY_VERIFY_WITH_TIMEOUT(first->began.loadAcquire(), 10000);

    f.root.setError(OsmeroError::DownloadError, QStringLiteral("earlier"));
    LogCapture log;
    f.process->stop();
    QCOMPARE(f.finishedSpy->count(), 1);
    QVERIFY(log.contains(QStringLiteral("Interupting ongoing update"), 4));
    QCOMPARE(int(f.root.lastError()), 1);
    QCOMPARE(f.root.lastError().message(), QStringLiteral("Update Interuped"));
    QVERIFY(first->aborted.loadAcquire());
    QVERIFY2(first->ended.loadAcquire(), "no worker runs once finished() is out");
    QVERIFY2(!second->began.loadAcquire(), "what had not begun never runs");
    QVERIFY(f.markedCutShort());
    QVERIFY(!QFileInfo::exists(f.lockFile()));
    QVERIFY2(f.root.project()->storedState().testFlag(Project::NeedUpdate), "the next start updates again");

    f.process->stop();
    f.process.reset();
    QCOMPARE(f.finishedSpy->count(), 1);
}

void tst_UpdateProcess::interruptionOutlastedByADeafOperation_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop()") << QStringLiteral("stop");
    QTest::newRow("the engine's stop") << QStringLiteral("interruptAndDeleteLater");
    QTest::newRow("deleted directly") << QStringLiteral("delete");
}

// An operation that ignores its abort does not hold the interruption up:
// finished() comes with error 1 after a few seconds; the lock and the
// marker stay until the operation ends, and a process the engine stopped
// lives until then. Deleted directly, the process waits for it.
void tst_UpdateProcess::interruptionOutlastedByADeafOperation()
{
    QFETCH(QString, how);
    Fixture f;
    f.start({});
    auto* deaf = new DeafOperation(f.process->internalApi()); // the process's
    f.process->queueOperation(QSharedPointer<UpdateOperation>(deaf, &QObject::deleteLater), 1);
    QTRY_VERIFY_WITH_TIMEOUT(deaf->began.loadAcquire(), 10000);

    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    if (how == QLatin1String("delete")) {
        // Not by a timer: the destructor serves none of this thread's events.
        const std::unique_ptr<QThread> releaser(QThread::create([deaf] {
            QThread::msleep(4000);
            deaf->letGo.release();
        }));
        releaser->start();
        f.process.reset();
        releaser->wait();
        QVERIFY2(timer.elapsed() >= 3500, "deleted directly, the process waits for its operation");
        QCOMPARE(f.finishedSpy->count(), 1);
        QCOMPARE(int(f.root.lastError()), 1);
        QVERIFY(f.markedCutShort());
        QVERIFY(!QFileInfo::exists(f.lockFile()));
        return;
    }

    QPointer<UpdateProcess> process = f.process.data();
    if (how == QLatin1String("stop"))
        f.process->stop();
    else
        f.process.take()->interruptAndDeleteLater();
    QTRY_COMPARE_WITH_TIMEOUT(f.finishedSpy->count(), 1, 10000);
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(int(f.root.lastError()), 1);
    QVERIFY(log.contains(QStringLiteral("The update lock is kept until 1 operations end"), 5));
    QTest::qWait(300);
    QVERIFY2(process, "alive while its operation runs");
    QVERIFY2(QFileInfo::exists(f.marker()), "kept while an operation may still write");
    QVERIFY(QFileInfo::exists(f.lockFile()));

    deaf->letGo.release();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(f.lockFile()), 10000);
    QVERIFY(f.markedCutShort());
    QVERIFY(log.contains(QStringLiteral("The operations of the interrupted update have ended"), 3));
    if (how == QLatin1String("interruptAndDeleteLater"))
        QTRY_VERIFY_WITH_TIMEOUT(!process, 10000);
    QCOMPARE(f.finishedSpy->count(), 1);
    QCOMPARE(int(f.root.lastError()), 1);
}

void tst_UpdateProcess::preInstallationInstallsNothing()
{
    Fixture f;
    QTemporaryDir offered;
    QVERIFY(writeFile(offered.filePath("data/a.bin"), "alpha"));
    QVERIFY(writeFile(offered.filePath("b.txt"), "beta"));
    f.root.set(QStringLiteral("OZ_ADDITIONAL_CACHES"), offered.path());

    LogCapture log;
    QVERIFY(f.run({{"data/a.bin", md5("alpha"), 0, "main", Project::Linux, 5},
                   {"b.txt", md5("beta"), 0, "main", Project::Linux, 4}},
                  true));
    QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
    QVERIFY(log.contains(QStringLiteral("PRE-INSTALLATION MODE"), 2));
    QCOMPARE(log.count(QStringLiteral(": <fake task> (2, 0)"), 3), 1);
    QVERIFY(!QFileInfo::exists(f.gamePath("data/a.bin")));
    QVERIFY(!QFileInfo::exists(f.gamePath("b.txt")));
    QVERIFY(f.process->modifications().isEmpty());
    QVERIFY(!f.root.project()->tree().root()->firstChild());
    QCOMPARE(readFile(offered.filePath("data/a.bin")), QByteArray("alpha"));
}

void tst_UpdateProcess::journalOutlivesTheSave()
{
    Fixture f;
    const QString journal = ProjectDirectory::projectCachedNodesFilePath(*f.root.project());
    writeFile(f.gamePath("early.txt"), "early");
    f.process->internalApi()->updateNode(fileInfo(QStringLiteral("early.txt"), md5("early")));
    QVERIFY(QFileInfo::exists(journal));
    // This engine's own record, not another run's.
    f.root.project()->rememberDiskState();

    f.start({});
    QVERIFY2(!QFileInfo::exists(journal), "the save after the first pass folded the journal into the tree");
    f.process->internalApi()->updateNode(fileInfo(QStringLiteral("late.txt"), md5("late")));
    QVERIFY2(QFileInfo::exists(journal), "a record after the save goes to a journal that can be read back");

    // As after a crash here: a new engine reads the saved tree and the
    // journal, and knows both nodes.
    Osmero next;
    QVERIFY(next.loadProject(f.name, QDir(f.dir.filePath(QStringLiteral("game")))));
    QVERIFY(next.project()->tree().find(QStringLiteral("early.txt")));
    QVERIFY(next.project()->tree().find(QStringLiteral("late.txt")));
}

void tst_UpdateProcess::leftoversOfAKilledRun()
{
    Fixture f;
    QVERIFY(writeFile(f.marker(), "1"));
    QVERIFY(writeFile(f.lockFile(), QByteArray()));
    const QString journal = ProjectDirectory::projectCachedNodesFilePath(*f.root.project());
    {
        FastNodeInfoSaving left(journal, false);
        QVERIFY(left.update(fileInfo(QStringLiteral("half.txt"), md5("half"))));
    }
    f.reload();
    QVERIFY2(f.root.project()->tree().find(QStringLiteral("half.txt")), "the journal was read back");
    QVERIFY(f.run({}));
    QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
    QVERIFY(!QFileInfo::exists(f.marker()));
    QVERIFY(!QFileInfo::exists(f.lockFile()));
    QVERIFY(!QFileInfo::exists(journal));
}

void tst_UpdateProcess::failedOperation_data()
{
    QTest::addColumn<bool>("errorBefore");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    QTest::newRow("first error") << false << 1024 << QStringLiteral("Operation Failed :counting")
                                 << QStringLiteral("counted wrong");
    QTest::newRow("an earlier error stays") << true << 146 << QStringLiteral("earlier") << QString();
}

void tst_UpdateProcess::failedOperation()
{
    QFETCH(bool, errorBefore);
    QFETCH(int, error);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    Fixture f;
    f.start({});
    InternalUpdateApi* api = f.process->internalApi();
    auto* failing = new CountingOperation(api, UpdateOperation::Script, false);
    auto* after = new CountingOperation(api, UpdateOperation::Script);
    f.process->queueOperation(QSharedPointer<UpdateOperation>(failing, &QObject::deleteLater), 1);
    f.process->queueOperation(QSharedPointer<UpdateOperation>(after, &QObject::deleteLater), 2);
    if (errorBefore)
        f.root.setError(OsmeroError::WriteError, QStringLiteral("earlier"));
    LogCapture log;
    QVERIFY(f.finishedSpy->wait(10000));
    QCOMPARE(int(f.root.lastError()), error);
    QCOMPARE(f.root.lastError().message(), message);
    QCOMPARE(f.root.lastError().cause(), cause);
    QVERIFY2(log.count(QStringLiteral(" : counting Finished"), 0) == 2, "a failure does not stop the run");
    // Nor does the run count as complete: the next one resumes it.
    QVERIFY(!log.contains(QStringLiteral("All 2 tasks finished"), 3));
    QVERIFY(f.markedCutShort());
    QVERIFY(f.root.project()->storedState().testFlag(Project::NeedUpdate));
    QVERIFY(!f.root.project()->storedState().testFlag(Project::FirstUpdateCompleted));
}

void tst_UpdateProcess::missingResources()
{
    Fixture f;
    f.start({});
    auto* waiting = new CountingOperation(f.process->internalApi(), UpdateOperation::AddFile);
    waiting->addInput(FileSignature(QStringLiteral("nowhere.bin"), md5("nowhere")));
    f.process->queueOperation(QSharedPointer<UpdateOperation>(waiting, &QObject::deleteLater), -1);
    LogCapture log;
    QVERIFY(f.finishedSpy->wait(10000));
    QVERIFY(log.contains(QStringLiteral("starting update with resources from version 0"), 4));
    QCOMPARE(int(f.root.lastError()), 404);
    QCOMPARE(f.root.lastError().message(), QStringLiteral("Some resources can not be found"));
    QVERIFY(f.markedCutShort());
    QVERIFY2(f.root.project()->storedState().testFlag(Project::NeedUpdate), "an incomplete run keeps NeedUpdate");
    QCOMPARE(f.finishedSpy->count(), 1);
}

void tst_UpdateProcess::failedRecomputationWaitsForWorkers()
{
    Fixture f;
    f.start({});
    InternalUpdateApi* api = f.process->internalApi();
    auto* running = new BlockingOperation(api);
    f.process->queueOperation(QSharedPointer<UpdateOperation>(running, &QObject::deleteLater), 1);
    QTRY_VERIFY_WITH_TIMEOUT(running->began.loadAcquire(), 10000);

    // The components changed, and the recomputed update no longer fits.
    RemoteProject::Update huge;
    huge.version = bvo::VersionNumber(QStringLiteral("2"));
    huge.tree = targetTree(hugeFiles());
    f.process->setUpdateDirectives(huge);
    f.process->requestTaskComputation();
    f.process->queueOperation(
        QSharedPointer<UpdateOperation>(new CountingOperation(api, UpdateOperation::Script), &QObject::deleteLater), 1);

    QVERIFY(f.finishedSpy->wait(10000));
    QCOMPARE(int(f.root.lastError()), 145);
    QVERIFY2(running->ended.loadAcquire(), "the run ends only once its workers have");
    QVERIFY(f.markedCutShort());
    QVERIFY(!QFileInfo::exists(f.lockFile()));
}

void tst_UpdateProcess::patchResourcesReportTheirShare()
{
    Fixture f;
    f.start({});
    QSignalSpy reports(f.process.data(), &UpdateProcess::progress);
    for (int i = 0; i < 2; ++i)
        f.process->queueOperation(QSharedPointer<UpdateOperation>(
                                      new CountingOperation(f.process->internalApi(), UpdateOperation::PatchResources),
                                      &QObject::deleteLater),
                                  -1);
    QVERIFY(f.finishedSpy->wait(10000));
    QList<double> shares;
    for (const QList<QVariant>& report : reports) {
        const Progress p = report.at(0).value<Progress>();
        if (p.step() == OsmeroGlobalNS::DownloadingResourcesList)
            shares.append(p.progress(-1));
    }
    QCOMPARE(shares, (QList<double>{0.5, 1.0}));
}

// Work an operation reports only as it ends counts: the reports that follow
// show it done.
void tst_UpdateProcess::endedOperationsCountTheirWork()
{
    Fixture f;
    f.start({});
    QSignalSpy reports(f.process.data(), &UpdateProcess::progress);
    InternalUpdateApi* api = f.process->internalApi();
    // The second outlasts a few estimate ticks; the third starts after them.
    for (int group = 1; group <= 3; ++group)
        f.process->queueOperation(
            QSharedPointer<UpdateOperation>(new PlacingOperation(api, group == 2 ? 1000 : 0), &QObject::deleteLater),
            group);
    QVERIFY(f.finishedSpy->wait(10000));
    quint64 done = 0;
    for (const QList<QVariant>& report : reports) {
        const Progress p = report.at(0).value<Progress>();
        if (p.step() == OsmeroGlobalNS::Updating)
            done = std::max(done, p.currentUnits(-1));
    }
    QVERIFY2(done >= 10, qPrintable(QString::number(done)));
}

void tst_UpdateProcess::cacheCleaningKeepsWhatWaitingOperationsNeed()
{
    Fixture f;
    f.start({});
    const QSharedPointer<RessourcesManager> resources = f.process->resources();
    const unsigned short id = resources->createCache(bvo::VersionNumber(QStringLiteral("2")));
    QVERIFY(id != 0);
    const FileSignature needed(QStringLiteral("needed.bin"), md5("needed"));
    const FileSignature unneeded(QStringLiteral("unneeded.bin"), md5("unneeded"));
    for (const FileSignature& signature : {needed, unneeded}) {
        const QString path = resources->filePath(id, signature.path());
        QVERIFY(writeFile(path, signature.path() == needed.path() ? "needed" : "unneeded"));
        QVERIFY(resources->update(signature, id));
    }
    // Waits in a later group than the one that runs.
    auto* waiting = new CountingOperation(f.process->internalApi(), UpdateOperation::Script);
    waiting->addInput(needed);
    f.process->queueOperation(QSharedPointer<UpdateOperation>(waiting, &QObject::deleteLater), 4000);
    auto* blocking = new BlockingOperation(f.process->internalApi());
    f.process->queueOperation(QSharedPointer<UpdateOperation>(blocking, &QObject::deleteLater), 1);
    QTRY_VERIFY_WITH_TIMEOUT(blocking->began.loadAcquire(), 10000);

    QVERIFY(QMetaObject::invokeMethod(f.process.data(), "cleanCache"));
    QVERIFY(resources->exists(needed));
    QVERIFY(!resources->exists(unneeded));
    QVERIFY(!QFileInfo::exists(resources->filePath(id, unneeded.path())));
    f.process->stop();
}

void tst_UpdateProcess::environmentShapesThePass_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("logged");

    QTest::newRow("no setting") << QString() << true << QStringLiteral("Removing old.txt");
    QTest::newRow("NO_REMOVE") << QStringLiteral("NO_REMOVE") << false
                               << QStringLiteral("File old.txt not scheduled for remove");
    QTest::newRow("BACKUP_DIRECTORY") << QStringLiteral("BACKUP_DIRECTORY") << true
                                      << QStringLiteral("Backup project in directory");
}

void tst_UpdateProcess::environmentShapesThePass()
{
    QFETCH(QString, key);
    QFETCH(bool, removed);
    QFETCH(QString, logged);
    Fixture f;
    if (key == QLatin1String("BACKUP_DIRECTORY"))
        f.root.set(key, f.dir.filePath(QStringLiteral("backup")));
    else if (!key.isEmpty())
        f.root.set(key, true);
    QVERIFY(writeFile(f.gamePath("old.txt"), "old"));
    f.process->internalApi()->updateNode(fileInfo(QStringLiteral("old.txt"), md5("old")));
    f.reload();

    LogCapture log;
    QVERIFY(f.run({}));
    QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
    QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    QCOMPARE(QFileInfo::exists(f.gamePath("old.txt")), !removed);
    QCOMPARE(f.root.project()->tree().find(QStringLiteral("old.txt")) == nullptr, removed);
}

void tst_UpdateProcess::workersSetErrorsWhileTheRootReads()
{
    Fixture f;
    f.root.set(QStringLiteral("DOWNLOAD_THREADS"), 4);
    f.process->adaptSystemResourcesUsage();
    f.start({});
    for (int n = 1; n <= 4; ++n)
        f.process->queueOperation(
            QSharedPointer<UpdateOperation>(new ErrorSettingOperation(f.process->internalApi(), n),
                                            &QObject::deleteLater),
            -1);
    int reads = 0;
    while (f.finishedSpy->isEmpty()) {
        const OsmeroError error = f.root.lastError();
        if (int(error) != 0) {
            ++reads;
            // Message and newest value come from one and the same call.
            QCOMPARE(error.get(OsmeroError::RequiredSpaceValue).value<quint64>(), error.message().toULongLong());
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY(reads > 0);
    QCOMPARE(int(f.root.lastError()), 145);
}

// Updates the fixture's empty project to v1, then to v2, each time with the
// version's files offered in an additional cache, and checks the result.
void updateToV1ThenV2(Fixture& f, const PublishedGame& game, int batch = UpdateOperationQueue::DefaultBatch)
{
    const QString project = f.dir.filePath(QStringLiteral("game"));
    for (const QString& version : {QStringLiteral("1"), QStringLiteral("2")}) {
        f.root.set(QStringLiteral("OZ_ADDITIONAL_CACHES"), game.offer(version));
        f.reload();
        f.process->queue()->setBatch(batch);
        f.process->setUpdateDirectives(game.update(version));
        f.process->execute();
        QVERIFY(f.finishedSpy->count() == 1 || f.finishedSpy->wait(30000));
        QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
        QCOMPARE(contentOf(project), contentOf(QDir(game.dir.path()).filePath(QLatin1Char('v') + version)));
    }
    QVERIFY(QFileInfo(project + QStringLiteral("/readme.txt")).isExecutable());

    // readme.txt kept its content and took an attribute.
    const ModifiedFiles expected{{QStringLiteral("data/big.bin"), FileModified},
                                 {QStringLiteral("readme.txt"), FileModified},
                                 {QStringLiteral("data/new.bin"), FileAdded},
                                 {QStringLiteral("old.txt"), FileRemoved}};
    QCOMPARE(f.process->modifications(), expected);

    // The tree says what lies on disk, and so does the saved tree.
    f.reload();
    const ProjectTree& tree = f.root.project()->tree();
    const QMap<QString, QByteArray> files = contentOf(project);
    int nodes = 0;
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (!it->isFile())
            continue;
        ++nodes;
        QVERIFY2(files.contains(it->path()), qPrintable(it->path()));
        QCOMPARE(it->hash(), md5(files.value(it->path())));
        QCOMPARE(it->version(), bvo::VersionNumber(QStringLiteral("2")));
    }
    QCOMPARE(nodes, files.size());
    QCOMPARE(f.root.project()->version(), bvo::VersionNumber(QStringLiteral("2")));
    QVERIFY(f.root.project()->tree().find(QStringLiteral("readme.txt"))->flags().testFlag(
        _ProjectNodeBase::FileIsExecutable));

    QVERIFY(!QFileInfo::exists(f.marker()));
    QVERIFY(!QFileInfo::exists(f.lockFile()));
    QVERIFY(!QFileInfo::exists(ProjectDirectory::projectCachedNodesFilePath(*f.root.project())));
    const QString caches = f.root.project()->cacheDirectory().filePath(QStringLiteral("cache"));
    QVERIFY2(!QFileInfo::exists(caches), "no cache folder is left, not even an empty one");
}

void tst_UpdateProcess::offlineUpdateFromV1ToV2()
{
    PublishedGame game;
    QVERIFY(game.publish());
    Fixture f;
    updateToV1ThenV2(f, game);
}

// The add-file operations are made one at a time as the queue drains.
void tst_UpdateProcess::offlineUpdateMakingOneFileAtATime()
{
    PublishedGame game;
    QVERIFY(game.publish());
    Fixture f;
    updateToV1ThenV2(f, game, 1);
}

// A run stopped once its first file is in place never made the others;
// the next run adds each of them once, and none of those already there.
void tst_UpdateProcess::interruptedInstallMadeOneFileAtATimeResumes()
{
    PublishedGame game;
    QVERIFY(game.publish());
    Fixture f;
    const QString project = f.dir.filePath(QStringLiteral("game"));
    f.root.set(QStringLiteral("OZ_ADDITIONAL_CACHES"), game.offer(QStringLiteral("1")));
    f.reload();
    f.process->queue()->setBatch(1);
    QObject::connect(
        f.process.data(), &UpdateProcess::operationFinished, f.process.data(),
        [&f] {
            if (!f.process->modifications().isEmpty())
                f.process->stop();
        },
        Qt::QueuedConnection);
    f.process->setUpdateDirectives(game.update(QStringLiteral("1")));
    f.process->execute();
    QVERIFY(f.finishedSpy->count() == 1 || f.finishedSpy->wait(30000));
    const ModifiedFiles first = f.process->modifications();
    QVERIFY(!first.isEmpty());

    f.reload();
    f.process->queue()->setBatch(1);
    f.process->setUpdateDirectives(game.update(QStringLiteral("1")));
    f.process->execute();
    QVERIFY(f.finishedSpy->count() == 1 || f.finishedSpy->wait(30000));
    // The interruption's error stays on the root; the marker tells that
    // this run completed.
    QVERIFY(!QFileInfo::exists(f.marker()));
    const QMap<QString, QByteArray> expected = contentOf(QDir(game.dir.path()).filePath(QStringLiteral("v1")));
    QCOMPARE(contentOf(project), expected);
    const ModifiedFiles second = f.process->modifications();
    QStringList added = first.keys() + second.keys();
    added.sort();
    QCOMPARE(added, expected.keys());
}

void tst_UpdateProcess::elevatedOfflineUpdate()
{
    PublishedGame game;
    QVERIFY(game.publish());
    RootInstallation installation;
    Fixture f;
    installation.serve(f.root);
    LogCapture log;
    updateToV1ThenV2(f, game);
    QVERIFY2(f.root.project()->installedAsRoot(), "the files went through the service");
    QVERIFY(log.contains(QStringLiteral("Move "), 1));
}

// The end of an install script saves a root installation through the
// service, waiting in a nested event loop; two operations that ended
// meanwhile are received there, before the script's end is through. Each
// leaves the running operations as itself, and the run completes.
void tst_UpdateProcess::operationsEndingWhileASaveWaits()
{
    RootInstallation installation;
    Fixture f;
    installation.serve(f.root);
    f.root.set(QStringLiteral("DOWNLOAD_THREADS"), 2);
    f.process->adaptSystemResourcesUsage();
    f.start({});
    InternalUpdateApi* api = f.process->internalApi();
    auto* install = new GatedInstallScript(api);
    auto* first = new GatedDownload(api);
    auto* second = new GatedDownload(api);
    for (UpdateOperation* operation : QList<UpdateOperation*>{install, first, second})
        f.process->queueOperation(QSharedPointer<UpdateOperation>(operation, &QObject::deleteLater), 1);
    QTRY_VERIFY_WITH_TIMEOUT(install->began.loadAcquire() && first->began.loadAcquire()
                                 && second->began.loadAcquire(),
                             10000);

    // From here this thread delivers no event until the three have ended,
    // the install script first: the process then gets their ends in that
    // order. A direct call tells that an operation has ended; the process's
    // end follows as its worker leaves it, a moment later.
    QAtomicInt ended{0};
    for (UpdateOperation* operation : QList<UpdateOperation*>{install, first, second})
        connect(operation, &UpdateOperation::finished, operation, [&ended] { ended.fetchAndAddOrdered(1); },
                Qt::DirectConnection);
    int expected = 0;
    for (QSemaphore* letGo : {&install->letGo, &first->letGo, &second->letGo}) {
        letGo->release();
        ++expected;
        QElapsedTimer waited;
        waited.start();
        while (ended.loadAcquire() < expected && waited.elapsed() < 10000)
            QThread::msleep(1);
        QCOMPARE(ended.loadAcquire(), expected);
        QThread::msleep(50);
    }

    LogCapture log;
    QVERIFY2(f.finishedSpy->count() == 1 || f.finishedSpy->wait(15000), "the run ends");
    QVERIFY2(!f.root.hasError(), qPrintable(f.root.lastError().message()));
    QVERIFY(log.contains(QStringLiteral("All 3 tasks finished"), 3));
    QVERIFY(f.root.project()->storedState().testFlag(Project::Installed));
    QVERIFY(!QFileInfo::exists(f.lockFile()));
}

QTEST_GUILESS_MAIN(tst_UpdateProcess)
#include "tst_UpdateProcess.moc"
