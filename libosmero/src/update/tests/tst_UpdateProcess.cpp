#include "local/FastNodeInfoSaving.h"
#include "local/ProjectDirectory.h"
#include "update/InternalUpdateApi.h"
#include "update/UpdateOperationQueue.h"
#include "update/UpdateProcess.h"

#include "LogCapture.h"

#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/Project.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace bvo::osmero;

namespace {

// A loaded project of its own (its per-user cache too) with the component
// "main" activated, and an update process over it.
struct Fixture
{
    Fixture()
    {
        name = QStringLiteral("update-process-") + QFileInfo(dir.path()).fileName();
        root.loadProject(name, QDir(dir.filePath(QStringLiteral("game"))));
        Component main("main");
        main.activate(true);
        root.project()->addComponent(main);
        root.resetUpdateGroups();
        process.reset(new UpdateProcess(root.api(), root.project(), &root));
    }
    ~Fixture()
    {
        process.reset();
        QDir(root.project()->cacheDirectory()).removeRecursively();
    }

    QString gamePath(const QString& relative) const { return dir.filePath(QStringLiteral("game/") + relative); }

    QTemporaryDir dir;
    QString name;
    Osmero root;
    QScopedPointer<UpdateProcess> process;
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

class CountingOperation : public UpdateOperation
{
public:
    CountingOperation(InternalUpdateApi* api, Type type) : UpdateOperation(api, type) {}

protected:
    bool doExecute() override { return true; }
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
    void downloadThreads_data();
    void downloadThreads();
};

void tst_UpdateProcess::nodeReportsFromWorkersReachTheTree()
{
    Fixture f;
    InternalUpdateApi* api = f.process->internalApi();
    onWorker([api] { api->updateNode(fileInfo(QStringLiteral("data/a.bin"), "\x01\x02")); });
    QVERIFY2(!f.root.project()->tree().find(QStringLiteral("data/a.bin")), "the worker does not wait for the tree");
    QCoreApplication::processEvents();
    const ProjectNode* node = f.root.project()->tree().find(QStringLiteral("data/a.bin"));
    QVERIFY(node);
    QCOMPARE(node->hash(), QByteArray("\x01\x02"));
    QCOMPARE(f.process->modifications().value(QStringLiteral("data/a.bin")), FileAdded);

    // A second report of the same path is a modification, a removal wins
    // over both; the journal holds what the tree holds.
    onWorker([api] { api->updateNode(fileInfo(QStringLiteral("data/a.bin"), "\x03")); });
    QCoreApplication::processEvents();
    QCOMPARE(f.process->modifications().value(QStringLiteral("data/a.bin")), FileModified);
    onWorker([api] {
        api->updateNode(fileInfo(QStringLiteral("b.txt"), "\x04"));
        api->removeNode(QStringLiteral("data/a.bin"));
    });
    QCoreApplication::processEvents();
    QVERIFY(!f.root.project()->tree().find(QStringLiteral("data/a.bin")));
    QCOMPARE(f.process->modifications().value(QStringLiteral("data/a.bin")), FileRemoved);

    FastNodeInfoSaving journal(ProjectDirectory::projectCachedNodesFilePath(*f.root.project()), false);
    const QList<ProjectNodeInfo> nodes = journal.nodes();
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(nodes.first().path, QStringLiteral("b.txt"));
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

QTEST_GUILESS_MAIN(tst_UpdateProcess)
#include "tst_UpdateProcess.moc"
