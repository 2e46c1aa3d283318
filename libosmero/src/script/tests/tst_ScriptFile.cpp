/*
 * Runs short scripts through runScript and compares the lines they print, then checks what is left
 * on disk, for a script's File functions and its INI and property list settings. Several tests use
 * ScriptConfigurationFile directly, in a block of its own, because a change goes to the file when
 * the object is destroyed and the checks have to come after that. The tests of refused files share
 * one course: write the content, capture the log, try a change, then compare the file with its
 * first bytes.
 */
#include "script/ScriptConfigurationFile.h"
#include "script/ScriptFile.h"

#include "ScriptTestProject.h"
#include "LogCapture.h"
#include "TestFiles.h"

#include <QDateTime>
#include <QSettings>
#include <QtTest>

using namespace bvo::osmero;

// Qt Test calls each private slot as a test. One whose name ends in _data is called first, to fill
// the rows for the slot it is named after. QFETCH reads a column by name and type, so both must
// match the addColumn call.
class tst_ScriptFile : public QObject
{
    Q_OBJECT

private slots:
    // Takes one File object through reading, renaming and writing. The steps depend on their
    // order: the rename also moves the object's own path, so the write and the permissions that
    // follow land on data/b.txt.
    void fileObject()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data/a.txt");
        QVERIFY(writeFile(path, "hello"));
        const QByteArray script = "var f = new File(" + quoted(path) + ");\n"
                                  "print([f.exists, f.size, f.name, f.abspath, f.isFile(), f.isDir(), f.crc_hex()].join('|'));\n"
                                  "print(f.read());\n"
                                  "print(f.rename(" + quoted(dir.filePath("data/b.txt")) + ") + ' ' + f.path);\n"
                                  "print(new File(" + quoted(dir.filePath("missing")) + ").rename('x', false));\n"
                                  "print(f.write('caf\\u00e9') + ' ' + f.setPermissions(File.ReadOwner | File.WriteOwner));\n"
                                  "print(File.ReadOwner | File.WriteOwner);\n";
        // 3610a686 is the CRC-32 of "hello" in hexadecimal. 24576 is 16384 + 8192, the values of
        // Qt's ReadOwner (0x4000) and WriteOwner (0x2000), which shows that the script's constants
        // are Qt's own.
        QCOMPARE(runScript(nullptr, script),
                 (QStringList{"true|5|a.txt|" + path + "|true|false|3610a686", "hello", "true " + dir.filePath("data/b.txt"),
                              "false", "true true", "24576"}));
        // The script's text is expected in the encoding of the locale: five bytes where that is
        // UTF-8, as the accented letter takes two.
        QCOMPARE(readFile(dir.filePath("data/b.txt")), QString::fromUtf8("caf\u00e9").toLocal8Bit());
        // The mask keeps the owner, group and other bits and drops 0x0700, the bits Qt reports for
        // the current user. Those depend on who runs the test and would make the comparison fail.
        QCOMPARE(QFile::permissions(dir.filePath("data/b.txt")) & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!QFile::exists(path));
    }

    void fileFunctions()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/a"), "new"));
        QVERIFY(writeFile(dir.filePath("dst/a"), "old"));
        // The script uses relative paths, which resolve against the working folder. That folder
        // belongs to the whole process, so it has to be set before the script starts.
        QDir::setCurrent(dir.path());
        // The removal comes last because it takes the folder src with the file in it, which the
        // copies above still need. The second removal finds nothing and answers false.
        const QByteArray script = "print(File.copy('src/a', 'copy/a'));\n"
                                  "print(File.copy('src/a', 'dst/a'));\n"
                                  "print(File.copy('nothing', 'x'));\n"
                                  "print(File.mkpath('one/two'));\n"
                                  "print(File.link('src/a', 'link'));\n"
                                  "print(File.remove('src'));\n"
                                  "print(File.remove('src'));\n";
        // Without the elevated service the direct copy never replaces a file.
        QCOMPARE(runScript(nullptr, script), (QStringList{"true", "false", "false", "true", "false", "true", "false"}));
        // The folder copy did not exist before the script ran, so a copy has to create the missing
        // parents of its target.
        QCOMPARE(readFile(dir.filePath("copy/a")), QByteArray("new"));
        QCOMPARE(readFile(dir.filePath("dst/a")), QByteArray("old"));
        QVERIFY(QFileInfo(dir.filePath("one/two")).isDir());
        QVERIFY(!QFileInfo::exists(dir.filePath("link")));
        QVERIFY(!QFileInfo::exists(dir.filePath("src")));
    }

    void hideNeedsWritableFileOrElevation()
    {
        QTemporaryDir dir;
        // A leading dot is what hides a file on Unix, so hide(true) is asked here about a file
        // that is hidden already. Just the answer is checked.
        QVERIFY(writeFile(dir.filePath(".dotted"), ""));
        QCOMPARE(runScript(nullptr, "print(new File(" + quoted(dir.filePath(".dotted")) + ").hide(true));"),
                 QStringList{"true"});
    }

    // The same script runs for both rows, so the file name alone makes the difference between the
    // two formats.
    void configurationRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("INI") << "settings.ini";
        QTest::newRow("XML property list") << "Info.plist";
    }

    void configurationRoundTrip()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The file is written through one script class and read back through the other. Both rows
        // must pass, so the two classes have to be interchangeable, with the format taken from the
        // path.
        QCOMPARE(runScript(nullptr, "var c = new PlistConfigurationFile(" + quoted(path) + ");\n"
                                    "c.setValue('game/name', 'Osmero Quest');\n"
                                    "c.setValue('game/level', 12);\n"
                                    "c.setValue('top', true);\n"
                                    "print(c.value('game/name'));\n"),
                 QStringList{"Osmero Quest"});
        QVERIFY(QFile::exists(path));
        // A second run starts with new objects, so these values can only come from the file.
        // Joining turns them into text, which hides whether 12 came back as a number or a string;
        // an absent key must give undefined.
        QCOMPARE(runScript(nullptr, "var c = new IniConfigurationFile(" + quoted(path) + ");\n"
                                    "print([c.value('game/name'), c.value('game/level'), c.value('top'), "
                                    "typeof c.value('absent')].join('|'));\n"),
                 QStringList{"Osmero Quest|12|true|undefined"});
    }

    void propertyListReadsTypes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Info.plist");
        // One key for each kind of value the reader has to map to a Qt type. The test then reads
        // the values in C++, where the types are still visible, while a script's print would
        // flatten them to text.
        QVERIFY(writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<plist version=\"1.0\"><dict>\n"
                                "<key>CFBundleVersion</key><string>1.4.2</string>\n"
                                "<key>Count</key><integer>7</integer>\n"
                                "<key>Ratio</key><real>0.5</real>\n"
                                "<key>Enabled</key><false/>\n"
                                "<key>Blob</key><data>aGVsbG8=</data>\n"
                                "<key>When</key><date>2024-05-01T10:00:00Z</date>\n"
                                "<key>List</key><array><string>a</string><integer>2</integer></array>\n"
                                "<key>Nested</key><dict><key>Inner</key><string>deep</string></dict>\n"
                                "</dict></plist>\n"));
        ScriptConfigurationFile file(path, bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions);
        QVERIFY(!file.isReadOnly());
        QCOMPARE(file.value("CFBundleVersion"), QVariant("1.4.2"));
        QCOMPARE(file.value("Count").toInt(), 7);
        QCOMPARE(file.value("Ratio").toDouble(), 0.5);
        QCOMPARE(file.value("Enabled"), QVariant(false));
        // The data element holds base64: aGVsbG8= decodes to the five bytes of "hello".
        QCOMPARE(file.value("Blob").toByteArray(), QByteArray("hello"));
        // The Z at the end of the date means UTC. The expected value names that zone, so the
        // result does not shift with the time zone of the machine.
        QCOMPARE(file.value("When").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(file.value("List").toList(), (QVariantList{"a", 2}));
        // A slash in a key steps into a nested dictionary, the same notation that names a section
        // in an INI file.
        QCOMPARE(file.value("Nested/Inner"), QVariant("deep"));
    }

    void gamePathsNeverLeadOut_data()
    {
        QTest::addColumn<QByteArray>("script"); // GAME stands for the game's folder
        QTest::addColumn<QStringList>("printed");
        // The refused rows expect an ordinary result and no script error: an empty text from
        // read(), undefined from value(), and a setValue that returns as usual. Whether something
        // leaked is then decided by the decoy's state.
        QTest::newRow("read below a link that leads out")
            << QByteArray("print('[' + new File('GAME/out/secret.ini').read() + ']');") << QStringList{"[]"};
        QTest::newRow("read a link to a file outside")
            << QByteArray("print('[' + new File('GAME/file_out').read() + ']');") << QStringList{"[]"};
        QTest::newRow("settings below a link that leads out")
            << QByteArray("var c = new IniConfigurationFile('GAME/out/secret.ini');\n"
                          "print(c.value('s/key')); c.setValue('s/key', 'changed');")
            << QStringList{"undefined"};
        QTest::newRow("settings at a link to a file outside")
            << QByteArray("var c = new IniConfigurationFile('GAME/file_out');\n"
                          "print(c.value('s/key')); c.setValue('s/key', 'changed');")
            << QStringList{"undefined"};
        QTest::newRow("a new property list below a link that leads out")
            << QByteArray("var c = new PlistConfigurationFile('GAME/out/new.plist'); c.setValue('k', 1); print('set');")
            << QStringList{"set"};
        // The counterpart of the rows above: a plain path in the game must still work. Without it,
        // an implementation that refused every path would pass.
        QTest::newRow("settings in the game")
            << QByteArray("var c = new IniConfigurationFile('GAME/game.ini'); c.setValue('s/key', 'mine');\n"
                          "print(c.value('s/key'));")
            << QStringList{"mine"};
    }

    // The studio's script reads and writes game paths where the player
    // planted links: nothing outside the game is read or changed.
    void gamePathsNeverLeadOut()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, printed);
        ScriptTestProject project;
        QVERIFY(project.loaded);
        QVERIFY(project.plantLinksOut());
        // Taken after the links are planted and before the script runs, so a difference later can
        // only come from the script.
        const QStringList decoy = project.decoyState();
        // The replacement is case-sensitive: GAME/game.ini changes in its first part only.
        script.replace("GAME", project.projectPath().toUtf8());

        QCOMPARE(runScript(&project.api, script), printed);
        QCOMPARE(project.decoyState(), decoy);
        // Printing "mine" shows just what the object holds. Only the last row names game.ini, and
        // for it the value must have reached the file too.
        if (script.contains("game.ini"))
            QVERIFY(readFile(project.projectPath("game.ini")).contains("key=mine"));
    }

    void iniChangeWrittenBesideLinesNotTaken_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a # comment") << QByteArray("# the player's note\n[s]\nkey=old\nother=1\n");
        QTest::newRow("a key without =") << QByteArray("[s]\nkey=old\nlone\nother=1\n");
        // The unclosed header still has to count as section s, since the test expects s/key to
        // read as "old" in every row.
        QTest::newRow("a section without ]") << QByteArray("[s\nkey=old\n[t]\nother=1\n");
        QTest::newRow("every line taken") << QByteArray("; a comment\n[s]\nkey=old\nother=1\n");
    }

    // A file that reads is written with the script's change, whatever line
    // of it Qt's reader does not take: as Qt's own writer writes it.
    void iniChangeWrittenBesideLinesNotTaken()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("game.ini");
        QVERIFY(writeFile(path, content));
        const QString byQt = dir.filePath("by-qt.ini");
        // A second copy of the same content, changed by QSettings itself, serves as the expected
        // result. That way the test need not spell out what Qt does with a line it can not read.
        QVERIFY(writeFile(byQt, content));
        {
            // The block matters: QSettings writes its pending change when it is destroyed, and the
            // comparison below needs the finished file.
            QSettings settings(byQt, QSettings::IniFormat);
            settings.setValue("s/key", "new");
        }
        LogCapture log;
        QCOMPARE(runScript(nullptr, "var c = new IniConfigurationFile(" + quoted(path) + ");\n"
                                    "print(c.value('s/key')); c.setValue('s/key', 'new'); print(c.value('s/key'));"),
                 (QStringList{"old", "new"}));
        QCOMPARE(readFile(path), readFile(byQt));
        QVERIFY(readFile(path).contains("key=new"));
        // The log is checked as well, since a refused write would be reported there at level 4.
        // The captured messages are printed if the check fails.
        QVERIFY2(!log.contains("Can not write", 4), qPrintable(log.messages().join('\n')));
    }

    // A value whose stream claims 2^31 values, which Qt's reader would
    // allocate, is no value: the script reads the other keys, and its
    // change is written with that value as none.
    void damagedIniValueIsNoValue()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("game.ini");
        // The escapes are doubled so that the file holds them as text, for the INI reader to
        // decode. The last four give 0x7fffffff, which is 2147483647, the count named in the log
        // message below.
        QVERIFY(writeFile(path, "[s]\nkey=old\nbroken=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\nother=1\n"));
        LogCapture log;
        QCOMPARE(runScript(nullptr, "var c = new IniConfigurationFile(" + quoted(path) + ");\n"
                                    "print(c.value('s/key') + '|' + typeof c.value('s/broken') + '|' + c.value('s/other'));\n"
                                    "c.setValue('s/key', 'new');"),
                 QStringList{"old|undefined|1"});
        // The keys come out in alphabetical order, not in that of the old file. @Invalid() is how
        // QSettings writes a value that holds nothing, so the damaged bytes are gone after the
        // first change.
        QCOMPARE(readFile(path), QByteArray("[s]\nbroken=@Invalid()\nkey=new\nother=1\n"));
        QVERIFY2(log.contains("Setting s/broken is damaged, read as no value: a list claims 2147483647 items where 1 "
                              "bytes remain",
                              4),
                 qPrintable(log.messages().join('\n')));
    }

    // A change that can not reach the file says why.
    void failedIniWriteSaysWhy()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("config/game.ini");
        QVERIFY(writeFile(path, "[s]\nkey=old\n"));
        LogCapture log;
        {
            ScriptConfigurationFile file(path, bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions);
            QVERIFY(!file.isReadOnly());
            // The change is only held in memory here. Were it written at once, it would succeed,
            // as the folder still exists.
            file.setValue("s/key", "new");
            // The folder goes, a file stands at its name.
            QVERIFY(QDir(dir.filePath("config")).removeRecursively());
            // With a plain file at the name of the parent folder, opening config/game.ini fails
            // with the system's "Not a directory". Unlike missing permissions, this also fails for
            // root.
            QVERIFY(writeFile(dir.filePath("config"), "not a folder"));
        }
        QVERIFY2(log.contains(QStringLiteral("Can not write %1: ").arg(path), 4),
                 qPrintable(log.messages().join('\n')));
        QVERIFY2(log.contains("Not a directory", 4), qPrintable(log.messages().join('\n')));
    }

    void unreadableConfigurationIsReadOnly_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Each row breaks one rule. The "unclosed" one is well formed up to the point where it
        // stops, so the fault shows only at the end of the input.
        QTest::newRow("not XML") << QByteArray("key = value\n");
        QTest::newRow("not a property list") << QByteArray("<html><body/></html>");
        QTest::newRow("key without value") << QByteArray("<plist><dict><key>a</key></dict></plist>");
        QTest::newRow("unknown value kind") << QByteArray("<plist><dict><key>a</key><float>1</float></dict></plist>");
        QTest::newRow("bad integer") << QByteArray("<plist><dict><key>a</key><integer>x1</integer></dict></plist>");
        QTest::newRow("unclosed") << QByteArray("<plist><dict><key>a</key><string>b</string>");
        // The 65 arrays are closed again properly, which leaves their depth as the only reason to
        // refuse the file.
        QTest::newRow("nested deeper than 64")
            << "<plist><dict><key>a</key>" + QByteArray("<array>").repeated(65) + QByteArray("</array>").repeated(65)
                   + "</dict></plist>";
    }

    void unreadableConfigurationIsReadOnly()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.plist");
        QVERIFY(writeFile(path, content));
        LogCapture log;
        {
            ScriptConfigurationFile file(path, bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions);
            QVERIFY(file.isReadOnly());
            // The expected text stops after "line ", because the line number and the reason differ
            // from row to row.
            QVERIFY2(log.contains(QStringLiteral("Property list %1 refused: line ").arg(path), 4),
                     qPrintable(log.messages().join('\n')));
            // On a read-only object the change is dropped at once, not just left unwritten: even
            // the same object does not return it.
            file.setValue("a", "changed");
            QVERIFY(!file.value("a").isValid());
        }
        // Compared after the block, when the destructor has had its chance to write. The content
        // must be the same byte for byte.
        QCOMPARE(readFile(path), content);
    }

    void largerThanASettingsFileIsReadOnly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("INI") << "large.ini";
        QTest::newRow("XML property list") << "large.plist";
    }

    // Read, a settings file costs some forty times its bytes: one larger
    // than a settings file needs is refused, by its path, and left as it is.
    void largerThanASettingsFileIsReadOnly()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The repeated text is 8 bytes long, so MaxSize / 8 + 1 copies are always more than
        // MaxSize. With a limit of 1000, for example, it would be 126 copies, or 1008 bytes.
        const QByteArray content = QByteArray("[s]\nk=v\n").repeated(int(ScriptConfigurationFile::MaxSize / 8 + 1));
        QVERIFY(writeFile(path, content));
        LogCapture log;
        {
            ScriptConfigurationFile file(path, bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions);
            QVERIFY(file.isReadOnly());
            // The property list row holds INI text too, yet must be refused for its size: the size
            // is checked before the content is parsed.
            QVERIFY2(log.contains(QStringLiteral("Configuration file refused: %1: is larger than %2 bytes")
                                      .arg(path)
                                      .arg(ScriptConfigurationFile::MaxSize),
                                  4),
                     qPrintable(log.messages().join('\n')));
            file.setValue("s/k", "changed");
        }
        QCOMPARE(readFile(path), content);
    }
};

// Provides main() with a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_ScriptFile)
#include "tst_ScriptFile.moc"
