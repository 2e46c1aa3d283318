/*
 * Runs the gate inside the test process, with made-up machine facts and a temporary settings
 * folder, and answers its dialogs by code. Since run() blocks while a dialog is open, each test
 * first queues a zero timer; it fires in the dialog's own event loop, finds the dialog among the
 * top-level widgets, records what it shows and clicks it away. The checks on exit code, console
 * output and recorded values come after run() has returned. One test covers a refused system and
 * its support code, the other a gate that cannot read its settings.
 */
#include "LaunchGate.h"

#include "RefusalDialog.h"
#include "StopDialog.h"
#include "Screenshots.h"
#include "TestFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Goes into the settings file and into decode, so the gate and the test work with the same key. It
// has nine bytes, so the tenth byte of a record meets the first key byte again.
const QByteArray key = "q7m2x93k4";

// Fixed facts keep the expected lines independent of the machine that runs the test.
MachineFacts oldMachine()
{
    MachineFacts facts;
    facts.systemName = "Linux";
    facts.version = {10, 4, 11};
    facts.arch = "x64";
    facts.serial = "SER";
    facts.login = "user";
    return facts;
}

// Reads a support code back into its record, as customer service does.
QByteArray decode(const QString& code)
{
    QByteArray record;
    // A byte below 0x80 is two hex digits; one from 0x80 up is eight, the form a negative char
    // takes when widened to a 32-bit int and printed in hex. No short piece starts with f, so the
    // code splits in one way without separators.
    static const QRegularExpression piece("ffffff[89a-f][0-9a-f]|[0-7][0-9a-f]");
    QRegularExpressionMatchIterator pieces = piece.globalMatch(code);
    int consumed = 0;
    while (pieces.hasNext()) {
        const QRegularExpressionMatch match = pieces.next();
        // globalMatch skips text that doesn't match, so a gap between two pieces shows up as a
        // start beyond the last end.
        if (match.capturedStart() != consumed)
            return QByteArray();
        consumed = match.capturedEnd();
        // The last two digits hold the byte in both forms. For example, "40" is 0x40, and XOR with
        // the first key byte 'q' (0x71) gives 0x31, the '1' that opens the record.
        const char byte = char(match.captured().rightRef(2).toUInt(nullptr, 16));
        record += char(byte ^ key.at(record.size() % key.size()));
    }
    // Leftover characters after the last piece also make the code invalid. The caller compares
    // with a record that isn't empty, so an empty result fails there.
    return consumed == code.size() ? record : QByteArray();
}

} // namespace

