/*
 * Runs the engine's root object against real directories, threads and environment variables. The
 * tests cover the elevation manager, the record of errors, the choice of the cache directory,
 * components, and the handle through which workers reach the root. All of them share one temporary
 * tree, to which TMPDIR and XDG_CACHE_HOME point from initTestCase() to cleanupTestCase(), while
 * each test gets a work directory of its own inside it. What a test puts into the shared part must
 * therefore be removed before its first check can fail, as a failed check returns at once.
 */
#include <bvo/osmero/Osmero.h>

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/osmero/Project.h>

#include "EngineRun.h"
#include "update/UpdateGroupManager.h"

#include <LogCapture.h>
#include <vornik/PathGate.h>
#include <TestFiles.h>

#include <QtConcurrent>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace bvo::osmero;

namespace {

// The host's side of elevation: hands out the host's manager.
class HostProvider : public QObject, public ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    // Null stands for a host that is asked but has no manager to give.
    ElevatedOperationsManager* manager = nullptr;
    // Atomic, because the count may be raised in the provider's thread and read in the test's.
    QAtomicInt calls;
    // Invokable by name through the meta-object, which lets a caller in another thread reach it.
    // The answer goes out through the reference, and a null manager leaves the caller's pointer
    // empty.
    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*& m)
    {
        calls.ref();
        m = manager;
    }
};

// Puts what another user could leave at `path`: a link to `victim`, a
// directory of theirs or a plain file. False when it can not be made here.
bool plant(const QString& kind, const QString& path, const QString& victim)
{
    // The parent must exist first, as neither a link, a directory nor a file can be made without
    // it.
    QDir().mkpath(QFileInfo(path).path());
    if (kind == "link")
        return QFile::link(victim, path);
    // Giving a directory to another uid needs root, so other users get false here and the callers
    // skip the row. The mode 01777 lets everybody write, so a refusal can not come from missing
    // permissions.
    if (kind == "foreign")
        return geteuid() == 0 && QDir().mkdir(path) && chmod(QFile::encodeName(path).constData(), 01777) == 0
               && chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
    return writeFile(path, "x");
}

// Removes whatever plant() made. The order matters: QFile::remove() takes away a file or the link
// itself and fails on a directory. Were removeRecursively() first, it would go through a link and
// empty the directory behind it.
void unplant(const QString& path)
{
    QFile::remove(path);
    QDir(path).removeRecursively();
}

// Uses lstat() so that a link is not followed. The mask keeps the sticky bit along with the
// permissions, which the check for 01777 needs. Gives 0 when the path can not be looked at.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class tst_Osmero : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void metaTypesAreRegistered();
    void eachRunHasItsOwnGroups();
    void fallbackManagerWithoutProvider();
    void providerLeavingPointerEmpty();
    void providerOnAnotherThread();
    void providerSetLateIsNeverAsked();
    void fallbackFromWorkerBelongsToRoot();
    void errorsKeepValues();
    void causeIsTheFirstFailures_data();
    void causeIsTheFirstFailures();
    void hintIsTheFirstFailures_data();
    void hintIsTheFirstFailures();
    void errorsFromWorkers();
    void resourcesUsage();
    void stopWithoutRun();
    void progressCarriesMessage();
    void loadProjectMakesPrivateCache();
    void ignorePreviousCacheEmptiesIt();
    void unsafeCacheIsRefused_data();
    void unsafeCacheIsRefused();
    void projectNameIsOnePlainName_data();
    void projectNameIsOnePlainName();
    void blockedSharedCacheParentIsAvoided_data();
    void blockedSharedCacheParentIsAvoided();
    void unreachableCacheParentSaysWhy_data();
    void unreachableCacheParentSaysWhy();
    void componentActivation();
    void handleHopsToRootThread();
    void oneHttpClientPerThread();

private:
    // Lies in the work directory of the running test, so the files of a project do not reach the
    // next test even under the same name.
    QString projectPath(const QString& name) const { return m_work->filePath("install/" + name); }

    QTemporaryDir* m_tmp = nullptr;
    QByteArray m_oldTmp;
    QByteArray m_oldCacheHome;
    // Made in init() and removed in cleanup(), so each row of a data-driven test starts with an
    // empty one.
    QScopedPointer<QTemporaryDir> m_work;
};

void tst_Osmero::initTestCase()
{
    // The cache directory lies in the temporary directory: use one of our own.
    m_tmp = new QTemporaryDir;
    // Saved before it is overwritten, and after m_tmp was made, which therefore lies in the
    // ordinary temporary directory.
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
    // So is the user's own cache location, where the cache goes when the
    // shared one is not safe.
    m_oldCacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_tmp->filePath("home-cache")));
}

void tst_Osmero::cleanupTestCase()
{
    qputenv("TMPDIR", m_oldTmp);
    qputenv("XDG_CACHE_HOME", m_oldCacheHome);
    // Goes last, when the environment no longer points into it.
    delete m_tmp;
}

