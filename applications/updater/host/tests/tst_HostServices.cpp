/*
 * Checks two services of the updater host: the system facts read from an os-release file, and the
 * options dialog as plug-ins reach it. The first test writes each row's text to a temporary file
 * and queries a SystemInfo built on it. The second registers a dialog with the plug-in API, looks
 * it up by interface, fills it through the pointers found and then inspects the dialog itself.
 */
#include "OptionsDialog.h"
#include "SystemInfo.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "Screenshots.h"
#include "TestFiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <vornik/OsArchitecture.h>

using namespace bvo::updater;

class tst_HostServices : public QObject
{
    Q_OBJECT

private slots:
    void osVersion_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("version");
        QTest::newRow("quoted") << QByteArray("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n") << "12";
        // The file ends without a newline, so the value on an unterminated last line must still be
        // read.
        QTest::newRow("bare") << QByteArray("ID=debian\nVERSION_ID=12.4") << "12.4";
        QTest::newRow("single quotes") << QByteArray("VERSION_ID='22.04'\n") << "22.04";
        QTest::newRow("absent") << QByteArray("ID=arch\n") << "";
        // One key ends with VERSION_ID and the other begins with it: only a match of the whole key
        // gives the empty result.
        QTest::newRow("look-alike key") << QByteArray("XVERSION_ID=1\nVERSION_IDS=2\n") << "";
    }

    void osVersion()
    {
        QFETCH(QByteArray, osRelease);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("os-release"), osRelease));
        const SystemInfo info(dir.filePath("os-release"));
        QTEST(info.value("OsVersion").toString(), "version");
        QCOMPARE(info.value("OsName").toString(), QStringLiteral("Linux"));
        QCOMPARE(info.value("OsArch").toString(),
                 bvo::system::osArchitectureToString(bvo::system::osArchitecture()));
        QVERIFY(info.value("Unknown").isNull());
    }

    void optionsDialogOffersBothInterfaces()
    {
        UpdaterPluginsManager manager;
        auto* dialog = new OptionsDialog;
        // This plain object implements neither interface and is registered first, so the lookups
        // below must pass over it.
        manager.api()->addObject(new QObject);
        manager.api()->addObject(dialog);
        IOptionsDialog* options = manager.api()->getObject<IOptionsDialog>();
        // The cast matters: with several base classes, each interface can sit at its own address
        // within the dialog.
        QCOMPARE(options, static_cast<IOptionsDialog*>(dialog));
        QCOMPARE(manager.api()->getQObject<IOptionsDialog>(), static_cast<QObject*>(dialog));
        IExtendablePanelProvider* panel = manager.api()->getObject<IExtendablePanelProvider>();
        QCOMPARE(panel, static_cast<IExtendablePanelProvider*>(dialog));

        options->addPage("Proxy", new QLabel("proxy settings"));
        panel->addPanelWidget(new QCheckBox, "Use the embedded Java");
        options->markChanged(true);
        options->showDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(dialog->tabs()->count(), 2);
        // Index 1, since addPage puts "Proxy" after a tab already there.
        QCOMPARE(dialog->tabs()->tabText(1), QStringLiteral("Proxy"));
        QVERIFY(dialog->isChanged());
        QVERIFY(!dialog->findChildren<QCheckBox*>().isEmpty());
        QVERIFY(!saveScreenshot(dialog, "options-dialog").isEmpty());
    }
};

QTEST_MAIN(tst_HostServices)
#include "tst_HostServices.moc"
