/*
 * Runs the plug-ins manager over directories of generated descriptors and libraries and judges it
 * by its log, its plug-in list and the result of loadPlugins(). The order of calls matters:
 * objects such as a settings manager are registered first, setPluginPath() reads the descriptors,
 * loadPlugins() selects, orders and starts the plug-ins, and the manager's destruction unloads
 * them. The large table behind selection() covers the choice and order of plug-ins; the other
 * tests cover unusable descriptors, libraries shared by two descriptors, unloading and mandatory
 * plug-ins.
 */
#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginInfo.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "LogCapture.h"
#include "MemorySettingsManager.h"
#include "PluginDirectory.h"
#include "Screenshots.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

#include <unistd.h>

using namespace bvo::updater;

namespace {

// Loaded plug-ins in the order they started.
QStringList loadOrder(const LogCapture& log, const UpdaterPluginsManager& manager)
{
    // An init line in the log shows that a plug-in was asked to start, not that it agreed. The
    // loaded names are therefore collected first and used to filter the log lines.
    QStringList loaded;
    for (const UpdaterPluginInfo* info : manager.plugins()) {
        if (info->isLoaded())
            loaded.append(info->name());
    }
    QStringList order;
    // Anchored at both ends so that longer lines which merely contain "init" do not count.
    const QRegularExpression init("^plugin (\\S+) init$");
    for (const QString& line : log.messages()) {
        const QRegularExpressionMatch match = init.match(line);
        if (match.hasMatch() && loaded.contains(match.captured(1)))
            order.append(match.captured(1));
    }
    return order;
}

} // namespace

class tst_UpdaterPluginsManager : public QObject
{
    Q_OBJECT

