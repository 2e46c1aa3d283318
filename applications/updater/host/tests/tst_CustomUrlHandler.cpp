#include "CustomUrlHandler.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "LogCapture.h"
#include "MemorySettingsManager.h"
#include "PluginDirectory.h"
#include "TestFiles.h"

#include <QDesktopServices>
#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::updater;

namespace {

// One recording plug-in, a settings manager and the handler.
struct Fixture
{
    // The plug-in and the settings have to be in place before loadPlugins(). The result goes to a
    // member because QVERIFY belongs in the test function, which checks it.
    explicit Fixture(const QByteArray& descriptor = QByteArray(), const QString& logDir = QString())
        : handler(manager.api(), logDir)
    {
        plugins.addPlugin("A", descriptor);
        manager.api()->addObject(settings);
        manager.setPluginPath(plugins.path());
        loaded = manager.loadPlugins(true);
    }

    // The order of the members matters: the handler is built from the manager's API, so it comes
    // after the manager and is destroyed before it. The plug-in directory comes first and so
    // outlives both.
    PluginDirectory plugins;
    UpdaterPluginsManager manager;
    MemorySettingsManager* settings = new MemorySettingsManager; // owned by the API
    bool loaded = false;
    CustomUrlHandler handler;
};

} // namespace

class tst_CustomUrlHandler : public QObject
{
    Q_OBJECT

private slots:
    // The rows pair a link with the value expected afterwards: for the embedded-Java key v=1
    // stores true and v=0 stores false. Another value, another key or an unknown action leaves the
    // setting unset.
    void unacceptedLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QVariant>("stored"); // the embedded-Java setting afterwards
        // An invalid QVariant stands for "nothing stored", and the test also tells the refused
        // rows by it.
        const QVariant untouched;
        QTest::newRow("embedded java on") << "bvo://set-setting?k=launcher.java.force_embedded_version&v=1" << true
                                          << QVariant(true);
        QTest::newRow("embedded java off") << "bvo://set-setting?k=launcher.java.force_embedded_version&v=0" << true
                                           << QVariant(false);
        QTest::newRow("other value") << "bvo://set-setting?k=launcher.java.force_embedded_version&v=yes" << false
                                     << untouched;
        QTest::newRow("other key") << "bvo://set-setting?k=launcher.java.javapath&v=/tmp/evil" << false << untouched;
        QTest::newRow("unknown action") << "bvo://format-disk" << false << untouched;
    }

    void unacceptedLinks()
    {
        QFETCH(QString, url);
        QFETCH(QVariant, stored);
        Fixture fixture;
        QVERIFY(fixture.loaded);
        MemorySettingsManager* settings = fixture.settings;
        LogCapture log;
        QTEST(fixture.handler.handle(QUrl(url)), "handled");
        // Holds for refused links too: the plug-in gets its event before the handler judges the
        // link.
        QVERIFY2(log.contains("plugin A event 5"), "the plug-ins see the link first");
        QCOMPARE(settings->value("launcher.java.force_embedded_version", DefaultSettingsAttributes), stored);
        // A stored link must have written this one permanent key and no other; a refused one must
        // leave a level 4 message that names the whole link.
        if (stored.isValid())
            QCOMPARE(settings->permanentKeys(), QStringList{"launcher.java.force_embedded_version"});
        else
            QVERIFY(log.contains("Refused link " + url, 4));
    }

    void acceptedLinkIsLeftToThePlugin()
    {
        // The descriptor makes the plug-in accept event 5, the one it logs for a link. The handler
        // must then not act itself, so the settings stay empty although the link is one it would
        // store.
        Fixture fixture("data.accept = [5]");
        QVERIFY(fixture.loaded);
        LogCapture log;
        // Reached through the desktop services, as a clicked link is.
        QVERIFY(QDesktopServices::openUrl(QUrl("bvo://set-setting?k=launcher.java.force_embedded_version&v=1")));
        QVERIFY(log.contains("plugin A event 5"));
        QVERIFY(fixture.settings->keys().isEmpty());
    }

    void logFolderOpener_data()
    {
        QTest::addColumn<QByteArray>("opener"); // the stand-in xdg-open's command
        QTest::addColumn<QString>("logProblem");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<bool>("opened");  // the opener was run, on the log folder
        QTest::addColumn<QString>("said"); // the note to the window; empty: none
        const QString logDir = "/var/tmp/quenzo/logs";
        QTest::newRow("an opener that opens it") << QByteArray("exit 0") << QString() << true << true << QString();
        // Still counted as handled: the opener did start, and its exit code is known only later,
        // when the note is sent.
        QTest::newRow("a desktop without a file manager: xdg-open exits 3")
            << QByteArray("exit 3") << QString() << true << true
            << "The updater's log is in " + logDir + ". It could not be opened here: the desktop could not open it "
               "(xdg-open ended with code 3).";
        QTest::newRow("an opener killed") << QByteArray("kill -9 $$") << QString() << true << true
                                          << "The updater's log is in " + logDir + ". It could not be opened here: "
                                             "the desktop could not open it (xdg-open was ended by signal 9).";
        // The opener would succeed here, but the log problem alone must keep it from being run.
        QTest::newRow("a run without its log")
            << QByteArray("exit 0") << logDir + "/osmero-updater.log: Is a directory" << false << false
            << "This run of the updater keeps no log: " + logDir + "/osmero-updater.log: Is a directory.";
    }

    // Details opens the log folder with the desktop's opener; where that
    // ends without opening it, or where there is no log, the window is told
    // where to look and why, never that a log is there when it is not.
    void logFolderOpener()
    {
        QFETCH(QByteArray, opener);
        QFETCH(QString, logProblem);
        QFETCH(bool, handled);
        QFETCH(bool, opened);
        QFETCH(QString, said);
        QTemporaryDir bin;
        const QString calls = bin.filePath("calls");
        QVERIFY(writeFile(bin.filePath("xdg-open"), "#!/bin/sh\necho \"$*\" >> \"${0%/*}/calls\"\n" + opener + "\n"));
        QVERIFY(QFile::setPermissions(bin.filePath("xdg-open"), QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        // Built by hand because Fixture has no way to pass a log problem to the handler.
        PluginDirectory plugins;
        plugins.addPlugin("A");
        UpdaterPluginsManager manager;
        manager.setPluginPath(plugins.path());
        QVERIFY(manager.loadPlugins(true));
        CustomUrlHandler handler(manager.api(), "/var/tmp/quenzo/logs", logProblem);
        LogCapture log;
        QCOMPARE(handler.handle(QUrl("bvo://diagnostictool-open")), handled);
        // The opener is a process of its own, so its file is polled for up to ten seconds. The
        // comparison is with the whole content: a second run would add a line and fail it.
        if (opened)
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(calls)), QString("/var/tmp/quenzo/logs\n"), 10000);
        if (!said.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(log.contains("plugin A onDetailsNotOpened " + said), qPrintable(log.messages().join('\n')),
                                      10000);
        // An opener's end is looked at within a fifth of a second.
        QTest::qWait(600);
        // Counted only after the wait, so that a late note in a row that expects none, or a second
        // one in the others, is caught.
        QCOMPARE(log.messages().filter("onDetailsNotOpened").size(), said.isEmpty() ? 0 : 1);
        if (!opened)
            QVERIFY2(!QFileInfo::exists(calls), "no folder opened for a log that is not there");
    }

    // Under the offscreen platform nothing opens a folder: the handler says
    // so in the log, not silently.
    void logFolderThatDoesNotOpen()
    {
        Fixture fixture(QByteArray(), QStringLiteral("/var/tmp/quenzo/logs"));
        QVERIFY(fixture.loaded);
        LogCapture log;
        QVERIFY(!fixture.handler.handle(QUrl("bvo://diagnostictool-open")));
        // The text checked stops after the colon, which leaves the wording of the reason open.
        QVERIFY2(log.contains("Can not open the log folder /var/tmp/quenzo/logs: ", 4),
                 qPrintable(log.messages().join('\n')));
    }
};

// Supplies main() with the application object and the event loop that the waiting checks need. The
// moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_CustomUrlHandler)
#include "tst_CustomUrlHandler.moc"