class tst_LaunchGate : public QObject
{
    Q_OBJECT

private slots:
    void refusesWithSupportCode_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("fr") << "fr" << "Quenzo n'est pas compatible avec votre système Linux :(";
        QTest::newRow("fr_CA") << "fr_CA" << "Sorry, Quenzo is not compatible with your Linux system :(";
        QTest::newRow("de") << "de"
                            << "Sorry, aber QUENZO ist leider nicht kompatibel zur verwendeten Linux - Version.";
    }

    // 10.4.11 against the range 10.5 up to 11: the record is printed, the
    // dialog shows its scrambled form, and the gate ends with 1 once the
    // dialog is answered.
    void refusesWithSupportCode()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QTemporaryDir dir;
        QVERIFY(writeFile(LaunchGate::settingsPath(dir.path()),
                          "[kernel]\nsupported_from=10.5\nsupported_below=11\n[support]\nkey=" + key
                              + "\nurl=https://support.example/refund\n"));
        QString output;
        QTextStream out(&output);
        LaunchGate gate(dir.path(), oldMachine(), language, out);

        QString shownTitle, message, copied, outputWhileOpen;
        // Has to be queued before run(), which returns once the dialog is answered. The lambda
        // writes to locals by reference, and these outlive the dialog.
        QTimer::singleShot(0, this, [&] {
            RefusalDialog* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                dialog = dialog ? dialog : qobject_cast<RefusalDialog*>(widget);
            if (!dialog)
                return; // the gate then hangs and the test times out
            shownTitle = dialog->text();
            message = dialog->informativeText();
            // Copying must leave the dialog open, as the quit button is still needed to end run().
            dialog->clipboardButton()->click();
            copied = QGuiApplication::clipboard()->text();
            outputWhileOpen = output;
            saveScreenshot(dialog, "refusal-" + language);
            dialog->quitButton()->click();
        });
        const int exitCode = gate.run();

        QCOMPARE(exitCode, 1);
        QCOMPARE(shownTitle, title);
        const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("Running on Linux 10.4.11 - arch:x64 - serial:SER"));
        // The fifth field is checked for digits alone, since oldMachine() sets no value for it.
        QVERIFY2(QRegularExpression("^1;10\\.4\\.11;x64;SER;\\d+;user;$").match(lines[1]).hasMatch(),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QString("System not supported"));
        QVERIFY2(!outputWhileOpen.contains("System not supported"), "printed before the dialog was answered");

        // The code is the last part of the message, after the final blank line.
        const QString code = message.section("\n\n", -1);
        QCOMPARE(decode(code), lines[1].toUtf8());
        QCOMPARE(copied, code);
    }

    void startsNothingWithoutSettings_data()
    {
        QTest::addColumn<bool>("folderKnown");
        QTest::addColumn<QByteArray>("settings"); // "<missing>": no file
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line"); // %1: the folder
        QTest::addColumn<QString>("quit");
        QTest::newRow("no settings file") << true << QByteArray("<missing>") << "en"
                                          << "Cannot use %1/launchgate.ini: the file does not exist" << "Quit";
        // The range 1 to 1000 would accept 10.4.11, so it is the missing key that stops the gate
        // here.
        QTest::newRow("no key, in French")
            << true << QByteArray("[kernel]\nsupported_from=1\nsupported_below=1000\n") << "fr"
            << "Cannot use %1/launchgate.ini: \"support/key\" is missing or empty" << "Quitter";
        // This line has no %1, so the replacement in the test leaves it as it is.
        QTest::newRow("no folder") << false << QByteArray("<missing>") << "en"
                                   << "Cannot find the folder of the running executable" << "Quit";
    }

    // The line on the console, and on the screen the same reason in a box
    // whose one button quits; the gate ends once it is clicked.
    void startsNothingWithoutSettings()
    {
        QFETCH(bool, folderKnown);
        QFETCH(QByteArray, settings);
        QFETCH(QString, language);
        QFETCH(QString, line);
        QFETCH(QString, quit);
        QTemporaryDir dir;
        const QString folder = folderKnown ? dir.path() : QString();
        line.replace("%1", folder);
        if (settings != "<missing>")
            QVERIFY(writeFile(LaunchGate::settingsPath(dir.path()), settings));
        // Settings in the current folder must not stand in for the gate's own.
        QTemporaryDir current;
        // This decoy has no key, so a gate that read it would complain about the key and not print
        // the line that the rows without a file expect.
        QVERIFY(writeFile(current.filePath("launchgate.ini"), "[kernel]\nsupported_from=1\n"));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));
        QString output;
        QTextStream out(&output);
        LaunchGate gate(folder, oldMachine(), language, out);

        QString shown, outputWhileOpen;
        QStringList buttons;
        bool visible = false, inside = false;
        QTimer::singleShot(0, this, [&] {
            StopDialog* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                box = box ? box : qobject_cast<StopDialog*>(widget);
            if (!box)
                return; // the gate then hangs and the test times out
            shown = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
            visible = box->isVisible();
            // The text's label lies whole inside the box.
            for (QLabel* label : box->findChildren<QLabel*>()) {
                // Maps the label's top-left corner into the box's coordinates before comparing. If
                // no label carries the text, inside stays false and the test fails.
                if (label->text() == shown)
                    inside = label->isVisible() && box->rect().contains(QRect(label->mapTo(box, QPoint()), label->size()));
            }
            outputWhileOpen = output;
            saveScreenshot(box, QString("stop-") + QTest::currentDataTag());
            box->quitButton()->click();
        });
        const int exitCode = gate.run();
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // later tests in a deleted folder.
        QDir::setCurrent(previous);
        QCOMPARE(exitCode, 255);
        // Comparing the whole output also proves that no "Running on" line was printed: the
        // settings are judged first.
        QCOMPARE(output, line + "\n");
        QVERIFY2(visible, "the box is on screen");
        QCOMPARE(shown, line);
        QVERIFY2(inside, "the reason lies inside the box");
        QCOMPARE(buttons, QStringList{quit});
        // The reason is already printed while the box is open, unlike "System not supported",
        // which follows the answer.
        QCOMPARE(outputWhileOpen, line + "\n");
    }
};

// Creates the application object that the dialogs, the clipboard and the timer depend on.
QTEST_MAIN(tst_LaunchGate)
#include "tst_LaunchGate.moc"
