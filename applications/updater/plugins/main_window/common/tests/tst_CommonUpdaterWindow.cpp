/*
 * Exercises the common window alone, with no plug-in between it and the test. States, progress
 * reports, key and mouse events and settings go straight in, and the tests read back texts,
 * visibility, signals, position and log lines. Each test loads its own TestHost and declares it
 * before the window, so the window is destroyed while the API it was given still exists.
 */
#include "CarouselModel.h"
#include "CommonUpdaterErrorDialogBox.h"
#include "CommonUpdaterWindow.h"
#include "IProgressBar.h"
#include "Label.h"
#include "LogCapture.h"
#include "MinimalSkinWindow.h"
#include "Screenshots.h"
#include "TestHost.h"

#include <bvo/updater/UpdaterPluginApi.h>

#include <QAction>
#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QtTest>

using bvo::osmero::Progress;
using bvo::updater::CommonUpdaterWindow;
using bvo::updater::IUpdateEngine;
namespace OsmeroGlobalNS = bvo::osmero::OsmeroGlobalNS;

namespace {

// The minimal skin with the carousel and the time texts in reach.
class Window : public MinimalSkinWindow
{
public:
    explicit Window(bvo::updater::UpdaterPluginApi* api) : MinimalSkinWindow(api) {}

    // Only sets the inherited pointer; the model's lifetime is left to the parent it was created
    // with.
    void useCarousel(bvo::updater::CarouselModel* model) { carouselModel = model; }
    using CommonUpdaterWindow::remainingTimeText;
};

// Fine-grained units, so that a fraction keeps its hundredths of a percent.
Progress report(double fraction, int step, const QString& message = QString())
{
    // A negative fraction gets no units and so stands for "no estimate". Otherwise 0.4257 becomes
    // 425700 units done out of 1000000; adding 0.5 rounds to the nearest unit, so a product that
    // falls just short in floating point does not lose one.
    Progress progress(fraction);
    if (fraction >= 0)
        progress.setUnits(1000000, quint64(fraction * 1000000 + 0.5));
    progress.setStep(OsmeroGlobalNS::Step(step));
    progress.setMessage(message);
    return progress;
}

// Sent straight to the widget, so the window needs neither focus nor to be shown, and the
// auto-repeat flag can be chosen.
void press(QWidget* widget, int key, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class tst_CommonUpdaterWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row.
    void progressText_data();
    void progressText();
    void remainingTime_data();
    void remainingTime();
    void statePresentation();
    void keys();
    void closeGuard_data();
    void closeGuard();
    void dragAboveScreenRefused();
    void carouselSources();
};

void tst_CommonUpdaterWindow::progressText_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<bool>("displayShown");
    // The status keeps two decimals while the title drops the fraction instead of rounding it:
    // 42.57 gives "[42%]", not 43.
    QTest::newRow("default") << 0.4257 << 3 << QString() << "Update in progress: 42.57%" << "[42%] T" << true;
    // Steps 8 and 7 hide the progress display and keep the percentage out of the title, though the
    // status line still shows it.
    QTest::newRow("computing") << 0.125 << 8 << QString() << "Computing modifications: 12.50%" << "T" << false;
    QTest::newRow("fetching") << 0.5 << 7 << QString() << "Fetching updates content: 50.00%" << "T" << false;
    // A missing estimate reads as 0.00% in the status, but adds no percentage to the title.
    QTest::newRow("no estimate") << -1.0 << 3 << QString() << "Update in progress: 0.00%" << "T" << true;
    // A message replaces the step's own text and is followed by a whole percentage; at zero, as in
    // the next row, the percentage is left out of both texts.
    QTest::newRow("message") << 0.5 << 3 << "Patching" << "Patching - 50%" << "[50%] T" << true;
    QTest::newRow("message at zero") << 0.0 << 3 << "Patching" << "Patching" << "T" << true;
}

void tst_CommonUpdaterWindow::progressText()
{
    QFETCH(double, fraction);
    QFETCH(int, step);
    QFETCH(QString, message);
    QFETCH(QString, text);
    QFETCH(QString, windowTitle);
    QFETCH(bool, displayShown);
    TestHost host;
    QVERIFY(host.load());
    Window window(host.api());
    // The state has to come before the report, because entering Updating shows an empty progress
    // that would overwrite it.
    window.setState(IUpdateEngine::Updating);
    window.setProgress(report(fraction, step, message));
    QCOMPARE(window.status()->text(), text);
    QCOMPARE(window.windowTitle(), windowTitle);
    QCOMPARE(window.bar.visible, displayShown);
    // Checked for every row, so the text must stay up even where the progress display is hidden.
    QVERIFY(window.statusShown());
    if (QTest::currentDataTag() == QLatin1String("default"))
        saveScreenshot(&window, QStringLiteral("common-window-updating"));
}

void tst_CommonUpdaterWindow::remainingTime_data()
{
    QTest::addColumn<double>("etaMs");
    QTest::addColumn<QString>("phrase");
    // The rows sit on both sides of each limit, in milliseconds. Minutes are rounded down: 3599999
    // / 60000 is just under 60 and must read 59, and one millisecond more switches to the hour
    // phrase.
    QTest::newRow("59 999") << 59999.0 << "Less than a minute";
    QTest::newRow("60 000") << 60000.0 << "Approximately 1 minute(s)";
    QTest::newRow("3 599 999") << 3599999.0 << "Approximately 59 minute(s)";
    QTest::newRow("3 600 000") << 3600000.0 << "More than an hour";
}