void tst_Osmero::init()
{
    // The template puts it below m_tmp, so it is on the same tree as the caches and goes with it
    // at the latest.
    m_work.reset(new QTemporaryDir(m_tmp->filePath("work-XXXXXX")));
}

void tst_Osmero::cleanup()
{
    m_work.reset();
}

void tst_Osmero::metaTypesAreRegistered()
{
    Osmero root;
    // Looked up by name at run time, since a queued signal also needs its argument types to be
    // known to the meta-type system by the name in its signature.
    for (const char* name : {"bvo::osmero::Component", "QList<bvo::osmero::Component>", "bvo::osmero::Step",
                             "bvo::osmero::SystemResourcesUsage", "bvo::osmero::Progress",
                             "bvo::osmero::UpdateResult", "bvo::osmero::UpdateResultPtr"})
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    Osmero second; // registering again is harmless
}

void tst_Osmero::fallbackManagerWithoutProvider()
{
    Osmero root;
    // Starts to listen before the first call, which is the one expected to write the warning.
    LogCapture log;
    ElevatedOperationsManager* manager = root.elevatedOperations();
    QVERIFY(manager);
    QCOMPARE(log.count("No elevation manager set - can not run elevated operations", 6), 1);
    QCOMPARE(root.api().elevatedOperations(), manager);
    // Still one: the root and its handle share the fallback, and the warning belongs to its
    // making, not to each use.
    QCOMPARE(log.count("No elevation manager set - can not run elevated operations"), 1);
    QVERIFY2(!manager->remove("/nothing", false), "privileged calls fail without a service");
}

void tst_Osmero::providerLeavingPointerEmpty()
{
    Osmero root;
    HostProvider provider;
    root.setElevatedOperationsManagerProvider(&provider);
    LogCapture log;
    QVERIFY(root.elevatedOperations());
    // The provider was asked and left the pointer null. That ends in the same fallback and warning
    // as having no provider.
    QCOMPARE(int(provider.calls), 1);
    QVERIFY(log.contains("No elevation manager set - can not run elevated operations", 6));
}

void tst_Osmero::providerOnAnotherThread()
{
    QThread hostThread;
    ElevatedOperationsManager hostManager;
    HostProvider provider;
    provider.manager = &hostManager;
    // From here the provider belongs to a thread with an event loop of its own, so the root has to
    // ask across threads. The manager itself stays in the test's thread.
    provider.moveToThread(&hostThread);
    hostThread.start();
    {
        // The root lives in an inner scope so that it is gone before the provider's thread stops
        // and before the manager is looked at again.
        Osmero root;
        root.setElevatedOperationsManagerProvider(&provider);
        QCOMPARE(root.elevatedOperations(), &hostManager);
        // The second call must return the manager kept from the first; the count below shows that
        // the provider was not asked again.
        QCOMPARE(root.elevatedOperations(), &hostManager);
        QCOMPARE(int(provider.calls), 1);
    }
    hostThread.quit();
    // A QThread must not be destroyed while it still runs, so the test waits for it to end.
    hostThread.wait();
    QVERIFY2(!hostManager.isElevated(), "the root does not touch the host's manager when it goes");
}

void tst_Osmero::providerSetLateIsNeverAsked()
{
    Osmero root;
    // This first call settles the manager for the life of the root. A provider has to be set
    // before it to have an effect.
    ElevatedOperationsManager* first = root.elevatedOperations();
    ElevatedOperationsManager hostManager;
    HostProvider provider;
    provider.manager = &hostManager;
    root.setElevatedOperationsManagerProvider(&provider);
    QCOMPARE(root.elevatedOperations(), first);
    QCOMPARE(int(provider.calls), 0);
}

void tst_Osmero::fallbackFromWorkerBelongsToRoot()
{
    Osmero root;
    OsmeroApi api = root.api();
    // The handle is captured by value, so the worker has a copy of its own; the lambda is mutable
    // because the call changes that copy.
    QFuture<ElevatedOperationsManager*> f = QtConcurrent::run([api]() mutable { return api.elevatedOperations(); });
    // No event loop runs during this wait. Making the fallback must therefore not depend on the
    // root's thread handling an event, or the test would hang.
    f.waitForFinished();
    QVERIFY(f.result());
    // The manager may have been made in a worker's thread, which can end before the root does, so
    // it must be tied to the root's.
    QCOMPARE(f.result()->thread(), root.thread());
    QCOMPARE(root.elevatedOperations(), f.result());
}

