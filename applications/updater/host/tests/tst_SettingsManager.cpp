/*
 * Checks how SettingsManager stacks its values and what of them reaches the disk. A value can come
 * from the deployment map given to the constructor, from the permanent settings kept in the file,
 * or from the current run alone; the third argument of setValue() picks between the last two.
 * Tests of persistence open a second manager on the same file, since the first could answer from
 * memory. Each test has its own temporary folder, so no state passes between them.
 */
#include "SettingsManager.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::updater;

class tst_SettingsManager : public QObject
{
    Q_OBJECT

private slots:
    // For ui.icon the run's c.png hides the permanent b.png, which hides the deployment's a.png.
    // Naming a layer in value() reads that layer alone, so the hidden values can still be seen.
    // keys() lists the name once, however many layers hold it.
    void layers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        SettingsManager settings(file, {{"game_name", "Quenzo"}, {"ui.icon", "a.png"}});
        QCOMPARE(settings.value("game_name", DefaultSettingsAttributes).toString(), QStringLiteral("Quenzo"));
        QVERIFY(settings.value("missing", DefaultSettingsAttributes).isNull());

        QSignalSpy changed(&settings, &ISettingsManager::settingChanged);
        settings.setValue("ui.icon", "b.png", true);
        QCOMPARE(settings.value("ui.icon", DefaultSettingsAttributes).toString(), QStringLiteral("b.png"));
        QCOMPARE(settings.value("ui.icon", DeploymentSettings).toString(), QStringLiteral("a.png"));
        settings.setValue("ui.icon", "c.png", false);
        QCOMPARE(settings.value("ui.icon", DefaultSettingsAttributes).toString(), QStringLiteral("c.png"));
        QCOMPARE(settings.value("ui.icon", PermanentSettings).toString(), QStringLiteral("b.png"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().at(0).toString(), QStringLiteral("ui.icon"));
        QCOMPARE(settings.keys(), (QStringList{"game_name", "ui.icon"}));
    }

    void permanentValuesOutliveTheRun()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        {
            // The inner scope destroys the first manager before the second one reads the file.
            SettingsManager settings(file, {});
            settings.setValue("net.proxy.policy", 2, true);
            settings.setValue("plugins.disable", QStringList{"A", "B"}, true);
            settings.setValue("run.only", "x", false);
        }
        SettingsManager again(file, {});
        QCOMPARE(again.value("net.proxy.policy", DefaultSettingsAttributes).toInt(), 2);
        QCOMPARE(again.value("plugins.disable", DefaultSettingsAttributes).toStringList(), (QStringList{"A", "B"}));
        QVERIFY(again.value("run.only", DefaultSettingsAttributes).isNull());
        const QStringList leftovers = QDir(dir.path()).entryList({"settings.ini.*"}, QDir::Files);
        // Looks for the file's name followed by six word characters. The ending "backup" would
        // match too, so this check belongs in a test that saves no backup.
        QVERIFY2(leftovers.filter(QRegularExpression("^settings\\.ini\\.\\w{6}$")).isEmpty(),
                 "no temporary file is left behind");
    }

    void objectValuesAreGuarded()
    {
        QTemporaryDir dir;
        SettingsManager settings(dir.filePath("settings.ini"), {});
        auto* window = new QObject;
        // Asks for a permanent value, yet the object is kept for this run only: a pointer would
        // mean nothing to the next one.
        settings.setValue("MAIN_WINDOW", QVariant::fromValue(window), true);
        QCOMPARE(settings.value("MAIN_WINDOW", DefaultSettingsAttributes).value<QObject*>(), window);
        QVERIFY2(settings.value("MAIN_WINDOW", PermanentSettings).isNull(), "objects are never written");
        // The manager doesn't own the object. Once it is deleted the value reads as null instead
        // of a dangling pointer, while its key stays listed.
        delete window;
        QVERIFY(settings.value("MAIN_WINDOW", DefaultSettingsAttributes).isNull());
        QVERIFY(settings.keys().contains("MAIN_WINDOW"));
    }

    void backup()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("settings.ini");
        SettingsManager settings(file, {});
        QVERIFY2(!settings.restoreBackup(), "no backup yet");
        settings.setValue("good", 1, true);
        QVERIFY(settings.saveBackup());
        // Both changes come after the backup. Restoring must bring good back from 2 to 1 and drop
        // bad, which the backup never held.
        settings.setValue("good", 2, true);
        settings.setValue("bad", true, true);
        QVERIFY(settings.restoreBackup());
        QCOMPARE(settings.value("good", DefaultSettingsAttributes).toInt(), 1);
        QVERIFY(settings.value("bad", DefaultSettingsAttributes).isNull());
        // The restored values must be in the file as well, not just in the memory of the manager
        // that restored them.
        SettingsManager reread(file, {});
        QCOMPARE(reread.value("good", DefaultSettingsAttributes).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_SettingsManager)
#include "tst_SettingsManager.moc"