    enum Layout { SameNameTwice, SameNameElsewhere, SymbolicLink, HardLink, LinkReadFirst };

private slots:
    void selection_data()
    {
        // plugins: "Name" or "Name|descriptor lines" ("\n" between lines);
        // "library = none" or "library = NotAPlugin" in place of a library
        // changes what lies beside the descriptor.
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QVariant>("settings"); // invalid: no settings manager at the start
        QTest::addColumn<bool>("hasGui");
        QTest::addColumn<QStringList>("loaded");
        // The result expected from loadPlugins(). It can be true although plug-ins were refused.
        QTest::addColumn<bool>("complete");
        // Lines that must occur somewhere in the log; neither their order nor further lines are
        // checked.
        QTest::addColumn<QStringList>("lines");
        // The two differ: an invalid variant means that no settings manager exists, while an empty
        // map means one that has no keys. Rules such as autoload and needGUI take effect only in
        // the second case.
        const QVariant none;
        const QVariant empty = QVariantMap();

        // A comes first by name but needs B, so B is started before it; C then finds A loaded. The
        // result is B, A, C.
        QTest::newRow("dependencies first")
            << QStringList{"A|depends = [\"B\"]", "B", "C|depends = [\"A\"]"} << none << true
            << QStringList{"B", "A", "C"} << true << QStringList{"Plugin A depends on B"};
        // A case-sensitive sort would put "Bravo" before "alpha".
        QTest::newRow("names in order ignoring case")
            << QStringList{"Bravo", "alpha"} << none << true << QStringList{"alpha", "Bravo"} << true
            << QStringList{"Reading alpha.updaterplugin"};
        // A dependency does not override "plugins.disable". B stays out, A is refused because of
        // it, and the pass still counts as complete.
        QTest::newRow("disabled is not pulled in")
            << QStringList{"A|depends = [\"B\"]", "B"} << QVariant(QVariantMap{{"plugins.disable", QStringList{"B"}}})
            << true << QStringList{} << true
            << QStringList{"Plugin A can not be loaded because the dependence B is not loaded"};
        QTest::newRow("autoload false unless enabled")
            << QStringList{"A|depends = [\"B\"]", "B|autoload = false"} << empty << true << QStringList{} << true
            << QStringList{"Plugin A can not be loaded because the dependence B is not loaded"};
        // Naming B in "plugins.enable" outweighs its autoload = false, and A can follow it.
        QTest::newRow("autoload false but enabled")
            << QStringList{"A|depends = [\"B\"]", "B|autoload = false"}
            << QVariant(QVariantMap{{"plugins.enable", QStringList{"B"}}}) << true << QStringList{"B", "A"} << true
            << QStringList{};
        // With no settings manager, neither autoload = false nor needGUI = true keeps a plug-in
        // out, even though hasGui is false.
        QTest::newRow("no settings manager selects everything")
            << QStringList{"A|autoload = false", "B|needGUI = true", "C"}
            << none << false << QStringList{"A", "B", "C"} << true << QStringList{};
        QTest::newRow("without gui")
            << QStringList{"A", "G|needGUI = true"} << empty << false << QStringList{"A"} << true << QStringList{};
        // S registers a settings manager while it starts, and its rules hold for the rest of the
        // same pass: T falls to autoload = false and Z to the disable list.
        QTest::newRow("settings manager registered mid-pass")
            << QStringList{"S|data.settings = { \"plugins.disable\" = [\"Z\"] }", "T|autoload = false", "Z"} << none
            << true << QStringList{"S"} << true << QStringList{};
        // The pass returns false with only C loaded. A is refused over B, although the log has
        // already moved its dependency to C, and no all-loaded event is expected.
        QTest::newRow("replace with the replaced present")
            << QStringList{"A|depends = [\"B\"]", "B", "C|replace = [\"B\"]"} << empty << true << QStringList{"C"}
            << false
            << QStringList{"Plugin C replace B", "\t=> Plugin A depends on C",
                           "Plugin A can not be loaded because the dependence B is not loaded"};
        // C is handled before Z by name, so Z has not been started when C takes its place, and the
        // pass completes.
        QTest::newRow("replace with the replaced after it")
            << QStringList{"C|replace = [\"Z\"]", "Z"} << empty << true << QStringList{"C"} << true
            << QStringList{"Plugin C replace Z"};
        // There is no B at all. A's dependency is met by C, which therefore starts before A.
        QTest::newRow("replace stands in for a missing one")
            << QStringList{"A|depends = [\"B\"]", "C|replace = [\"B\"]"} << empty << true << QStringList{"C", "A"}
            << true << QStringList{};
        // Neither plug-in can go first, so both are refused, each naming the other, and the pass
        // ends normally with nothing loaded.
        QTest::newRow("cycle")
            << QStringList{"A|depends = [\"B\"]", "B|depends = [\"A\"]"} << none << true << QStringList{} << true
            << QStringList{"Plugin A can not be loaded because the dependence B is not loaded",
                           "Plugin B can not be loaded because the dependence A is not loaded"};
        // A dependency without any descriptor is only logged and does not hold A back, unlike one
        // that is known but not loaded.
        QTest::newRow("missing dependency")
            << QStringList{"A|depends = [\"Nowhere\"]"} << none << true << QStringList{"A"} << true
            << QStringList{"Plugin Nowhere not found"};
        // A is read before P, so P has to be added afterwards to the dependencies of a descriptor
        // already in the list; P then starts first.
        QTest::newRow("required_by injects into an earlier descriptor")
            << QStringList{"A", "P|required_by = [\"A\"]"} << none << true << QStringList{"P", "A"} << true
            << QStringList{"Injecting dependency 'P' in 'A'"};
        // A refusal by a plug-in that is not mandatory costs only that plug-in; B still starts and
        // the pass is complete.
        QTest::newRow("init refuses")
            << QStringList{"A|data.init = false", "B"} << none << true << QStringList{"B"} << true
            << QStringList{"Plugin initialization failed", "Plugin A not loaded"};
        QTest::newRow("not an UpdaterPlugin")
            << QStringList{"A|library = NotAPlugin", "B"} << none << true << QStringList{"B"} << true
            << QStringList{"Plugin instance is not an UpdaterPlugin", "Plugin A not loaded"};
        QTest::newRow("library missing")
            << QStringList{"A|library = none", "B"} << none << true << QStringList{"B"} << true
            << QStringList{"Plugin A not loaded"};
    }