void tst_Osmero::errorsKeepValues()
{
    Osmero root;
    QVERIFY(!root.hasError());
    LogCapture log;
    root.api().setError(OsmeroError::NotEnoughDiskSpace, "first", {{OsmeroError::RequiredSpaceValue, 10}});
    // The second error replaces the code and the message, while its values are added to those of
    // the first. So RequiredSpaceValue is still 10 below, next to the new URL.
    const OsmeroError returned =
        root.api().setError(OsmeroError::InvalidRemoteData, "second", {{OsmeroError::UrlValue, QUrl("http://x/")}});
    const OsmeroError e = root.lastError();
    // The returned copy is the record as the call left it.
    QCOMPARE(int(returned), int(e));
    QCOMPARE(returned.vars(), e.vars());
    QCOMPARE(int(e), int(OsmeroError::InvalidRemoteData));
    QCOMPARE(e.message(), QStringLiteral("second"));
    QCOMPARE(e.get(OsmeroError::RequiredSpaceValue).toInt(), 10);
    QCOMPARE(e.get(OsmeroError::UrlValue).toUrl(), QUrl("http://x/"));
    QVERIFY(root.hasError());
    // The record keeps the latest message only, but the log has both.
    QVERIFY(log.contains("first", 5));
    QVERIFY(log.contains("second", 5));
}

void tst_Osmero::causeIsTheFirstFailures_data()
{
    // Each error set in turn as "message|cause|network error".
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QVariant>("networkError");
    QTest::newRow("one error with its cause")
        << QStringList{"Can not download a|Connection refused|1"} << "Can not download a" << "Connection refused"
        << QVariant(1);
    // The message is that of the last error, while the cause and its network error, 402, stay
    // those of the first. The second error's "entry cut short" is dropped.
    QTest::newRow("later errors keep the first cause")
        << QStringList{"Retrieving content pack failed|status is 200 - expected 206|402",
                       "Operation Failed :pack|entry cut short|0", "Download error||0"}
        << "Download error" << "status is 200 - expected 206" << QVariant(402);
    // The first error has no cause, so when its message is replaced that message is kept as the
    // cause.
    QTest::newRow("a replaced message becomes the cause")
        << QStringList{"Refusing the file path a||0", "Operation Failed :Add a||0"} << "Operation Failed :Add a"
        << "Refusing the file path a" << QVariant();
    // The second error brings a cause and a network error, but both are dropped: the first message
    // has already become the cause, and a 1 beside it would describe another failure.
    QTest::newRow("the first failure's message beats a later cause")
        << QStringList{"Refusing the file path a||0", "Retrieving content pack failed|Connection refused|1"}
        << "Retrieving content pack failed" << "Refusing the file path a" << QVariant();
    // Taking the message over as its own cause would only say the same thing twice.
    QTest::newRow("the same message again is no cause")
        << QStringList{"Download error||0", "Download error||0"} << "Download error" << QString() << QVariant();
    // The 5 is not recorded, since a network error is kept only together with the cause it
    // explains.
    QTest::newRow("no network error without a cause")
        << QStringList{"Download error||5"} << "Download error" << QString() << QVariant();
}

void tst_Osmero::causeIsTheFirstFailures()
{
    QFETCH(QStringList, errors);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    QFETCH(QVariant, networkError);
    Osmero root;
    for (const QString& error : errors) {
        // Empty parts are kept by split(), so "Download error||0" gives three fields with an empty
        // one in the middle, and at(2) exists in each row.
        const QStringList fields = error.split('|');
        OsmeroError::Values values;
        if (!fields.at(1).isEmpty())
            values.insert(OsmeroError::CauseValue, fields.at(1));
        if (fields.at(2) != "0")
            values.insert(OsmeroError::NetworkErrorValue, fields.at(2).toInt());
        root.api().setError(OsmeroError::DownloadError, fields.at(0), values);
    }
    const OsmeroError e = root.lastError();
    QCOMPARE(e.message(), message);
    QCOMPARE(e.cause(), cause);
    // An invalid QVariant is what get() gives for a value that is absent, so the rows without a
    // number compare with that.
    QCOMPARE(e.get(OsmeroError::NetworkErrorValue), networkError);
    // Copied into a multi map because the record can hold several values under one key, and a
    // second cause would not show through get().
    const QMultiMap<OsmeroError::UpdateErrorValue, QVariant> values(e.vars());
    QVERIFY2(values.count(OsmeroError::CauseValue) <= 1, "one cause per run");
}

void tst_Osmero::hintIsTheFirstFailures_data()
{
    // Each error set in turn as "message|cause|hint".
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QString>("hint");
    QTest::newRow("with its cause") << QStringList{"Can't write /g to disk|/g: Permission denied|Open /g"}
                                    << "Open /g";
    // A plan's refusals say their cause in the message.
    QTest::newRow("without a cause") << QStringList{"Refusing the file path a||Open a"} << "Open a";
    QTest::newRow("kept when a later error replaces the message")
        << QStringList{"Refusing the file path a||Open a", "Operation Failed :Add a||"} << "Open a";
    // The first failure came without a hint, and stays so: advice about the second failure would
    // not help with the first.
    QTest::newRow("a later failure's dropped, after a cause")
        << QStringList{"Can not download a|Connection refused|", "Refusing the file path a||Open a"} << QString();
    // The same holds when the first failure had just a message. Its text becomes the cause, and
    // the later hint, made for another cause, is not taken.
    QTest::newRow("a later failure's dropped, after a message without a cause")
        << QStringList{"Download error||", "Can't write /g to disk|/g: Permission denied|Open /g"} << QString();
}

