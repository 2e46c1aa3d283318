/*
 * Tests the API object through which plug-ins work together: a registry of objects found by
 * interface, settings answered by a registered settings manager, calls by method name and the
 * posting of events. Each test has its own UpdaterPluginsManager and reaches the API through
 * manager.api(). Where plug-ins matter, a PluginDirectory is filled first, then setPluginPath()
 * and loadPlugins() bring them in, and their actions are read back from the captured log. Objects
 * still registered when the manager goes are deleted with it.
 */
#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/ISettingsManager.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginAskToUserEvent.h>
#include <bvo/updater/UpdaterPluginInfo.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "LogCapture.h"
#include "MemorySettingsManager.h"
#include "PluginDirectory.h"
#include "QtWarningGuard.h"

#include <QtTest>

using namespace bvo::updater;

// A game launcher as the launcher plug-in publishes it.
class Launcher : public QObject, public IGameLauncher
{
    Q_OBJECT
    Q_INTERFACES(bvo::updater::IGameLauncher)

public:
    bool launchGame() override { return true; }
};

class tst_UpdaterPluginApi : public QObject
{
    Q_OBJECT

private slots:
    void addObjectTwiceKeepsOneEntryAndAnnouncesTwice()
    {
        PluginDirectory plugins;
        QVERIFY(plugins.addPlugin("A"));
        QVERIFY(plugins.addPlugin("B"));
        LogCapture log;
        UpdaterPluginsManager manager;
        auto* early = new QObject;
        early->setObjectName("early");
        manager.api()->addObject(early);
        manager.setPluginPath(plugins.path());
        QVERIFY(manager.loadPlugins(true));
        // An object registered before the plug-ins were loaded is not announced to them
        // afterwards.
        QCOMPARE(log.count("objectAdded early"), 0);

        auto* service = new QObject;
        service->setObjectName("service");
        manager.api()->addObject(service);
        // The second call adds no entry but is announced again: one entry in objects(), two log
        // lines from each plug-in.
        manager.api()->addObject(service);
        QCOMPARE(manager.api()->objects().count(service), 1);
        QCOMPARE(log.count("plugin A objectAdded service"), 2);
        QCOMPARE(log.count("plugin B objectAdded service"), 2);
    }

    void deletedObjectIsSkippedNeverDeletedTwice()
    {
        // Declared outside the manager's block so that it can show, after the manager is gone,
        // that the object was deleted.
        QPointer<QObject> survivor;
        {
            UpdaterPluginsManager manager;
            auto* gone = new MemorySettingsManager({{"k", "gone"}});
            manager.api()->addObject(gone);
            survivor = new MemorySettingsManager({{"k", "kept"}});
            manager.api()->addObject(survivor);
            // Deleting a registered object elsewhere is allowed. Its entry stays in the list as a
            // null pointer, so the size is still 2, and lookups pass over it to the next match.
            delete gone;
            QCOMPARE(manager.api()->objects().size(), 2);
            QVERIFY(manager.api()->objects().first().isNull());
            QCOMPARE(manager.api()->getObject<ISettingsManager>(), survivor.data());
            QCOMPARE(manager.api()->getSetting("k").toString(), QStringLiteral("kept"));

            // Removing null clears out the entry of the deleted object, which takes the list from
            // 2 to 1.
            manager.api()->removeObject(nullptr);
            QCOMPARE(manager.api()->objects().size(), 1);
        }
        QVERIFY2(survivor.isNull(), "the API deletes what it still holds");
    }

    void removeObjectDoesNotDelete()
    {
        // Lives on the stack and outlives the manager, so it must be out of the registry before
        // the manager is destroyed; otherwise the API would delete an object that was not made
        // with new.
        QObject kept;
        UpdaterPluginsManager manager;
        manager.api()->addObject(&kept);
        manager.api()->removeObject(&kept);
        QVERIFY(manager.api()->objects().isEmpty());
    }

    void lookupByInterfaceId()
    {
        UpdaterPluginsManager manager;
        // A plain QObject must not be taken for a launcher.
        manager.api()->addObject(new QObject);
        QVERIFY(!manager.api()->getObject<IGameLauncher>());
        auto* launcher = new Launcher;
        manager.api()->addObject(launcher);
        // Launcher has two bases, so its IGameLauncher address may differ from its QObject
        // address. The casts compare each lookup with the matching base of the same object.
        QCOMPARE(manager.api()->getObject<IGameLauncher>(), static_cast<IGameLauncher*>(launcher));
        QCOMPARE(manager.api()->getQObject<IGameLauncher>(), static_cast<QObject*>(launcher));
        QVERIFY(launcher->qt_metacast(IGameLauncher_iid));
    }