    void selection()
    {
        QFETCH(QStringList, plugins);
        QFETCH(QVariant, settings);
        QFETCH(bool, hasGui);
        QFETCH(QStringList, loaded);
        QFETCH(bool, complete);
        QFETCH(QStringList, lines);

        PluginDirectory directory;
        for (const QString& entry : plugins) {
            const QString name = entry.section('|', 0, 0);
            // Everything after the first bar, or an empty string if there is none. "A|library =
            // none" gives the name "A" and the descriptor "library = none".
            QString descriptor = entry.section('|', 1);
            QString library = "RecordingPlugin";
            const QRegularExpression libraryLine("library = (\\w+)");
            const QRegularExpressionMatch match = libraryLine.match(descriptor);
            if (match.hasMatch()) {
                // "none" becomes a null library name, for a descriptor with no library beside it;
                // another word names the library to use.
                library = match.captured(1) == "none" ? QString() : match.captured(1);
                // The library line is this table's own notation and must not reach the descriptor
                // file.
                descriptor.remove(libraryLine);
            }
            QVERIFY(directory.addPlugin(name, descriptor.toUtf8(), library));
        }

        LogCapture log;
        UpdaterPluginsManager manager;
        // An empty map is still valid and registers a manager without keys; only the invalid
        // variant skips this.
        if (settings.isValid())
            manager.api()->addObject(new MemorySettingsManager(settings.toMap()));
        manager.setPluginPath(directory.path());
        QCOMPARE(manager.loadPlugins(hasGui), complete);

        QCOMPARE(loadOrder(log, manager), loaded);
        for (const QString& line : lines)
            QVERIFY2(log.contains(line), qPrintable(line));
        // One all-loaded event per complete pass, to every loaded plug-in.
        for (const QString& name : loaded)
            QCOMPARE(log.count(QStringLiteral("plugin %1 event 7").arg(name)), complete ? 1 : 0);
        // The order of the list is checked only after a complete pass; otherwise the log alone
        // tells the start order.
        if (complete) {
            QStringList listed;
            for (const UpdaterPluginInfo* info : manager.plugins()) {
                if (info->isLoaded())
                    listed.append(info->name());
            }
            QVERIFY2(listed == loaded, "after a complete pass the list is in load order");
        }
    }