// What to do goes with the first failure, as its cause does.
void tst_Osmero::hintIsTheFirstFailures()
{
    QFETCH(QStringList, errors);
    QFETCH(QString, hint);
    Osmero root;
    for (const QString& error : errors) {
        const QStringList fields = error.split('|');
        OsmeroError::Values values;
        if (!fields.at(1).isEmpty())
            values.insert(OsmeroError::CauseValue, fields.at(1));
        if (!fields.at(2).isEmpty())
            values.insert(OsmeroError::HintValue, fields.at(2));
        root.api().setError(OsmeroError::WriteError, fields.at(0), values);
    }
    // An absent hint reads as an empty string, which is what the last two rows expect.
    QCOMPARE(root.lastError().get(OsmeroError::HintValue).toString(), hint);
}

void tst_Osmero::errorsFromWorkers()
{
    Osmero root;
    const OsmeroApi api = root.api();
    QList<QFuture<void>> workers;
    // The workers use the root: they must be done before it goes.
    const auto joinAll = qScopeGuard([&workers] {
        // The guard is declared after the root and the list, so it runs before either is
        // destroyed, also when a failed check leaves the test early.
        for (QFuture<void>& f : workers)
            f.waitForFinished();
    });
    for (int t = 0; t < 4; ++t) {
        // The handle and the number are copied into each worker, as t changes while they run.
        workers << QtConcurrent::run([api, t] {
            for (int i = 0; i < 100; ++i)
                api.setError(OsmeroError::DownloadError, QString("worker %1 error %2").arg(t).arg(i),
                             {{OsmeroError::RequiredSpaceValue, i}});
        });
    }
    while (std::any_of(workers.begin(), workers.end(), [](const QFuture<void>& f) { return !f.isFinished(); })) {
        const OsmeroError e = root.lastError();
        // Reads the record while it is being written. Either there is no error yet, or the message
        // is a complete one from a worker, never a mix.
        QVERIFY2(int(e) == 0 || e.message().startsWith("worker"), qPrintable(e.message()));
    }
    QCOMPARE(int(root.lastError()), int(OsmeroError::DownloadError));
    // Whichever worker comes last, its own last error has i = 99, so the final message ends so
    // although the number of the worker is open.
    QVERIFY(root.lastError().message().endsWith("error 99"));
    // Every value attached from every worker is kept: none lost to a race.
    const QMultiMap<OsmeroError::UpdateErrorValue, QVariant> values(root.lastError().vars());
    // Four workers with 100 errors each make 400 values under the one key.
    QCOMPARE(values.values(OsmeroError::RequiredSpaceValue).size(), 400);
}

void tst_Osmero::resourcesUsage()
{
    Osmero root;
    root.setSystemResourcesUsageConstraint(OsmeroGlobalNS::LimitedResourcesUsage);
    // The constraint becomes an environment value of the engine, from which the number of download
    // threads can be read.
    QCOMPARE(root.env()->get("DOWNLOAD_THREADS").toInt(), 1);
    root.setSystemResourcesUsageConstraint({});
    // Without a constraint one thread less than the ideal count is used, for example 7 where Qt
    // reports 8.
    QCOMPARE(root.env()->get("DOWNLOAD_THREADS").toInt(), QThread::idealThreadCount() - 1);
    root.set("FORCE_UPDATE", true);
    QVERIFY(root.env()->isTrue("FORCE_UPDATE"));
    root.api().restartAfterUpdate();
    // The handle writes into the same environment as the root, so the request can be read back
    // here.
    QCOMPARE(root.env()->get("RESTART_AFTER_UPDATE"), QVariant(true));
}

void tst_Osmero::stopWithoutRun()
{
    Osmero root;
    QSignalSpy stopped(&root, &Osmero::stopped);
    QSignalSpy finished(&root, &Osmero::finished);
    root.stop();
    // With no run to wait for, stop() reports at once, before any event is handled. Nothing was
    // finished, so the other signal stays silent.
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(finished.count(), 0);
}

