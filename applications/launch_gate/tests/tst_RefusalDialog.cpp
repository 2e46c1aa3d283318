/*
 * Puts a live refusal dialog on the screen and checks its texts, button order, handling of long
 * codes, copying and ways of ending. A test hands runWith() a lambda that runs inside the dialog's
 * event loop, reads or clicks the dialog and stores what it saw in locals of the test. The
 * comparisons mostly come after runWith() has returned, because a failed check inside the lambda
 * leaves the lambda and not the test. Geometry and visibility have to be read in the lambda, while
 * the dialog is still open.
 */
#include "RefusalDialog.h"

#include "OpenedUrls.h"
#include "Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtMath>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Sixteen characters; longCodeLiesInsideTheDialog() repeats the same text to reach a realistic
// length.
const QString code = "ffffff9a0a50524d";
const QUrl supportUrl("https://support.example/refund");

// Runs the dialog while `whileOpen` acts on it. `whileOpen` must end the
// dialog; should it not, the dialog is closed anyway so that the test ends.
void runWith(RefusalDialog& dialog, const std::function<void()>& whileOpen)
{
    // Queued before run() blocks, so it fires once the dialog's event loop is turning.
    QTimer::singleShot(0, &dialog, [&] {
        whileOpen();
        // A second turn of the loop, so a dialog that `whileOpen` did end is no longer visible
        // here. With the dialog as context object, a timer still pending when the dialog is
        // destroyed is dropped instead of touching it.
        QTimer::singleShot(0, &dialog, [&] {
            if (dialog.isVisible())
                dialog.done(-1);
        });
    });
    // Blocks until the dialog has ended, which is why the lambdas may capture the test's locals by
    // reference.
    dialog.run();
}

} // namespace

class tst_RefusalDialog : public QObject
{
    Q_OBJECT

private slots:
    // The lambda ends the dialog through the quit button; the saved values are compared with the
    // same GateTexts the dialog was built from.
    void showsTextsAndButtonsInOrder()
    {
        const GateTexts texts = GateTexts::init_translations("en", "Linux");
        RefusalDialog dialog(texts, code, supportUrl);
        QString informative;
        QList<int> buttonX;
        QString screenshot;
        runWith(dialog, [&] {
            informative = dialog.informativeText();
            // mapTo() gives each left edge in the dialog's own coordinates, so the three stay
            // comparable even if the buttons have different parent widgets.
            for (QPushButton* button : {dialog.quitButton(), dialog.supportButton(), dialog.clipboardButton()})
                buttonX << button->mapTo(&dialog, QPoint()).x();
            screenshot = saveScreenshot(&dialog, "refusal-en");
            dialog.quitButton()->click();
        });
        QCOMPARE(dialog.text(), texts.unsupportedSystemTitle);
        QCOMPARE(dialog.windowTitle(), texts.unsupportedSystemTitle);
        // replace() changes the string it is called on, hence the QString copy of the message. The
        // code takes the place of "%@".
        QCOMPARE(informative, QString(texts.unsupportedSystemMessage).replace("%@", code));
        QCOMPARE(dialog.quitButton()->text(), texts.quitButtonText);
        QCOMPARE(dialog.supportButton()->text(), texts.supportButtonText);
        QCOMPARE(dialog.clipboardButton()->text(), texts.clipboardButonText);
        // The size is tested first: had the lambda not run, the list would be empty and the
        // indexes out of range.
        QVERIFY2(buttonX.size() == 3 && buttonX[0] < buttonX[1] && buttonX[1] < buttonX[2],
                 "the buttons are not quit, support, clipboard from left to right");
        QVERIFY2(!screenshot.isEmpty(), "no screenshot saved");
    }