void tst_CommonUpdaterWindow::remainingTime()
{
    QFETCH(double, etaMs);
    QFETCH(QString, phrase);
    TestHost host;
    QVERIFY(host.load());
    Window window(host.api());
    Progress progress = report(0.5, 3);
    progress.setEta(etaMs);
    window.setProgress(progress);
    QCOMPARE(window.status()->text(), QStringLiteral("Update in progress: 50.00% - Time remaining: ") + phrase);
}

void tst_CommonUpdaterWindow::statePresentation()
{
    TestHost host;
    QVERIFY(host.load());
    Window window(host.api());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.setState(IUpdateEngine::CheckingUpdates);
    QCOMPARE(window.status()->text(), QStringLiteral("Checking for updates..."));
    QVERIFY(window.statusShown());
    QVERIFY(!window.playItem()->isVisible());
    QVERIFY(!window.playAction()->isEnabled());
    saveScreenshot(&window, QStringLiteral("common-window-checking"));

    // The update button takes the place of the status text here, as it is now the user's turn to
    // act.
    window.setState(IUpdateEngine::ElevationRequested);
    QVERIFY(window.updateItem()->isVisible());
    QVERIFY(!window.statusShown());

    // Coming from ElevationRequested matters: the update button was visible a moment ago, so this
    // also proves that it is taken away again.
    window.setState(IUpdateEngine::UpToDate);
    QVERIFY(window.playItem()->isVisible());
    QVERIFY(!window.updateItem()->isVisible());
    QVERIFY(window.playAction()->isEnabled());
    saveScreenshot(&window, QStringLiteral("common-window-up-to-date"));
}

void tst_CommonUpdaterWindow::keys()
{
    TestHost host;
    QVERIFY(host.load());
    Window window(host.api());
    QSignalSpy play(&window, &CommonUpdaterWindow::play);
    QSignalSpy options(&window, &CommonUpdaterWindow::showOptions);

    // While updating, Return must not start the game, but Escape still opens the options.
    window.setState(IUpdateEngine::Updating);
    press(&window, Qt::Key_Return);
    press(&window, Qt::Key_Escape);
    QCOMPARE(play.count(), 0);
    QCOMPARE(options.count(), 1);

    window.setState(IUpdateEngine::UpToDate);
    press(&window, Qt::Key_Return);
    // Repeats from a held key must count for nothing: after these three, play stays at 1 from the
    // single real Return, and options stays at 1 from the Escape sent while updating.
    press(&window, Qt::Key_Return, true);
    press(&window, Qt::Key_Enter, true);
    press(&window, Qt::Key_Escape, true);
    QCOMPARE(play.count(), 1);
    QCOMPARE(options.count(), 1);
    press(&window, Qt::Key_Escape);
    QCOMPARE(options.count(), 2);
}

void tst_CommonUpdaterWindow::closeGuard_data()
{
    QTest::addColumn<bool>("doNotClose");
    QTest::newRow("guarded") << true;
    QTest::newRow("free") << false;
}

void tst_CommonUpdaterWindow::closeGuard()
{
    QFETCH(bool, doNotClose);
    TestHost host;
    QVERIFY(host.load());
    host.api()->setSetting(QStringLiteral("ui.do_not_close"), doNotClose);
    Window window(host.api());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.close();
    // One flag answers both checks: a guarded window stays visible and stores no geometry, while a
    // free one closes and stores it.
    QCOMPARE(window.isVisible(), doNotClose);
    const QByteArray geometry = host.api()->getSetting(QStringLiteral("geometry")).toByteArray();
    QCOMPARE(geometry.isEmpty(), doNotClose);
}

void tst_CommonUpdaterWindow::dragAboveScreenRefused()
{
    TestHost host;
    QVERIFY(host.load());
    Window window(host.api());
    window.move(100, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Read back after the window is exposed, because the window system may not have placed it
    // exactly where move() asked.
    const QPoint start = window.pos();
    QWidget* viewport = window.viewport();
    // The background, away from every item.
    const QPoint grip(20, 20);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grip);
    // Move events name no button of their own, so the held left button goes in the buttons
    // argument. From y = 20, a step of 50 up would put the window at -30, above the screen, so it
    // must stay put.
    QMouseEvent up(QEvent::MouseMove, grip + QPoint(0, -50), viewport->mapToGlobal(grip + QPoint(0, -50)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &up);
    QCOMPARE(window.pos(), start);
    // The refused step still moved the reference: the next step is measured from there.
    QMouseEvent down(QEvent::MouseMove, grip + QPoint(5, -40), viewport->mapToGlobal(grip + QPoint(0, -50)) + QPoint(5, 10),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &down);
    QCOMPARE(window.pos(), start + QPoint(5, 10));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, grip);
}

void tst_CommonUpdaterWindow::carouselSources()
{
    TestHost host;
    QVERIFY(host.load());
    Window window(host.api());
    // The window is the model's parent and deletes it.
    window.useCarousel(new bvo::updater::CarouselModel(host.api(), &window));
    // Created after the model, so that only lines logged by the change of setting are counted.
    LogCapture log;
    // The change of a "ui.carousel." key reloads the carousel.
    host.api()->setSetting(QStringLiteral("ui.carousel.sources"),
                           QStringList{QStringLiteral("bad"), QStringLiteral("http://127.0.0.1:9/carousel.json")});
    // Checked at once, without waiting for the network: the one expected line belongs to "bad",
    // which is turned down immediately, while the http source has had no time to report a failure.
    QCOMPARE(log.count(QStringLiteral("carousel data not downloaded")), 1);
    QCOMPARE(log.count(QStringLiteral("Error : bad :  carousel data not downloaded"), 5), 1);
}

QTEST_MAIN(tst_CommonUpdaterWindow)
#include "tst_CommonUpdaterWindow.moc"