void tst_Osmero::progressCarriesMessage()
{
    Osmero root;
    QSignalSpy spy(&root, &Osmero::progress);
    root.api().setProgress(0.5, "halfway");
    // The signal arrives within the call, as the handle is used in the root's own thread.
    QCOMPARE(spy.count(), 1);
    const Progress p = spy.at(0).at(0).value<Progress>();
    QCOMPARE(p.message(), QStringLiteral("halfway"));
    // A share of 0.5 is passed on as 50 of 100 units.
    QCOMPARE(p.currentUnits(-1), quint64(50));
    QCOMPARE(p.totalUnits(-1), quint64(100));
}

void tst_Osmero::loadProjectMakesPrivateCache()
{
    Osmero root;
    QVERIFY(root.loadProject("private-game", QDir(projectPath("private-game"))));
    QVERIFY(root.project());
    // The project's directory is recorded as an absolute path when it is loaded.
    QCOMPARE(root.env()->get("PROJECT_DIR").toString(), QDir(projectPath("private-game")).absolutePath());
    const QString cache = QDir::tempPath() + "/Brenvo/private-game";
    QCOMPARE(root.project()->cacheDirectory().absolutePath(), cache);
    // The cache is for its owner alone, since the directory above it is open to other users.
    QCOMPARE(modeOf(cache), mode_t(0700));
    // The parent is shared: each user may make a cache in it, and the sticky bit keeps them from
    // removing or renaming those of others. The exact mode also shows that the umask took nothing
    // away.
    QCOMPARE(modeOf(QDir::tempPath() + "/Brenvo"), mode_t(01777));

    // Opens the cache to other users (mode 0705) to see that the next load of the same project
    // sets it back to 0700 instead of accepting it as it is.
    QVERIFY(QFile::setPermissions(cache, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                             | QFile::ExeOther));
    QVERIFY(root.loadProject("private-game", QDir(projectPath("private-game"))));
    QVERIFY2(modeOf(cache) == 0700, "an existing cache of ours is closed again");
    QVERIFY(!root.hasError());
}

void tst_Osmero::ignorePreviousCacheEmptiesIt()
{
    const QString cache = QDir::tempPath() + "/Brenvo/fresh-game";
    Osmero root;
    // The first load makes the cache directory, so the file below is put into an existing one, as
    // an earlier run would leave it.
    QVERIFY(root.loadProject("fresh-game", QDir(projectPath("fresh-game"))));
    QVERIFY(writeFile(cache + "/cache/1/.cache1", "old"));
    root.set("IGNORE_PREVIOUS_CACHE", true);
    QVERIFY(root.loadProject("fresh-game", QDir(projectPath("fresh-game"))));
    QVERIFY(!QFileInfo::exists(cache + "/cache"));
    // The content is gone but the directory is there, ready for the new run.
    QVERIFY(QFileInfo(cache).isDir());
}

void tst_Osmero::unsafeCacheIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("symbolic link") << "link" << "a symbolic link";
    QTest::newRow("another user's directory") << "foreign" << "owned by another user";
    QTest::newRow("a plain file") << "file" << "not a directory";
}

// Only when this user's own location is unsafe too (which only the user
// can do) is the cache refused.
void tst_Osmero::unsafeCacheIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString name = "unsafe-" + kind;
    // Both places where the cache could go are made unsafe. With one of them usable the load would
    // succeed, as blockedSharedCacheParentIsAvoided() shows.
    const QString shared = QDir::tempPath() + "/Brenvo/" + name;
    const QString own = m_tmp->filePath("home-cache/Brenvo/") + name;
    const QString victim = m_work->filePath("victim");
    QVERIFY(writeFile(victim + "/precious", "keep me"));
    // Without root the foreign directory fails at the first place, so the second is not tried and
    // there is nothing to remove before the skip.
    if (!plant(kind, shared, victim) || !plant(kind, own, victim))
        QSKIP("making another user's directory needs root");

    Osmero root;
    // Asks for the cache to be emptied, the dangerous case: if the link were followed, the
    // victim's file would be deleted.
    root.set("IGNORE_PREVIOUS_CACHE", true);
    LogCapture log;
    const bool loaded = root.loadProject(name, QDir(projectPath(name)));
    // Both are removed before the first check, because they lie in the tree that the later tests
    // use as well.
    unplant(shared);
    unplant(own);
    QVERIFY(!loaded);
    QVERIFY(!root.project());
    QCOMPARE(int(root.lastError()), int(OsmeroError::WriteError));
    QVERIFY2(root.lastError().message().contains(reason), qPrintable(root.lastError().message()));
    // The message names the user's own location, the last one tried, so the reader learns which
    // place to put right.
    QVERIFY(log.contains("Unsafe cache directory " + own, 5));
    QVERIFY2(QFileInfo::exists(victim + "/precious"), "nothing is removed through the link");
}

