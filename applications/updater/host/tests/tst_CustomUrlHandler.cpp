#include "CustomUrlHandler.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "LogCapture.h"
#include "MemorySettingsManager.h"
#include "PluginDirectory.h"

#include <QDesktopServices>
#include <QtTest>

using namespace bvo::updater;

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
        PluginDirectory plugins;
        QVERIFY(plugins.addPlugin("A"));
        UpdaterPluginsManager manager;
        auto* settings = new MemorySettingsManager;
        manager.api()->addObject(settings);
        manager.setPluginPath(plugins.path());
        QVERIFY(manager.loadPlugins(true));
        CustomUrlHandler handler(manager.api(), QString());

        LogCapture log;
        QTEST(handler.handle(QUrl(url)), "handled");
        QVERIFY2(log.contains("plugin A event 5"), "the plug-ins see the link first");
        QCOMPARE(settings->value("launcher.java.force_embedded_version", DefaultSettingsAttributes), stored);
        if (stored.isValid())
            QCOMPARE(settings->permanentKeys(), QStringList{"launcher.java.force_embedded_version"});
        else
            QVERIFY(log.contains("Refused link " + url, 4));
    }

    void acceptedLinkIsLeftToThePlugin()
    {
        PluginDirectory plugins;
        QVERIFY(plugins.addPlugin("A", "data.accept = [5]"));
        UpdaterPluginsManager manager;
        auto* settings = new MemorySettingsManager;
        manager.api()->addObject(settings);
        manager.setPluginPath(plugins.path());
        QVERIFY(manager.loadPlugins(true));
        CustomUrlHandler handler(manager.api(), QString());
        LogCapture log;
        // Reached through the desktop services, as a clicked link is.
        QVERIFY(QDesktopServices::openUrl(QUrl("bvo://set-setting?k=launcher.java.force_embedded_version&v=1")));
        QVERIFY(log.contains("plugin A event 5"));
        QVERIFY(settings->keys().isEmpty());
    }
};

QTEST_MAIN(tst_CustomUrlHandler)
#include "tst_CustomUrlHandler.moc"