    // A real code is 130 digits and more: on a screen no wider than 1024 px
    // every digit of the informative text lies inside the dialog, and the
    // mouse can select it.
    void longCodeLiesInsideTheDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
    }

    void longCodeLiesInsideTheDialog()
    {
        QFETCH(QString, language);
        QString longCode;
        // Adds 16 characters a round: eight rounds give 128, still too few, so the ninth ends the
        // loop at 144.
        while (longCode.size() < 130)
            longCode += "ffffff9a0a50524d";
        const GateTexts texts = GateTexts::init_translations(language, "Linux");
        RefusalDialog dialog(texts, longCode, supportUrl);
        QStringList outside;
        QString shownText;
        QString informative;
        Qt::TextInteractionFlags flags;
        QString screenshot;
        runWith(dialog, [&] {
            // A wider screen would prove nothing about small ones. On failure this leaves the
            // lambda with the dialog open, and the second timer in runWith() closes it.
            QVERIFY(dialog.screen()->geometry().width() <= 1024);
            informative = dialog.informativeText();
            // Whichever widget shows the text: its lines, each as wide as
            // its text, and where it lies in the dialog.
            QWidget* shown = nullptr;
            QList<int> lineWidths;
            int textHeight = 0;
            for (QLabel* label : dialog.findChildren<QLabel*>()) {
                // The code must stand in the label's text unbroken; a label showing it with line
                // breaks inserted is not recognised.
                if (label->isVisible() && label->text().contains(longCode)) {
                    shown = label;
                    shownText = label->text();
                    flags = label->textInteractionFlags();
                    // Splits at explicit line breaks and measures the pieces unwrapped, so a piece
                    // wider than the label counts as outside.
                    for (const QString& line : label->text().split('\n'))
                        lineWidths << label->fontMetrics().horizontalAdvance(line);
                    textHeight = label->heightForWidth(label->contentsRect().width());
                }
            }
            // A visible text edit is taken whatever it holds; the comparison of `shownText`
            // further down tells whether it shows the right text.
            for (QTextEdit* edit : dialog.findChildren<QTextEdit*>()) {
                if (!edit->isVisible())
                    continue;
                shown = edit;
                shownText = edit->toPlainText();
                flags = edit->textInteractionFlags();
                QTextDocument* document = edit->document();
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                    // These are the lines after wrapping, so a long code counts as several short
                    // ones. Widths are fractional and rounded up: 300.2 becomes 301 and no longer
                    // fits in 300.
                    for (int i = 0; i < block.layout()->lineCount(); ++i)
                        lineWidths << qCeil(block.layout()->lineAt(i).naturalTextWidth());
                }
                textHeight = qCeil(document->size().height());
            }
            // `shown` is dereferenced next, so the lambda has to stop here when neither loop found
            // a widget.
            QVERIFY2(shown, "no widget shows the support code");
            const QRect area = shown->contentsRect();
            // contentsRect() is in the widget's coordinates; it is moved into the dialog's to be
            // compared with dialog.rect().
            const QRect inDialog(shown->mapTo(&dialog, area.topLeft()), area.size());
            for (int width : lineWidths) {
                if (width > area.width())
                    outside << QString("a line of %1 px in %2 px").arg(width).arg(area.width());
            }
            // Text taller than its area would be cut off or need scrolling, even where its lines
            // are narrow enough.
            if (textHeight > area.height())
                outside << QString("%1 px of text in %2 px").arg(textHeight).arg(area.height());
            if (!dialog.rect().contains(inDialog))
                outside << QString("the text's area %1,%2 %3x%4 leaves the dialog of %5x%6")
                               .arg(inDialog.x())
                               .arg(inDialog.y())
                               .arg(inDialog.width())
                               .arg(inDialog.height())
                               .arg(dialog.width())
                               .arg(dialog.height());
            screenshot = saveScreenshot(&dialog, "refusal-long-code-" + language);
            dialog.quitButton()->click();
        });
        // The misfits were collected instead of checked one by one, so a failure lists them all at
        // once.
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join('\n')));
        const QString expected = QString(texts.unsupportedSystemMessage).replace("%@", longCode);
        QCOMPARE(informative, expected);
        QCOMPARE(shownText, expected);
        QVERIFY(flags & Qt::TextSelectableByMouse);
        QVERIFY2(!screenshot.isEmpty(), "no screenshot saved");
    }

    void clipboardButtonCopiesAndStaysOpen()
    {
        RefusalDialog dialog(GateTexts::init_translations("fr", "Linux"), code, supportUrl);
        QStringList copied;
        QList<bool> open;
        runWith(dialog, [&] {
            for (int click = 0; click < 3; ++click) {
                // Overwriting the clipboard before each click proves that this click copied, not
                // an earlier one.
                QGuiApplication::clipboard()->setText("something else");
                dialog.clipboardButton()->click();
                // Lets a close or clipboard event that the click has queued take effect before
                // both are read.
                QCoreApplication::processEvents();
                copied << QGuiApplication::clipboard()->text();
                open << dialog.isVisible();
            }
            saveScreenshot(&dialog, "refusal-fr-after-copies");
            dialog.quitButton()->click();
        });
        QCOMPARE(copied, QStringList({code, code, code}));
        QCOMPARE(open, QList<bool>({true, true, true}));
        // The three copies must not linger as the dialog's answer: the button that ended it is the
        // one reported.
        QCOMPARE(dialog.clickedButton(), dialog.quitButton());
    }

    // Whatever ends the dialog, only the support button opens a page.
    void endings_data()
    {
        QTest::addColumn<QString>("ending");
        // Picks the button clickedButton() must report. Escape, Return and closing the window have
        // to count as the quit button although nobody clicked it.
        QTest::addColumn<bool>("quits");
        QTest::addColumn<int>("pagesOpened");
        QTest::newRow("quit button") << "quit" << true << 0;
        QTest::newRow("support button") << "support" << false << 1;
        QTest::newRow("escape key") << "escape" << true << 0;
        QTest::newRow("return key, quit by default") << "return" << true << 0;
        QTest::newRow("window closed") << "close" << true << 0;
    }

    void endings()
    {
        QFETCH(QString, ending);
        QFETCH(bool, quits);
        QFETCH(int, pagesOpened);
        // Created before the dialog runs, so that it is in place when the support button opens the
        // page.
        OpenedUrls opened;
        RefusalDialog dialog(GateTexts::init_translations("en", "Linux"), code, supportUrl);
        // Starts as true, so the test also fails if the lambda is never run.
        bool closedByTest = true;
        runWith(dialog, [&] {
            if (ending == "quit")
                dialog.quitButton()->click();
            else if (ending == "support")
                dialog.supportButton()->click();
            else if (ending == "escape")
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (ending == "return")
                QTest::keyClick(&dialog, Qt::Key_Return);
            else
                dialog.close();
            // Read right after the action and before the second timer in runWith() can close the
            // dialog, so a dialog that ignored the action is noticed.
            closedByTest = dialog.isVisible();
        });
        QVERIFY2(!closedByTest, "the dialog stayed open");
        QCOMPARE(dialog.clickedButton(), quits ? dialog.quitButton() : dialog.supportButton());
        // Compares whole lists, so a page opened twice fails as well as one not opened.
        QCOMPARE(opened.urls(), pagesOpened ? QList<QUrl>{supportUrl} : QList<QUrl>{});
    }
};

// Widgets need a QApplication, which this macro creates. The .moc include follows because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_RefusalDialog)
#include "tst_RefusalDialog.moc"
