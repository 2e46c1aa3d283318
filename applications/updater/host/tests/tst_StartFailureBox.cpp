#include "FolderProblem.h"
#include "Screenshots.h"
#include "StartFailureBox.h"
#include "TestFiles.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using bvo::updater::FolderProblem;
using bvo::updater::StartFailureBox;

class tst_StartFailureBox : public QObject
{
    Q_OBJECT

private slots:
    void saysWhichFolderWhyAndWhatToDo_data();
    void saysWhichFolderWhyAndWhatToDo();
};

void tst_StartFailureBox::saysWhichFolderWhyAndWhatToDo_data()
{
    QTest::addColumn<QString>("file");   // in the way, relative to the case's folder
    QTest::addColumn<QString>("folder"); // asked for
    QTest::newRow("a file where the data folder should be") << "Brenvo" << "Brenvo/osmero-updater";
    // A deep path of a name that is no markup.
    QTest::newRow("a file named like markup, deep down")
        << "games/<b>quenzo</b>/a-folder-with-a-long-name-that-the-box-must-still-hold/data"
        << "games/<b>quenzo</b>/a-folder-with-a-long-name-that-the-box-must-still-hold/data/logs";
}

// The box holds the headline, the path with the system's word and what to
// do, each as plain text and laid out whole inside it, over one button:
// Quit, which ends it.
void tst_StartFailureBox::saysWhichFolderWhyAndWhatToDo()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(file), "in the way"));
    const FolderProblem problem = FolderProblem::make(dir.filePath(folder));
    QVERIFY(!problem.isNull());

    StartFailureBox box(problem);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.text(), problem.headline());
    QCOMPARE(box.informativeText(), problem.reason() + "\n\n" + problem.advice());
    const QStringList said{problem.headline(), problem.reason() + "\n\n" + problem.advice()};
    int shown = 0;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (!said.contains(label->text()))
            continue;
        ++shown;
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->isVisible());
        const QRect where(label->mapTo(&box, QPoint()), label->size());
        QVERIFY2(box.rect().contains(where), qPrintable(label->text()));
        QVERIFY2(label->heightForWidth(label->width()) <= label->height() || !label->wordWrap(),
                 qPrintable("the text fits its height: " + label->text()));
        QVERIFY2(label->minimumSizeHint().width() <= label->width(), qPrintable("the text fits its width: " + label->text()));
    }
    QCOMPARE(shown, 2);
    QCOMPARE(box.buttons().size(), 1);
    QCOMPARE(box.quitButton()->text(), QString("Quit"));
    QVERIFY(!saveScreenshot(&box, QString("start-failure-") + QString(QTest::currentDataTag()).replace(' ', '-')).isEmpty());
    box.quitButton()->click();
    QVERIFY(!box.isVisible());
}

QTEST_MAIN(tst_StartFailureBox)
#include "tst_StartFailureBox.moc"