void tst_Osmero::projectNameIsOnePlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rule");
    QTest::newRow("empty") << "" << int(bvo::PathGate::EmptyPath);
    QTest::newRow("dot") << "." << int(bvo::PathGate::CurrentComponent);
    QTest::newRow("parent") << ".." << int(bvo::PathGate::ParentComponent);
    // Breaks two rules, as it also holds a separator. The step to the parent is the one reported.
    QTest::newRow("climbs out") << "../victim" << int(bvo::PathGate::ParentComponent);
    QTest::newRow("two names") << "other/keep" << int(bvo::PathGate::SeparatorInName);
    // Reported as absolute and not as a name with a separator, though it has one as well.
    QTest::newRow("absolute") << "/victim" << int(bvo::PathGate::AbsolutePath);
    QTest::newRow("backslash") << "a\\b" << int(bvo::PathGate::Backslash);
}

void tst_Osmero::projectNameIsOnePlainName()
{
    QFETCH(QString, name);
    QFETCH(int, rule);
    // Another project's cache, and a directory beside the shared parent.
    const QString other = QDir::tempPath() + "/Brenvo/other/keep";
    const QString victim = QDir::tempPath() + "/victim/precious";
    QVERIFY(writeFile(other, "other project"));
    QVERIFY(writeFile(victim, "keep me"));
    // Remembered because loading a project sets the mode of its cache directory to 0700, which
    // must not happen to a directory reached through a bad name.
    const mode_t victimMode = modeOf(QFileInfo(victim).path());

    Osmero root;
    root.set("IGNORE_PREVIOUS_CACHE", true);
    QVERIFY(!root.loadProject(name, QDir(m_work->filePath("install/game"))));
    QVERIFY(!root.project());
    // A bad name has its own code and message, unlike a cache that can not be used, which gives
    // WriteError.
    QCOMPARE(int(root.lastError()), int(OsmeroError::GenericFailure));
    QCOMPARE(root.lastError().message(), QStringLiteral("Invalid project name \"%1\": %2")
                                             .arg(name, bvo::PathGate::ruleText(bvo::PathGate::Rule(rule))));
    QVERIFY2(QFileInfo::exists(other) && QFileInfo::exists(victim), "nothing outside the project's cache is removed");
    QCOMPARE(modeOf(QFileInfo(victim).path()), victimMode);
}

void tst_Osmero::blockedSharedCacheParentIsAvoided_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Two places with three kinds each make six rows. The shared parent and the project's
    // directory in it are checked apart and word the reasons differently: a link is "not a real
    // directory" at the first and "a symbolic link" at the second.
    for (const char* where : {"Brenvo", "Brenvo/game"}) {
        const QString at = QString::fromLatin1(where);
        QTest::newRow(qPrintable("a plain file at " + at)) << at << "file"
                                                            << (at == "Brenvo" ? "not a real directory" : "not a directory");
        QTest::newRow(qPrintable("a symbolic link at " + at))
            << at << "link" << (at == "Brenvo" ? "not a real directory" : "a symbolic link");
        QTest::newRow(qPrintable("another user's directory at " + at)) << at << "foreign" << "owned by another user";
    }
}

void tst_Osmero::blockedSharedCacheParentIsAvoided()
{
    QFETCH(QString, where);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString shared = QDir::tempPath() + "/Brenvo";
    const QString aside = QDir::tempPath() + "/Brenvo-aside";
    // Moves the shared parent left by earlier tests out of the way. The rename fails when there is
    // none, which is fine as long as nothing is in its place.
    QVERIFY(QDir().rename(shared, aside) || !QFileInfo::exists(shared));
    const QString blocked = QDir::tempPath() + "/" + where;
    const QString elsewhere = m_work->filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    const bool planted = plant(kind, blocked, elsewhere);

    Osmero root;
    root.set("IGNORE_PREVIOUS_CACHE", true);
    LogCapture log;
    // Loads only when the obstacle is there; otherwise the row would test an ordinary load.
    const bool loaded = planted && root.loadProject("game", QDir(projectPath("game")));
    // Copied now, since the checks come after the tree has been put back.
    const QString cache = root.project() ? root.project()->cacheDirectory().absolutePath() : QString();
    // The obstacle goes and the old parent returns before any check or skip, so that a failing row
    // does not leave the later tests with a blocked cache.
    unplant(shared);
    QDir().rename(aside, shared);
    if (!planted)
        QSKIP("making another user's directory needs root");

    const QString own = m_tmp->filePath("home-cache/Brenvo");
    QVERIFY2(loaded, qPrintable(root.lastError().message()));
    // The user's own location is used instead, with the same layout below it and, as checked next,
    // the same private mode.
    QCOMPARE(cache, own + "/game");
    QCOMPARE(modeOf(cache), mode_t(0700));
    QVERIFY2(log.contains("Unsafe cache directory " + blocked + ": " + reason + "; using " + own + "/game", 4),
             qPrintable(log.messages().join('\n')));
    // The directory behind the link is still empty, so no cache was made through it.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The next row expects the same path, so this one must not leave its cache there.
    unplant(own + "/game");
}