    void descriptors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("line"); // logged at level 5; empty: dropped silently
        // The bracket left open is on the second line, and the logged message must point there.
        QTest::newRow("syntax error") << QByteArray("name = \"A\"\ndepends = [") << "line 2";
        // A missing name is dropped without a level 5 message, whereas the empty name in the last
        // row is reported.
        QTest::newRow("no name") << QByteArray("autoload = true") << "";
        // A name becomes part of a library's file name, as in "lib" + name + ".so", so one that
        // holds a separator or is ".." is refused.
        QTest::newRow("path in the name") << QByteArray("name = \"../evil\"") << "Invalid plugin name '../evil'";
        QTest::newRow("slash in the name") << QByteArray("name = \"a/b\"") << "Invalid plugin name 'a/b'";
        QTest::newRow("parent directory") << QByteArray("name = \"..\"") << "Invalid plugin name '..'";
        QTest::newRow("empty name") << QByteArray("name = \"\"") << "Invalid plugin name ''";
    }

    void descriptors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, line);
        PluginDirectory directory;
        QVERIFY(directory.addDescriptor("bad.updaterplugin", text));
        LogCapture log;
        UpdaterPluginsManager manager;
        manager.setPluginPath(directory.path());
        QVERIFY(manager.plugins().isEmpty());
        // The directory does hold a descriptor file, yet it counts as having no plug-in once that
        // file has been rejected.
        QVERIFY(log.contains("NO PLUGIN", 4));
        // The silent case needs its own check: no level 5 message at all may have been logged.
        if (line.isEmpty())
            QCOMPARE(log.messages(5), QStringList());
        else
            QVERIFY2(log.contains(line, 5), qPrintable(log.messages(5).join('\n')));
    }

    void oneObjectPerLibrary_data()
    {
        // Two descriptors that reach one library: only the first starts it.
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("refusal"); // logged at level 5
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("same name twice in one directory") << int(SameNameTwice) << "Plugin A already read: "
                                                          << QStringList{"A"};
        QTest::newRow("same name in a second directory") << int(SameNameElsewhere) << "Plugin A already read: "
                                                         << QStringList{"A"};
        QTest::newRow("library reached through a symbolic link")
            << int(SymbolicLink) << "Plugin B shares its library with plugin A" << QStringList{"A"};
        QTest::newRow("library reached through a hard link")
            << int(HardLink) << "Plugin B shares its library with plugin A" << QStringList{"A"};
        QTest::newRow("the link read first") << int(LinkReadFirst) << "Plugin Z shares its library with plugin B"
                                             << QStringList{"B"};
    }

    // Qt gives one root object per loaded library, so a second descriptor for the same library
    // would start the same object again. Each layout must end with one start and one unload.
    void oneObjectPerLibrary()
    {
        QFETCH(int, layout);
        QFETCH(QString, refusal);
        QFETCH(QStringList, loaded);

        PluginDirectory directory;
        PluginDirectory second;
        // Where a plug-in's library lies; the link layouts put a link at this path for a plug-in
        // that was added without one.
        const auto library = [&directory](const QString& name) { return directory.path() + "/lib" + name + ".so"; };
        switch (layout) {
        case SameNameTwice:
            // "A-again" sorts before "A.": it is read first.
            QVERIFY(directory.addPlugin("A"));
            QVERIFY(directory.addDescriptor("A-again.updaterplugin", "name = \"A\"\ndata.read = [\"first\"]\n"));
            break;
        case SameNameElsewhere:
            // Only this descriptor carries the "first" entry. If the plug-in logs it later, the
            // first directory's descriptor was the one used.
            QVERIFY(directory.addPlugin("A", "data.read = [\"first\"]"));
            QVERIFY(second.addPlugin("A"));
            break;
        case SymbolicLink:
        case HardLink:
            QVERIFY(directory.addPlugin("A"));
            // Adds the descriptor alone; the link made below takes the place of B's library.
            QVERIFY(directory.addPlugin("B", QByteArray(), QString()));
            if (layout == SymbolicLink)
                QVERIFY(QFile::link(library("A"), library("B")));
            else
                QCOMPARE(::link(QFile::encodeName(library("A")).constData(),
                                QFile::encodeName(library("B")).constData()),
                         0);
            break;
        // B is read before Z, so here the link wins and the descriptor beside the real library is
        // refused. Reading order decides, not which of the two is the link.
        case LinkReadFirst:
            QVERIFY(directory.addPlugin("Z"));
            QVERIFY(directory.addPlugin("B", QByteArray(), QString()));
            QVERIFY(QFile::link(library("Z"), library("B")));
            break;
        }

        // Outlives the manager's block below, since the unload line is written while the manager
        // is destroyed.
        LogCapture log;
        {
            UpdaterPluginsManager manager;
            manager.setPluginPath(directory.path());
            if (layout == SameNameElsewhere)
                manager.setPluginPath(second.path());
            QVERIFY(manager.loadPlugins(true));
            QVERIFY2(log.contains(refusal, 5), qPrintable(log.messages(5).join('\n')));
            QStringList started;
            for (const UpdaterPluginInfo* info : manager.plugins()) {
                if (info->isLoaded())
                    started.append(info->name());
            }
            QCOMPARE(started, loaded);
            // Counts every start, including one under the refused name, so it catches a second
            // start that the list of loaded plug-ins might hide.
            QCOMPARE(log.messages().filter(QRegularExpression("^plugin \\S+ init$")).size(), 1);
            // The first descriptor read is the one that counts.
            const bool sameName = layout == SameNameTwice || layout == SameNameElsewhere;
            QCOMPARE(log.count("plugin A setting first="), sameName ? 1 : 0);
        }
        QCOMPARE(log.messages().filter(QRegularExpression("^plugin \\S+ unloaded$")).size(), 1);
    }

    // Start order is B, A, C, because A depends on B; unloading runs backwards through C, A, B. C
    // refused to initialize, so "Unloading C" appears without an "unloaded" line from the plug-in.
    void unloadsLastFirst()
    {
        PluginDirectory directory;
        QVERIFY(directory.addPlugin("A", "depends = [\"B\"]"));
        QVERIFY(directory.addPlugin("B", "data.object = true"));
        QVERIFY(directory.addPlugin("C", "data.init = false"));
        LogCapture log;
        QPointer<QObject> service;
        {
            UpdaterPluginsManager manager;
            service = new QObject;
            manager.api()->addObject(service);
            manager.setPluginPath(directory.path());
            QVERIFY(manager.loadPlugins(true));
            // Logs the moment of deletion, which places it among the unload lines: registered
            // objects must go only after the plug-ins that may use them.
            connect(service, &QObject::destroyed, [] { BV_LOG(3, "service destroyed"); });
            // Drops the lines of the loading phase, so that only the teardown is compared.
            log.clear();
        }
        QVERIFY(service.isNull());
        const QStringList expected{"Unloading C",     "Unloading A", "plugin A unloaded", "Unloading B",
                                   "plugin B unloaded", "service destroyed"};
        QCOMPARE(log.messages().filter(QRegularExpression("Unloading|unloaded|destroyed")), expected);
    }

    void mandatoryInDevModeShowsTheBox()
    {
        PluginDirectory directory;
        // M has no library and so cannot load, which sets off the handling of a missing mandatory
        // plug-in.
        QVERIFY(directory.addPlugin("M", "mandatory = true", QString()));
        // Z comes after M by name, so a missing init line for it shows that the pass stopped at M.
        QVERIFY(directory.addPlugin("Z"));
        LogCapture log;
        UpdaterPluginsManager manager;
        manager.api()->addObject(new MemorySettingsManager({{"dev_mode", true}}));
        manager.setPluginPath(directory.path());

        QString title;
        QString text;
        // The modal box holds up loadPlugins() until it is closed, so it has to be dismissed from
        // a timer. Ticks that find no box do nothing and the next one, 20 ms later, tries again.
        QTimer dismiss;
        connect(&dismiss, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            saveScreenshot(box, "mandatory-plugin-box");
            box->button(QMessageBox::Ok)->click();
        });
        dismiss.start(20);
        // Starts as true, so that the later check proves loadPlugins() really returned false.
        bool result = true;
        // Started from inside the event loop because the failure ends the application with code 1,
        // and a request to exit has no effect before exec() is running.
        QTimer::singleShot(0, [&] { result = manager.loadPlugins(true); });
        QCOMPARE(QApplication::exec(), 1);
        QVERIFY(!result);
        QCOMPARE(title, QStringLiteral("Error mandatory plugin !"));
        QCOMPARE(text, QStringLiteral("The application has encountered a problem loading plugin M. \n Restart the "
                                      "updater and contact support if the problem persists."));
        QVERIFY(log.contains("Required plugin error : plugin M isn't loaded. ", 5));
        QVERIFY2(!log.contains("plugin Z init"), "the pass ends at the mandatory plug-in");
        // In dev mode the box takes the place of the automatic restart, so no restart command may
        // be logged.
        QVERIFY(!log.contains("--restart"));
    }

    void mandatoryRestartsWithTheBackupConfiguration()
    {
        PluginDirectory directory;
        QVERIFY(directory.addPlugin("M", "mandatory = true", QString()));
        // The restart command runs at teardown: make it a harmless one.
        const QString harmless = QStandardPaths::findExecutable("true");
        // An empty path would make the restart fall back to the running executable, which is this
        // test program itself.
        QVERIFY(!harmless.isEmpty());
        bv_set_application_path(harmless);
        LogCapture log;
        UpdaterPluginsManager manager;
        // A settings manager without the "dev_mode" key: this selects the restart instead of the
        // box.
        manager.api()->addObject(new MemorySettingsManager);
        manager.setPluginPath(directory.path());
        QTimer::singleShot(0, [&] { manager.loadPlugins(true); });
        QCOMPARE(QApplication::exec(), 1);
        // The restart command is logged at level 3 and begins with the program path, so filtering
        // by that path finds it; exactly one restart may be requested.
        const QStringList restart = log.messages(3).filter(harmless);
        QCOMPARE(restart.size(), 1);
        QVERIFY2(restart.first().endsWith("--restart   --load-configuration-from-backup"), qPrintable(restart.first()));
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(tst_UpdaterPluginsManager)
#include "tst_UpdaterPluginsManager.moc"
