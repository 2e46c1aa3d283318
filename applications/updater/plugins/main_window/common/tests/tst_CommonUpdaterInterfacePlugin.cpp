/*
 * Drives the main-window plug-in from its edges and reads the effect on the other side. Each test
 * builds a Started, which loads a host, may register a launcher, and only then starts the plug-in.
 * Input comes from scripted engine steps, from signals emitted on the window or launcher, or from
 * events posted as the manager would send them. Results are read from the counting window, the
 * host's settings and dialogs, or the event itself.
 */
#include "CommonUpdaterInterfacePlugin.h"
#include "FakeGameLauncher.h"
#include "MinimalSkinWindow.h"
#include "OptionsDialog.h"
#include "ScriptedUpdateEngine.h"
#include "Screenshots.h"
#include "TestHost.h"
#include "UpdaterHost.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginAskToUserEvent.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace bvo::updater;

namespace {

// The minimal skin, counting the states it is given.
class CountingWindow : public MinimalSkinWindow
{
public:
    using MinimalSkinWindow::MinimalSkinWindow;

    void setState(IUpdateEngine::UpdateState newState) override
    {
        // Counted before the base handles it and without comparing to the old state, so a state
        // delivered twice shows as 2.
        ++states;
        MinimalSkinWindow::setState(newState);
    }

    int states = 0;
};

// Supplies the window under test and joins the two initialisation steps in the order they need.
class TestPlugin : public CommonUpdaterInterfacePlugin
{
public:
    // Reads api, so the API must have been handed over before the window is made.
    CommonUpdaterWindow* createWindow() override { return new CountingWindow(api); }

    // What the manager does once it has the plug-in.
    bool start(UpdaterPluginApi* pluginApi)
    {
        // The API goes in first, because init() without arguments works with what this call
        // stored.
        UpdaterPlugin::init(pluginApi);
        return init();
    }
    // The cast holds because createWindow() makes nothing but a CountingWindow.
    CountingWindow* shown() const { return static_cast<CountingWindow*>(window); }
};

// The host's services with the plug-in started on them, as the manager
// would start it; a launcher registered first when asked.
struct Started
{
    // A failed QVERIFY in here would leave the constructor but not the test, so the outcome is
    // kept in ok and each test checks it before using window().
    explicit Started(bool withLauncher = false)
    {
        ok = host.load();
        if (withLauncher) {
            launcher = new FakeGameLauncher; // the API owns it
            host.api()->addObject(launcher);
        }
        // If the host failed to load, the short circuit keeps the plug-in from being started on
        // it.
        ok = ok && plugin->start(host.api());
    }

    CountingWindow* window() const { return plugin->shown(); }
    // The caller keeps a share in the event, so question() can read the user's answer from it once
    // this returns.
    bool post(const UpdaterPluginEventPtr& event)
    {
        static_cast<UpdaterPlugin*>(plugin.get())->updaterEvent(event);
        return event->accepted();
    }

    // Declared before plugin because members are destroyed in reverse order: the plug-in goes
    // first, while the host and its API still exist.
    TestHost host;
    std::unique_ptr<TestPlugin> plugin{new TestPlugin};
    FakeGameLauncher* launcher = nullptr;
    bool ok = false;
};

// Answers the next question box once it is up, noting "title|text" in
// `seen`: clicks the button, or presses Escape when there is none. Gives up
// after a few seconds.
void answerNextQuestion(QMessageBox::StandardButton button, QString* seen, int triesLeft = 500)
{
    // The timer has to be set before the question is posted, since it fires inside the event loop
    // that the modal box runs. Each miss schedules another try 10 ms later; 500 tries left make
    // about five seconds.
    QTimer::singleShot(10, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0)
                answerNextQuestion(button, seen, triesLeft - 1);
            return;
        }
        *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        if (button == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(button)->click();
    });
}

} // namespace

class tst_CommonUpdaterInterfacePlugin : public QObject
{
    Q_OBJECT

private slots:
    void publishesTheShownWindow()
    {
        Started started;
        QVERIFY(started.ok);
        QVERIFY(started.window()->isVisible());
        QCOMPARE(started.host.api()->getSetting("MAIN_WINDOW").value<QWidget*>(), started.window());
        // Only the plug-in is destroyed here; the host stays up so that its setting can still be
        // read.
        started.plugin.reset();
        QVERIFY2(started.host.api()->getSetting("MAIN_WINDOW").isNull(), "no plug-in may reach a deleted window");
    }

    void engineDrivesTheWindow()
    {
        Started started;
        QVERIFY(started.ok);
        ScriptedUpdateEngine* engine = started.host.engine();
        // step() is expected to be true while the script can run on: true for the first two
        // entries, false at ElevationRequested because the engine waits, and false again at
        // UpToDate because the script has ended.
        QVERIFY(engine->setScript(R"({"steps":[{"state":"CheckingUpdates"},{"progress":{"step":3}},
                                               {"state":"ElevationRequested"},{"state":"UpToDate"}]})"));
        QVERIFY(engine->step());
        QCOMPARE(started.window()->shownState(), IUpdateEngine::UpdateState(IUpdateEngine::CheckingUpdates));
        QCOMPARE(started.window()->status()->text(), QStringLiteral("Checking for updates..."));
        QVERIFY(engine->step());
        QCOMPARE(started.window()->bar.reports, 1);

