#include "CustomUrlHandler.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "LogCapture.h"
#include "MemorySettingsManager.h"
#include "PluginDirectory.h"

#include <QDesktopServices>
#include <QtTest>

using namespace bvo::updater;

namespace {

// One recording plug-in, a settings manager and the handler.
struct Fixture
{
    explicit Fixture(const QByteArray& descriptor = QByteArray(), const QString& logDir = QString())
        : handler(manager.api(), logDir)
    {
        plugins.addPlugin("A", descriptor);
        manager.api()->addObject(settings);
        manager.setPluginPath(plugins.path());
        loaded = manager.loadPlugins(true);
    }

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
    void unacceptedLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QVariant>("stored"); // the embedded-Java setting afterwards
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
        QVERIFY2(log.contains("plugin A event 5"), "the plug-ins see the link first");
        QCOMPARE(settings->value("launcher.java.force_embedded_version", DefaultSettingsAttributes), stored);
        if (stored.isValid())
            QCOMPARE(settings->permanentKeys(), QStringList{"launcher.java.force_embedded_version"});
        else
            QVERIFY(log.contains("Refused link " + url, 4));
    }

    void acceptedLinkIsLeftToThePlugin()
    {
        Fixture fixture("data.accept = [5]");
        QVERIFY(fixture.loaded);
        LogCapture log;
        // Reached through the desktop services, as a clicked link is.
        QVERIFY(QDesktopServices::openUrl(QUrl("bvo://set-setting?k=launcher.java.force_embedded_version&v=1")));
        QVERIFY(log.contains("plugin A event 5"));
        QVERIFY(fixture.settings->keys().isEmpty());
    }

    // Under the offscreen platform nothing opens a folder: the handler says
    // so in the log, not silently.
    void logFolderThatDoesNotOpen()
    {
        Fixture fixture(QByteArray(), QStringLiteral("/var/tmp/quenzo/logs"));
        QVERIFY(fixture.loaded);
        LogCapture log;
        QVERIFY(!fixture.handler.handle(QUrl("bvo://diagnostictool-open")));
        QVERIFY2(log.contains("Can not open the log folder /var/tmp/quenzo/logs: ", 4),
                 qPrintable(log.messages().join('\n')));
    }
};

QTEST_MAIN(tst_CustomUrlHandler)
#include "tst_CustomUrlHandler.moc"
