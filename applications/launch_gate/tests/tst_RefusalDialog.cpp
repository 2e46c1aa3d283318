#include "RefusalDialog.h"

#include "OpenedUrls.h"
#include "Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

const QString code = "ffffff9a0a50524d";
const QUrl supportUrl("https://support.example/refund");

// Runs the dialog while `whileOpen` acts on it. `whileOpen` must end the
// dialog; should it not, the dialog is closed anyway so that the test ends.
void runWith(RefusalDialog& dialog, const std::function<void()>& whileOpen)
{
    QTimer::singleShot(0, &dialog, [&] {
        whileOpen();
        QTimer::singleShot(0, &dialog, [&] {
            if (dialog.isVisible())
                dialog.done(-1);
        });
    });
    dialog.run();
}

} // namespace

class tst_RefusalDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsTextsAndButtonsInOrder()
    {
        const GateTexts texts = GateTexts::init_translations("en", "Linux");
        RefusalDialog dialog(texts, code, supportUrl);
        QString informative;
        QList<int> buttonX;
        QString screenshot;
        runWith(dialog, [&] {
            informative = dialog.informativeText();
            for (QPushButton* button : {dialog.quitButton(), dialog.supportButton(), dialog.clipboardButton()})
                buttonX << button->mapTo(&dialog, QPoint()).x();
            screenshot = saveScreenshot(&dialog, "refusal-en");
            dialog.quitButton()->click();
        });
        QCOMPARE(dialog.text(), texts.unsupportedSystemTitle);
        QCOMPARE(dialog.windowTitle(), texts.unsupportedSystemTitle);
        QCOMPARE(informative, QString(texts.unsupportedSystemMessage).replace("%@", code));
        QCOMPARE(dialog.quitButton()->text(), texts.quitButtonText);
        QCOMPARE(dialog.supportButton()->text(), texts.supportButtonText);
        QCOMPARE(dialog.clipboardButton()->text(), texts.clipboardButonText);
        QVERIFY2(buttonX.size() == 3 && buttonX[0] < buttonX[1] && buttonX[1] < buttonX[2],
                 "the buttons are not quit, support, clipboard from left to right");
        QVERIFY2(!screenshot.isEmpty(), "no screenshot saved");
    }

    void clipboardButtonCopiesAndStaysOpen()
    {
        RefusalDialog dialog(GateTexts::init_translations("fr", "Linux"), code, supportUrl);
        QStringList copied;
        QList<bool> open;
        runWith(dialog, [&] {
            for (int click = 0; click < 3; ++click) {
                QGuiApplication::clipboard()->setText("something else");
                dialog.clipboardButton()->click();
                QCoreApplication::processEvents();
                copied << QGuiApplication::clipboard()->text();
                open << dialog.isVisible();
            }
            saveScreenshot(&dialog, "refusal-fr-after-copies");
            dialog.quitButton()->click();
        });
        QCOMPARE(copied, QStringList({code, code, code}));
        QCOMPARE(open, QList<bool>({true, true, true}));
        QCOMPARE(dialog.clickedButton(), dialog.quitButton());
    }

    // Whatever ends the dialog, only the support button opens a page.
    void endings_data()
    {
        QTest::addColumn<QString>("ending");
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
        OpenedUrls opened;
        RefusalDialog dialog(GateTexts::init_translations("en", "Linux"), code, supportUrl);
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
            closedByTest = dialog.isVisible();
        });
        QVERIFY2(!closedByTest, "the dialog stayed open");
        QCOMPARE(dialog.clickedButton(), quits ? dialog.quitButton() : dialog.supportButton());
        QCOMPARE(opened.urls(), pagesOpened ? QList<QUrl>{supportUrl} : QList<QUrl>{});
    }
};

QTEST_MAIN(tst_RefusalDialog)
#include "tst_RefusalDialog.moc"