void tst_Osmero::unreachableCacheParentSaysWhy_data()
{
    // "F" stands for a regular file of the test.
    QTest::addColumn<QString>("tmpdir");
    // True when the user's own cache location is put behind the file too, which leaves no place
    // for the cache.
    QTest::addColumn<bool>("ownBlocked");
    QTest::addColumn<QString>("reason"); // why the shared place is not used
    // In the reasons, %1 takes the system's error text. Here the temporary directory itself lies
    // behind the file and is the one named.
    QTest::newRow("temporary directory behind a file")
        << "F/tmp" << false << "Temporary directory F/tmp can not be reached: %1";
    // TMPDIR exists here but is a file, so the failure shows one level further down, at Brenvo.
    QTest::newRow("temporary directory is a file") << "F" << false << "Cache directory F/Brenvo can not be reached: %1";
    QTest::newRow("both places behind a file: the project is refused")
        << "F/tmp" << true << "Temporary directory F/tmp can not be reached: %1";
}

// A cache parent that can not even be looked at (a file on its way, or, for
// another user than root, a directory it may not search) is no cache, and
// the reason says why.
void tst_Osmero::unreachableCacheParentSaysWhy()
{
    QFETCH(QString, tmpdir);
    QFETCH(bool, ownBlocked);
    QFETCH(QString, reason);
    const QString file = m_work->filePath("file");
    QVERIFY(writeFile(file, "x"));
    const QByteArray tmp = qgetenv("TMPDIR");
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    // Puts the variables back on each way out, also after a failed check. The other tests rely on
    // the values from initTestCase().
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", tmp);
        qputenv("XDG_CACHE_HOME", cacheHome);
    });
    // Works on a copy, since replace() changes the string it is called on. "F/tmp" becomes the
    // path of the file followed by /tmp.
    qputenv("TMPDIR", QFile::encodeName(QString(tmpdir).replace("F", file)));
    const QString own = ownBlocked ? file + "/cache" : m_tmp->filePath("home-cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(own));
    // Taken from the system instead of written out, so the comparison holds in another language
    // too.
    const QString notADirectory = QString::fromLocal8Bit(strerror(ENOTDIR));

    Osmero root;
    LogCapture log;
    const bool loaded = root.loadProject("game", QDir(projectPath("game")));
    // The note names the place that failed, the reason and the place used instead. It is expected
    // even when that second place then fails as well.
    const QString note = reason.replace("F", file).arg(notADirectory) + "; using " + own + "/Brenvo/game";
    QVERIFY2(log.contains(note, 4), qPrintable(log.messages().join('\n')));
    QCOMPARE(loaded, !ownBlocked);
    if (ownBlocked) {
        // With both places blocked, the error names the user's own location, while the shared one
        // is found in the log only.
        QCOMPARE(int(root.lastError()), int(OsmeroError::WriteError));
        QCOMPARE(root.lastError().message(),
                 QStringLiteral("Cache directory %1/cache/Brenvo can not be reached: %2").arg(file, notADirectory));
    } else {
        QCOMPARE(root.project()->cacheDirectory().absolutePath(), own + "/Brenvo/game");
        unplant(own + "/Brenvo/game");
    }
}

void tst_Osmero::componentActivation()
{
    QVERIFY(writeFile(projectPath("parts") + "/.osmero/project_settings",
                      "[General]\nos=Linux\n[components]\nbase=installed\n"));
    Osmero root;
    // Without a project there is nothing to activate, and the call says so by returning false.
    QVERIFY(!root.activateComponent("base"));
    QVERIFY(root.loadProject("parts", QDir(projectPath("parts"))));
    root.project()->addComponent(Component("opt"));
    Component base("base");
    // Mandatory, so the request to switch it off below must be refused.
    base.setOptional(false);
    root.project()->addComponent(base);

    QSignalSpy changed(&root, &Osmero::componentsChanged);
    LogCapture log;
    // A request that changes nothing succeeds and sends no signal, so listeners do not react to
    // it.
    QVERIFY2(root.activateComponents({Component("base")}, true), "nothing to change");
    QCOMPARE(changed.count(), 0);
    // The refusal is told by the warning in the log, not by the return value. The state stays, so
    // again there is no signal.
    QVERIFY2(root.activateComponents({Component("base")}, false), "a refusal is no failure");
    QVERIFY(log.contains("Can not change component base state ( -> 0)", 4));
    QCOMPARE(changed.count(), 0);
    // An unknown name does fail, in contrast to a refused change.
    QVERIFY(!root.activateComponent("unknown"));

    QVERIFY(root.activateComponent("opt"));
    QVERIFY(log.contains("activating component 'opt'", 3));
    QCOMPARE(changed.count(), 1);
    // The signal carries a list of two, base and opt; base counts once although it stands in the
    // settings and was added again.
    QCOMPARE(changed.at(0).at(0).value<QList<Component>>().size(), 2);
    // Reads the file afresh, to show that the change was written to disk and not just kept in
    // memory.
    QSettings saved(projectPath("parts") + "/.osmero/project_settings", QSettings::IniFormat);
    QCOMPARE(saved.value("components/opt").toString(), QStringLiteral("installed"));

    QVERIFY(root.activateComponent("opt", false));
    QVERIFY(log.contains("deactivating component 'opt'", 3));
}