    void settings()
    {
        UpdaterPluginsManager manager;
        UpdaterPluginApi* api = manager.api();
        // Without a settings manager getSetting() returns the given default, setSetting() has
        // nowhere to write and dev mode is off.
        QCOMPARE(api->getSetting("k", 7).toInt(), 7);
        api->setSetting("k", 1, true);
        QVERIFY(!api->isDevMode());

        auto* first = new MemorySettingsManager({{"null", QString()}, {"dev_mode", true}, {"k", "first"}});
        api->addObject(first);
        api->addObject(new MemorySettingsManager({{"k", "second"}, {"only", "second"}}));
        QCOMPARE(api->getSetting("k").toString(), QStringLiteral("first"));
        // Only the first registered manager is asked: "only" exists in the second one, and the
        // default comes back all the same.
        QCOMPARE(api->getSetting("only", "default").toString(), QStringLiteral("default"));
        // A stored null string counts as no value, so the default is used.
        QCOMPARE(api->getSetting("null", "default").toString(), QStringLiteral("default"));
        QVERIFY(api->isDevMode());

        api->setSetting("written", 3, true);
        QCOMPARE(first->value("written", DefaultSettingsAttributes).toInt(), 3);
        // The third argument of setSetting(), true here, marks the key as permanent, and the write
        // goes to the first manager.
        QCOMPARE(first->permanentKeys(), QStringList{"written"});

        // The meta-object offers the settings calls by name too.
        QVariant answer;
        QVERIFY(QMetaObject::invokeMethod(api, "getSetting", Q_RETURN_ARG(QVariant, answer), Q_ARG(QString, "k")));
        QCOMPARE(answer.toString(), QStringLiteral("first"));
    }

    void call_data()
    {
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<bool>("withInt");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("lines");
        // One success is enough for a true result: A has foo() and runs it, while X has only
        // look-alikes and is passed over.
        QTest::newRow("foo() skips fooBar( and fails on foo(int)")
            << QStringList{"A", "X"} << QByteArray("foo") << false << true << QStringList{"plugin A foo"};
        QTest::newRow("only look-alikes") << QStringList{"X"} << QByteArray("foo") << false << false << QStringList{};
        // The argument decides the overload. A has no foo(int), so only X answers, and it logs the
        // value 3.
        QTest::newRow("foo(int) where it exists")
            << QStringList{"A", "X"} << QByteArray("foo") << true << true << QStringList{"overload foo 3"};
        QTest::newRow("unknown name") << QStringList{"A", "X"} << QByteArray("onMainWindowInitialized") << false << false
                                      << QStringList{};
    }

    void call()
    {
        QFETCH(QStringList, loaded);
        QFETCH(QByteArray, method);
        QFETCH(bool, withInt);
        QFETCH(QStringList, lines);
        // call() tries every plug-in by name; Qt warns for each one that
        // lacks the method.
        QtWarningGuard::expect(QRegularExpression(QStringLiteral("^QMetaObject::invokeMethod: No such method ")));
        PluginDirectory plugins;
        for (const QString& name : loaded)
            QVERIFY(plugins.addPlugin(name, {}, name == "X" ? "OverloadPlugin" : "RecordingPlugin"));
        UpdaterPluginsManager manager;
        manager.setPluginPath(plugins.path());
        QVERIFY(manager.loadPlugins(true));

        LogCapture log;
        const int value = 3;
        const bool result = withInt ? manager.api()->call(method.constData(), Q_ARG(int, value))
                                    : manager.api()->call(method.constData());
        QTEST(result, "result");
        QStringList calls = log.messages();
        // The pattern has no word end after "foo", so a logged "plugin A fooBar" would be kept too
        // and would fail the comparison.
        calls = calls.filter(QRegularExpression("^(plugin \\w+ foo|overload)"));
        QCOMPARE(calls, lines);
    }

    void postEventReachesEveryLoadedPlugin_data()
    {
        QTest::addColumn<QString>("acceptedBy");
        QTest::addColumn<bool>("accepted");
        // Acceptance does not stop delivery: even when A accepts, B and C must still receive the
        // event.
        QTest::newRow("first accepts") << "A" << true;
        QTest::newRow("last accepts") << "C" << true;
        QTest::newRow("nobody accepts") << "" << false;
    }

    void postEventReachesEveryLoadedPlugin()
    {
        QFETCH(QString, acceptedBy);
        PluginDirectory plugins;
        // The number 6 in data.accept is the type of the ask-to-user event posted below.
        for (const QString name : {"A", "B", "C"})
            QVERIFY(plugins.addPlugin(name, name == acceptedBy ? "data.accept = [6]" : ""));
        // D refuses to initialize, so it is not loaded and must not appear among the receivers.
        QVERIFY(plugins.addPlugin("D", "data.init = false"));
        UpdaterPluginsManager manager;
        manager.setPluginPath(plugins.path());
        QVERIFY(manager.loadPlugins(true));

        LogCapture log;
        auto* question = new UpdaterPluginAskToUserEvent("Sure?", false);
        // The raw pointer is handed over to postEvent(); the test neither deletes nor uses it
        // afterwards.
        QTEST(manager.api()->postEvent(question), "accepted");
        QCOMPARE(log.messages().filter("event 6"),
                 (QStringList{"plugin A event 6", "plugin B event 6", "plugin C event 6"}));
    }

    void postEventWithoutPlugins()
    {
        UpdaterPluginsManager manager;
        // Held here because the same event is posted twice. With no plug-ins to change it,
        // postEvent() just returns the event's own accepted state: false at first, true after
        // accept().
        UpdaterPluginEventPtr event(new UpdaterPluginAskToUserEvent("Sure?", false));
        QVERIFY(!manager.api()->postEvent(event));
        event->accept();
        QVERIFY(manager.api()->postEvent(event));
    }
};

QTEST_MAIN(tst_UpdaterPluginApi)
#include "tst_UpdaterPluginApi.moc"