        // The update button stands for the user's consent.
        QVERIFY(!engine->step());
        QVERIFY(engine->isWaitingForElevation());
        QVERIFY(started.window()->updateItem()->isVisible());
        // Emitting the signal stands in for a click. The wait must be over when emit returns, as
        // no event loop runs in between.
        emit started.window()->startUpdate();
        QVERIFY(!engine->isWaitingForElevation());
        QVERIFY(!engine->step());
        QCOMPARE(started.window()->shownState(), IUpdateEngine::UpdateState(IUpdateEngine::UpToDate));
    }

    void engineAnnouncedTwiceDeliversTwice()
    {
        Started started;
        QVERIFY(started.ok);
        // The plug-in already found this engine when it started, so it now listens to it twice: a
        // single state reaches the window as two setState() calls.
        started.plugin->objectAdded(started.host.engine());
        QVERIFY(started.host.engine()->setScript(R"({"steps":[{"state":"Updating"},{"progress":{"step":3}}]})"));
        QVERIFY(started.host.engine()->step());
        QCOMPARE(started.window()->states, 2);
        const int reportsBefore = started.window()->bar.reports; // Updating shows an empty progress itself
        QVERIFY(!started.host.engine()->step());
        QCOMPARE(started.window()->bar.reports - reportsBefore, 2);
    }

    void nullObjectIsIgnored()
    {
        Started started;
        QVERIFY(started.ok);
        // The count of 1 below shows that null added no second delivery, unlike announcing the
        // engine again, which gives 2.
        started.plugin->objectAdded(nullptr);
        QVERIFY(started.host.engine()->setScript(R"({"steps":[{"state":"Updating"}]})"));
        started.host.engine()->step();
        QCOMPARE(started.window()->states, 1);
    }

    void playAndOptions()
    {
        Started started(true);
        QVERIFY(started.ok);
        // Asking for a launch and minimizing are separate: play reaches the launcher once, and the
        // window goes down only when the launcher reports gameLaunched, which the test emits
        // itself.
        emit started.window()->play();
        QCOMPARE(started.launcher->launches, 1);
        emit started.launcher->gameLaunched();
        QVERIFY2(started.window()->isMinimized(), "a started game sends the window down");

        emit started.window()->showOptions();
        QVERIFY(started.host.host()->optionsDialog()->isVisible());
        started.host.host()->optionsDialog()->hide();
    }

    void playWithoutLauncherDoesNothing()
    {
        Started started;
        QVERIFY(started.ok);
        emit started.window()->play();
        QVERIFY(!started.window()->isMinimized());
    }

    void errorEventRaisesTheWindow()
    {
        Started started;
        QVERIFY(started.ok);
        // Minimized first, so that the later checks prove the event itself brought the window
        // back.
        started.window()->showMinimized();
        QVERIFY(started.window()->isMinimized());
        QVERIFY(started.post(UpdaterPluginEventPtr(new UpdaterPluginErrorEvent(QStringLiteral("boom")))));
        QVERIFY(!started.window()->isMinimized());
        QVERIFY(started.window()->isVisible());
        CommonUpdaterErrorDialogBox* box = started.window()->errors();
        QVERIFY(box->isVisible());
        QCOMPARE(box->error().text(), QStringLiteral("boom"));
        QCOMPARE(box->label()->color().name(), QStringLiteral("#c41f1f"));
        saveScreenshot(started.window(), QStringLiteral("error-event"));
    }

    void question_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        // NoButton makes answerNextQuestion() press Escape, and dismissing the box that way must
        // count as a refusal.
        QTest::newRow("escape") << int(QMessageBox::NoButton) << false;
    }

    void question()
    {
        QFETCH(int, button);
        QFETCH(bool, answer);
        Started started;
        QVERIFY(started.ok);
        // The opposite of the expected answer, so that a box that never
        // asked cannot pass.
        QSharedPointer<UpdaterPluginAskToUserEvent> event(
            new UpdaterPluginAskToUserEvent(QStringLiteral("Restart now?"), !answer));
        QString seen;
        // Arranged before post(), which does not return until the box is closed; that is why the
        // answer can be checked right after it.
        answerNextQuestion(QMessageBox::StandardButton(button), &seen);
        QVERIFY(started.post(event));
        QCOMPARE(seen, QStringLiteral("|Restart now?"));
        QCOMPARE(event->userAccepted(), answer);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Each row becomes a plain UpdaterPluginEvent that carries a type number and nothing else. Of
    // these types only 3 is expected to be accepted.
    void otherEvents_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("host event") << 3 << true;
        QTest::newRow("all games closed") << 4 << false;
        QTest::newRow("custom link") << 5 << false;
        QTest::newRow("all plug-ins loaded") << 7 << false;
        // Events of those types without their payload are not misread.
        QTest::newRow("bare error") << 1 << false;
        QTest::newRow("bare question") << 6 << false;
    }

    void otherEvents()
    {
        QFETCH(int, type);
        QFETCH(bool, accepted);
        Started started;
        QVERIFY(started.ok);
        QCOMPARE(started.post(UpdaterPluginEventPtr(new UpdaterPluginEvent(UpdaterPluginEvent::EventType(type)))),
                 accepted);
        // Holds for each row, but matters most for the bare error: it must not put anything in the
        // error box.
        QVERIFY(started.window()->errors()->error().isNull());
    }
};

// The moc file is included after this because the Q_OBJECT class is declared in a .cpp, not in a
// header.
QTEST_MAIN(tst_CommonUpdaterInterfacePlugin)
#include "tst_CommonUpdaterInterfacePlugin.moc"