void tst_Osmero::handleHopsToRootThread()
{
    // The value is not "installed", yet the component is known by its name and can be activated.
    QVERIFY(writeFile(projectPath("hop") + "/.osmero/project_settings", "[components]\nopt=maybe\n"));
    QVERIFY(writeFile(projectPath("hop") + "/extra.cfg", "cfg"));
    Osmero root;
    QVERIFY(root.loadProject("hop", QDir(projectPath("hop"))));
    OsmeroApi api = root.api();
    QFuture<bool> activated = QtConcurrent::run([api]() mutable { return api.activateComponent("opt", true); });
    // QTRY_VERIFY handles events while it waits, which the call needs to be carried out in the
    // root's thread. A plain waitForFinished() would block that thread and could wait for ever.
    QTRY_VERIFY(activated.isFinished());
    QVERIFY(activated.result());
    QVERIFY(root.project()->componentByName("opt").isActivated());

    // The tree is changed through the same hop. The file was put on the disk before the project
    // was loaded, so there is something to add.
    QFuture<void> added = QtConcurrent::run([api]() mutable { api.addExtraNode("extra.cfg"); });
    QTRY_VERIFY(added.isFinished());
    QVERIFY(root.project()->tree().find("extra.cfg"));
    QFuture<void> removed = QtConcurrent::run([api]() mutable { api.removeExtraNode("extra.cfg"); });
    QTRY_VERIFY(removed.isFinished());
    // The node is gone from the tree; the test does not ask about the file on the disk.
    QVERIFY(!root.project()->tree().find("extra.cfg"));
}

void tst_Osmero::oneHttpClientPerThread()
{
    bvo::osmero::Osmero root;
    bvo::osmero::NetworkAccessManager* mine = root.api().networkManager();
    QVERIFY(mine);
    // Within one thread the handle and the root give the same client.
    QCOMPARE(root.networkManager(), mine);
    QCOMPARE(mine->monitor(), root.requestsMonitoring());

    bvo::osmero::NetworkAccessManager* theirs = nullptr;
    bvo::osmero::NetworkRequestsMonitoring* theirMonitor = nullptr;
    QThread* worker = QThread::create([&] {
        theirs = root.api().networkManager();
        // Read inside the worker, while its client is sure to exist. After the thread has ended
        // the pointer is only compared, not followed.
        theirMonitor = theirs->monitor();
    });
    worker->start();
    // The lambda writes to local variables of the test, so they may be read only after this wait
    // has succeeded.
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY2(theirs && theirs != mine, "a worker thread gets a client of its own");
    // The clients differ but report to one monitor, so the requests of all threads are seen in one
    // place.
    QCOMPARE(theirMonitor, root.requestsMonitoring());
}

// The groups belong to a run: the root's handle has none, a run's handle
// keeps its run's while a later run starts with groups of its own (an
// operation of the earlier run may still read them).
void tst_Osmero::eachRunHasItsOwnGroups()
{
    Osmero root;
    QVERIFY(!root.api().updateGroups());
    // Without a run there is nowhere to put the group, and the call returns false.
    QVERIFY(!root.api().addUpdateGroup(1, "a"));
    EngineRun earlier(&root, false);
    // Taken before the run has groups. It sees them once they are made, so a handle refers to its
    // run and not to the state at the time it was taken.
    const OsmeroApi operation = earlier.api();
    QVERIFY(!operation.updateGroups());
    const QSharedPointer<UpdateGroupManager> first = earlier.resetUpdateGroups();
    QVERIFY(first);
    QCOMPARE(operation.updateGroups(), first);
    // Added through another handle of the same run; the lookup of "a" at the end goes through the
    // first one and must find it.
    QVERIFY(earlier.api().addUpdateGroup(1, "a"));

    EngineRun later(&root, false);
    const QSharedPointer<UpdateGroupManager> second = later.resetUpdateGroups();
    QVERIFY(second != first);
    QVERIFY(!second->hasGroups());
    // The earlier handle still leads to the first groups, with "a" in them, even though the later
    // run already has its own.
    QCOMPARE(operation.updateGroups(), first);
    QVERIFY(operation.updateGroups()->fromLabel("a"));
    // Neither run has made its groups those of the root.
    QVERIFY(!root.api().updateGroups());
}

QTEST_GUILESS_MAIN(tst_Osmero)
#include "tst_Osmero.moc"
