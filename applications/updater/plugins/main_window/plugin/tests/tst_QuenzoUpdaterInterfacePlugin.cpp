/*
 * Tests the interface plug-in at three depths. Started runs the class compiled into the test on a
 * TestHost, which gives access to the plug-in object itself. Other tests let the host load the
 * built library, and the last one runs the whole updater as a separate process and reads its log.
 * In the first two, the window is found through the "MAIN_WINDOW" setting, its items through the
 * inspector, and clicks are sent through the view as a user's would be.
 */
#include "QuenzoUpdaterInterfacePlugin.h"

#include "CommonUpdaterErrorDialogBox.h"
#include "CustomUrlHandler.h"
#include "FakeGameLauncher.h"
#include "Label.h"
#include "LogCapture.h"
#include "OpenedUrls.h"
#include "OptionsDialog.h"
#include "PluginDirectory.h"
#include "QuenzoMainWindow.h"
#include "ScriptedUpdateEngine.h"
#include "Screenshots.h"
#include "SettingsManager.h"
#include "SkinnedButton.h"
#include "TestFiles.h"
#include "TestHost.h"
#include "UpdaterHost.h"

#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace bvo::updater;

namespace {

// Has to be spelled like the key in the plug-in's source, which keeps its constant in an anonymous
// namespace and so out of reach from here.
const QString kForceEmbeddedJava = QStringLiteral("launcher.java.force_embedded_version");

QList<QCheckBox*> checkBoxes(QWidget* dialog)
{
    // Searches the dialog at every depth and does not tell the plug-in's box from others. The
    // expected counts therefore rely on the dialog having no check box of its own.
    return dialog->findChildren<QCheckBox*>();
}

} // namespace

namespace bvo {
namespace updater {

// What the scene holds behind the window's fields.
class QuenzoMainWindowInspector
{
public:
    static QGraphicsItem* playButton(QuenzoMainWindow* window) { return window->playButton; }
    static QGraphicsItem* updateButton(QuenzoMainWindow* window) { return window->updateButton; }
    static CommonUpdaterErrorDialogBox* errorBox(QuenzoMainWindow* window) { return window->errorBox; }
};

} // namespace updater
} // namespace bvo

namespace {

// The plug-in noting how many check boxes the host's options dialog held
// when the window was made.
class OrderRecordingPlugin : public QuenzoUpdaterInterfacePlugin
{
public:
    CommonUpdaterWindow* createWindow() override
    {
        // Counted before the base class makes the window, so the number shows what init() had done
        // up to that point.
        boxesBeforeWindow = checkBoxes(api->getObject<OptionsDialog>()).size();
        return QuenzoUpdaterInterfacePlugin::createWindow();
    }

    // Stays at -1 when createWindow() never ran, which differs from a dialog without boxes,
    // counted as 0.
    int boxesBeforeWindow = -1;
};

// The plug-in started on the host's services as the manager starts it, with
// a launcher registered first when asked.
struct Started
{
    explicit Started(const QVariantMap& settings = {}, bool withLauncher = false) : host(settings)
    {
        // Sets ok to false if the host does not load; the plug-in's init() is then skipped and
        // there may be no window. Tests check ok before they use window().
        ok = host.load();
        if (withLauncher) {
            launcher = new FakeGameLauncher; // the API owns it
            host.api()->addObject(launcher);
        }
        // The derived class declares an init() without arguments, which hides this overload, so it
        // is called through the base. It has to come first, because the plug-in's own init() uses
        // the API at once.
        static_cast<UpdaterPlugin*>(plugin.get())->init(host.api());
        ok = ok && plugin->init();
    }

    QuenzoMainWindow* window() const
    {
        // The cast works here because plug-in and test share one compiled class. It gives null
        // when the setting is empty or holds another kind of widget.
        return qobject_cast<QuenzoMainWindow*>(host.api()->getSetting("MAIN_WINDOW").value<QWidget*>());
    }
    ScriptedUpdateEngine* engine() const { return host.engine(); }
    OptionsDialog* options() const { return host.host()->optionsDialog(); }
    bool post(UpdaterPluginEvent* event)
    {
        // The event goes straight to the plug-in, not through the API. This pointer keeps the
        // event alive, so that accepted() can still be read after the call.
        const UpdaterPluginEventPtr shared(event);
        static_cast<UpdaterPlugin*>(plugin.get())->updaterEvent(shared);
        return shared->accepted();
    }

    // Declared before the plug-in, and so destroyed after it: the plug-in still has its host while
    // it goes down.
    TestHost host;
    std::unique_ptr<OrderRecordingPlugin> plugin{new OrderRecordingPlugin};
    FakeGameLauncher* launcher = nullptr;
    bool ok = false;
};

// A click of the user's pointer on the middle of a scene item.
void clickOnView(QGraphicsView* view, QGraphicsItem* item)
{
    // A graphics view takes its mouse events on the viewport, and mapFromScene() gives viewport
    // coordinates, so the click takes the same path as a real one.
    const QPoint at = view->mapFromScene(item->sceneBoundingRect().center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Where in the label a pointer is over the link `href`, found by moving a
// pointer over the label as the label tracks it; a null point when it is
// nowhere.
QPoint linkSpot(QLabel* label, const QString& href)
{
    // Starts empty, so href must not be empty, or the first point tried would count as a hit.
    QString hovered;
    const QMetaObject::Connection watch =
        QObject::connect(label, &QLabel::linkHovered, label, [&hovered](const QString& link) { hovered = link; });
    QPoint spot;
    // Both loops start at 1, so a spot that was found can never be (0, 0), which is the null point
    // that means "nowhere". A link less than 3 pixels wide or high could fall between the steps.
    for (int y = 1; y < label->height() && spot.isNull(); y += 3) {
        for (int x = 1; x < label->width() && spot.isNull(); x += 3) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            // sendEvent() delivers at once, so hovered is up to date when it is compared.
            QCoreApplication::sendEvent(label, &move);
            if (hovered == href)
                spot = QPoint(x, y);
        }
    }
    // The lambda holds a reference to the local hovered, so the connection must not outlive this
    // function.
    QObject::disconnect(watch);
    return spot;
}

// The width the label's rich text needs at the label's width, laid out as
// the label lays it out.
int neededWidth(const QLabel* label)
{
    QTextDocument text;
    // A text document has a margin of its own by default, which would be counted on top of the
    // label's.
    text.setDocumentMargin(0);
    text.setDefaultFont(label->font());
    text.setHtml(label->text());
    const int margins = 2 * label->margin();
    text.setTextWidth(label->contentsRect().width() - margins);
    // idealWidth() is the width the laid out text really uses, and a word that can not be broken
    // may push it past the text width. For a label 300 wide with margin 5 and no frame, the text
    // gets 290; a word of 320 gives 320 + 10 + 0 = 330, more than the label has.
    return qCeil(text.idealWidth()) + margins + label->width() - label->contentsRect().width();
}

} // namespace

class tst_QuenzoUpdaterInterfacePlugin : public QObject
{
    Q_OBJECT

private slots:
    void embeddedJavaBox_data();
    void embeddedJavaBox();
    void showsTheGameWindow();
    void updateButtonGrantsElevation();
    void playStartsTheGame();
    void errorEventRaisesTheWindow();
    void detailsThatDoNotOpenSayWhereTheLogIs();
    void crashedGameOffersAnotherJavaInTheBox();
    void loadedLibrary();
    void updaterOpensWithTheGameWindow();
};

void tst_QuenzoUpdaterInterfacePlugin::embeddedJavaBox_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<bool>("checked");
    // The key is absent here, so the default in the plug-in's own getSetting() call decides.
    QTest::newRow("off by default") << QVariantMap() << false;
    QTest::newRow("on when set") << QVariantMap{{kForceEmbeddedJava, true}} << true;
}

void tst_QuenzoUpdaterInterfacePlugin::embeddedJavaBox()
{
    QFETCH(QVariantMap, settings);
    QFETCH(bool, checked);
    Started started(settings);
    QVERIFY(started.ok);
    // The dialog existed before the plug-in started, and its box had to be there before the window
    // was made.
    QCOMPARE(started.plugin->boxesBeforeWindow, 1);

    const QList<QCheckBox*> boxes = checkBoxes(started.options());
    QCOMPARE(boxes.size(), 1);
    QCheckBox* box = boxes.first();
    QCOMPARE(box->isChecked(), checked);
    // The words stand in the form's label beside the box, checked below, and would show twice if
    // the box had them too.
    QVERIFY(box->text().isEmpty());
    QCOMPARE(box->toolTip(), QStringLiteral("Activate this option is the game fails to launch.\nIt will download a "
                                            "trusted Java version (about 50MB)"));
    auto* form = qobject_cast<QFormLayout*>(box->parentWidget()->layout());
    QVERIFY(form);
    auto* label = qobject_cast<QLabel*>(form->labelForField(box));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Use the Java version shipped by Brenvo"));

    // Two clicks store both directions in each row: from off, the setting turns true and then
    // false again. The box ends as it began, which is the state the screenshot shows.
    box->click();
    QCOMPARE(started.host.host()->settings()->value(kForceEmbeddedJava, PermanentSettings).toBool(), !checked);
    box->click();
    QCOMPARE(started.host.host()->settings()->value(kForceEmbeddedJava, PermanentSettings).toBool(), checked);
    if (!checked) {
        started.options()->tabs()->setCurrentIndex(0);
        saveScreenshot(started.options(), QStringLiteral("options-embedded-java"));
    }
}

void tst_QuenzoUpdaterInterfacePlugin::showsTheGameWindow()
{
    // The deployment names the game and its icon.
    QTemporaryDir dir;
    QImage logo(32, 32, QImage::Format_RGB32);
    // One flat colour, so scaling the 32 pixel logo to 16 leaves the middle pixel's colour as it
    // was and it can be compared exactly.
    logo.fill(QColor(20, 120, 200));
    const QString logoPath = dir.filePath(QStringLiteral("quenzo.png"));
    QVERIFY(logo.save(logoPath));
    Started started({{"game_name", "Quenzo"}, {"ui.icon", logoPath}});
    QVERIFY(started.ok);
    QuenzoMainWindow* window = started.window();
    QVERIFY2(window, "MAIN_WINDOW holds the game window");
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Updater Quenzo"));
    QCOMPARE(window->windowIcon().pixmap(16).toImage().pixelColor(8, 8), QColor(20, 120, 200));
    QCOMPARE(QApplication::windowIcon().pixmap(16).toImage().pixelColor(8, 8), QColor(20, 120, 200));
    saveScreenshot(window, QStringLiteral("opened"));
    // Only the plug-in goes, while the host and its settings live on, so the check below sees
    // whether the setting was cleared.
    started.plugin.reset();
    QVERIFY2(started.host.api()->getSetting("MAIN_WINDOW").isNull(), "no plug-in may reach a deleted window");
}

void tst_QuenzoUpdaterInterfacePlugin::updateButtonGrantsElevation()
{
    Started started;
    QVERIFY(started.ok);
    QVERIFY(started.engine()->setScript(R"({"steps":[{"state":"ElevationRequested"},{"state":"UpToDate"}]})"));
    // False here because the script halts at the elevation request; the click below lets it go on
    // to its last state.
    QVERIFY(!started.engine()->step());
    QVERIFY(started.engine()->isWaitingForElevation());
    QGraphicsItem* update = QuenzoMainWindowInspector::updateButton(started.window());
    QVERIFY(update->isVisible());
    saveScreenshot(started.window(), QStringLiteral("elevation-requested"));

    clickOnView(started.window(), update);
    QVERIFY2(!started.engine()->isWaitingForElevation(), "the click reaches elevationGranted()");
    // The button is checked only after the next state has played, so the test does not claim that
    // the click alone hides it.
    QVERIFY(!started.engine()->step());
    QVERIFY(!update->isVisible());
}

void tst_QuenzoUpdaterInterfacePlugin::playStartsTheGame()
{
    Started started({{"GAME_VERSION", "1.2.3"}}, true);
    QVERIFY(started.ok);
    QVERIFY(started.engine()->setScript(R"({"steps":[{"state":"UpToDate"}]})"));
    started.engine()->step();
    QGraphicsItem* play = QuenzoMainWindowInspector::playButton(started.window());
    QVERIFY(play->isVisible());
    saveScreenshot(started.window(), QStringLiteral("up-to-date"));

    clickOnView(started.window(), play);
    QCOMPARE(started.launcher->launches, 1);
    // Emitted by hand: the launch count covers the click, and this covers the window's answer to
    // the launcher's signal.
    emit started.launcher->gameLaunched();
    QVERIFY2(started.window()->isMinimized(), "a started game sends the window down");
}

void tst_QuenzoUpdaterInterfacePlugin::errorEventRaisesTheWindow()
{
    Started started;
    QVERIFY(started.ok);
    QuenzoMainWindow* window = started.window();
    // Minimised first, or the check that the event brings the window back would pass without
    // anything happening.
    window->showMinimized();
    QVERIFY(started.post(new UpdaterPluginErrorEvent(QStringLiteral("boom"))));
    QVERIFY(!window->isMinimized());
    CommonUpdaterErrorDialogBox* box = QuenzoMainWindowInspector::errorBox(window);
    QVERIFY(box->isVisible());
    QCOMPARE(box->error().text(), QStringLiteral("boom"));
    QCOMPARE(box->label()->color().name(), QStringLiteral("#c41f1f"));
    saveScreenshot(window, QStringLiteral("error-event"));
}

// On a desktop where nothing opens a folder (the offscreen platform opens
// nothing), a click on the error box's Details shows, inside the box, where
// the log is and why it did not open, below the error; the next error
// comes without it.
void tst_QuenzoUpdaterInterfacePlugin::detailsThatDoNotOpenSayWhereTheLogIs()
{
    TestHost host;
    QVERIFY(host.plugins().addPlugin("quenzointerface", "", INTERFACE_PLUGIN));
    QVERIFY(host.load());
    // Made with the host's log folder, which the log message and the text in the box are both
    // expected to name.
    CustomUrlHandler links(host.api(), host.host()->logDir());
    QWidget* shown = host.api()->getSetting("MAIN_WINDOW").value<QWidget*>();
    QVERIFY(shown);
    // The library's own copy of the class: the same layout, another meta-object.
    QCOMPARE(shown->metaObject()->className(), "bvo::updater::QuenzoMainWindow");
    // Not a qobject_cast, which compares meta-objects and would give null for the library's copy.
    // The inspector then reads the fields directly, so library and test must be built from the
    // same class definition.
    auto* window = static_cast<QuenzoMainWindow*>(shown);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString error = QStringLiteral("The game's update server could not be reached.");
    QVERIFY(host.api()->postEvent(new UpdaterPluginErrorEvent(error)));
    CommonUpdaterErrorDialogBox* box = QuenzoMainWindowInspector::errorBox(window);
    QVERIFY(box->isVisible());

    // Has to exist before the click to catch the message that the click causes.
    LogCapture log;
    clickOnView(window, box->detailsButton());
    QVERIFY2(log.contains("Can not open the log folder " + host.host()->logDir(), 4),
             qPrintable(log.messages().join('\n')));
    const QString text = box->label()->text();
    QVERIFY2(text.startsWith(error), qPrintable(text));
    // The label shows rich text, so the path appears escaped here, while the log message above
    // holds it as it is.
    QVERIFY2(text.contains("The updater's log is in " + host.host()->logDir().toHtmlEscaped()
                           + ". It could not be opened here: "),
             qPrintable(text));
    // Qt posts layout requests as events; they have to run before the sizes below mean anything.
    QCoreApplication::processEvents();
    const QLabel* label = box->label();
    // The height the wrapped text needs at the label's present width; if it were more than the
    // label's height, the last lines would be cut off.
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), "the label holds its text");
    QVERIFY2(label->height() <= box->textArea()->viewport()->height(), "all of it shows, nothing to scroll");
    QVERIFY(!box->textArea()->verticalScrollBar()->isVisible());
    // The text area's size is laid from the top left corner of the box and mapped to the scene, so
    // an area that grew past the box's edges fails here.
    QVERIFY(box->sceneBoundingRect().contains(
        box->mapRectToScene(QRectF(QPointF(box->rect().topLeft()), QSizeF(box->textArea()->size())))));
    // Compares scene coordinates with the window's own, which relies on the view showing the scene
    // unscaled from its top left corner.
    QVERIFY(QRectF(window->rect()).contains(box->sceneBoundingRect()));
    QVERIFY(!saveScreenshot(window, QStringLiteral("details-not-opened")).isEmpty());

    QVERIFY(host.api()->postEvent(new UpdaterPluginErrorEvent(QStringLiteral("another"))));
    QVERIFY(!box->label()->text().contains("log is in"));
}

// The game ends abnormally: the launcher's box shows its words, the offer
// of another Java runtime as a link, word-wrapped within the box inside the
// window; a click on the link through the window opens the host's setting
// link.
void tst_QuenzoUpdaterInterfacePlugin::crashedGameOffersAnotherJavaInTheBox()
{
    QTemporaryDir dir;
    const QString java = dir.filePath("java");
    QVERIFY(writeFile(java, "#!/bin/sh\ncase \" $* \" in *\" -version \"*) exit 0;; esac\nexit 3\n"));
    QVERIFY(QFile::setPermissions(java, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TestHost host({{"launcher.java.javapath", java}, {"launcher.java.entry", "com.quenzo.Main"},
                   {"game_name", "Quenzo"}});
    QVERIFY(host.plugins().addPlugin("quenzogamelauncher", "", LAUNCHER_PLUGIN));
    // The dependency makes the host load the launcher before the window's plug-in.
    QVERIFY(host.plugins().addPlugin("quenzointerface", "depends = [\"quenzogamelauncher\"]", INTERFACE_PLUGIN));
    QVERIFY(host.load());
    auto* window = static_cast<QuenzoMainWindow*>(host.api()->getSetting("MAIN_WINDOW").value<QWidget*>());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    CommonUpdaterErrorDialogBox* box = QuenzoMainWindowInspector::errorBox(window);

    QVERIFY(host.api()->getObject<IGameLauncher>()->launchGame());
    // launchGame() returns before the game has ended, so the box is awaited, for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 30000);
    QCoreApplication::processEvents();
    // error() gives the words without markup; the link around part of them is checked on the label
    // below.
    QCOMPARE(box->error().text(), QStringLiteral("Quenzo did not exit correctly. If the issue persists, you can click "
                                                 "here to download another version of java (50MB)"));
    QLabel* label = box->label();
    // The link names the same key that the options check box stores, with the value 1.
    const QString href = QStringLiteral("bvo://set-setting?k=launcher.java.force_embedded_version&v=1");
    QVERIFY2(label->text().contains("<a href='" + href + "'>click here to download another version of java</a>"),
             qPrintable(label->text()));
    // Wrapping can not break a long word, so the height checks alone would miss a line that runs
    // out at the side.
    QVERIFY2(neededWidth(label) <= label->width(), "no line wider than the box");
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), "the label holds its text");
    QVERIFY2(label->height() <= box->textArea()->viewport()->height(), "all of it shows, nothing to scroll");
    QVERIFY(box->sceneBoundingRect().contains(
        box->mapRectToScene(QRectF(QPointF(box->rect().topLeft()), QSizeF(box->textArea()->size())))));
    QVERIFY(QRectF(window->rect()).contains(box->sceneBoundingRect()));
    QVERIFY(!saveScreenshot(window, QStringLiteral("crashed-game")).isEmpty());

    // Searched only after the layout has settled, as the link's place depends on where the lines
    // break.
    const QPoint spot = linkSpot(label, href);
    QVERIFY2(!spot.isNull(), "a pointer over the words finds the link");
    // Must be in place before the click, so that the address is recorded when it is opened.
    OpenedUrls opened;
    // The label lives in a widget embedded in the scene, so the point goes through three mappings:
    // label to text area, text area to scene through its proxy, and scene to the window's
    // viewport.
    const QPointF inArea = label->mapTo(box->textArea(), spot);
    const QGraphicsProxyWidget* area = box->textArea()->graphicsProxyWidget();
    QVERIFY(area);
    QTest::mouseClick(window->viewport(), Qt::LeftButton, Qt::NoModifier,
                      window->mapFromScene(area->mapToScene(inArea)));
    // Retried, since the address need not have been opened by the time mouseClick() returns.
    QTRY_COMPARE(opened.urls(), QList<QUrl>{QUrl(href)});
}

// The library as the framework loads it: its one exported plug-in, its
// events taken through the API, later options dialogs equipped.
void tst_QuenzoUpdaterInterfacePlugin::loadedLibrary()
{
    TestHost host;
    QVERIFY(host.plugins().addPlugin("quenzointerface", "", INTERFACE_PLUGIN));
    QVERIFY(host.load());
    QWidget* window = host.api()->getSetting("MAIN_WINDOW").value<QWidget*>();
    QVERIFY(window);
    QCOMPARE(window->metaObject()->className(), "bvo::updater::QuenzoMainWindow");
    QVERIFY(window->isVisible());
    QCOMPARE(checkBoxes(host.host()->optionsDialog()).size(), 1);

    QVERIFY(host.api()->postEvent(new UpdaterPluginErrorEvent(QStringLiteral("boom"))));
    // postEvent() tells whether an event was accepted: the error above is, while this one is left
    // alone by the plug-in.
    QVERIFY(!host.api()->postEvent(new UpdaterPluginEvent(UpdaterPluginEvent::AllGameInstanceClose)));
    QVERIFY2(host.api()->call("onWindowInitialized"), "the host may invoke it by name");

    auto* later = new OptionsDialog; // the API owns it
    host.api()->addObject(later);
    QCOMPARE(checkBoxes(later).size(), 1);
    // Announcing the same dialog again adds a second box, because the plug-in does not remember
    // which dialogs it has equipped.
    host.api()->addObject(later);
    QCOMPARE(checkBoxes(later).size(), 2);
}

void tst_QuenzoUpdaterInterfacePlugin::updaterOpensWithTheGameWindow()
{
    // The shipped descriptor beside the library, and plug-in R after the
    // window: it tells what "MAIN_WINDOW" holds and logs the engine's states.
    PluginDirectory plugins;
    QVERIFY(plugins.addPlugin("quenzointerface", "", INTERFACE_PLUGIN));
    QVERIFY(plugins.addDescriptor("quenzointerface.updaterplugin", readFile(INTERFACE_DESCRIPTOR)));
    QVERIFY(plugins.addPlugin("R", "depends = [\"quenzointerface\"]\ndata.read = [\"MAIN_WINDOW\"]\n"
                                   "data.engine = true"));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("engine.json"),
                      R"({"steps":[{"state":"CheckingUpdates"},{"progress":{"step":3}},{"state":"UpToDate"}]})"));
    const QString deployment = dir.filePath("osmero-updater.deploy");
    // "data" and "engine.json" are relative and resolve against the folder of the deployment file,
    // which is why the log is looked for under the temporary directory.
    QVERIFY(writeFile(deployment, "plugins_dir = \"" + plugins.path().toUtf8()
                                      + "\"\ndata_dir = \"data\"\nengine_script = \"engine.json\"\n"));
    const QString logFile = dir.filePath("data/logs/osmero-updater.log");
    // Reads the file anew at each call, so the retry loop below sees lines written since the last
    // try.
    const auto log = [&logFile] { return QString::fromUtf8(readFile(logFile)); };

    QProcess updater;
    updater.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-updater",
                  {"--deployment=" + deployment});
    // The updater runs until its window is closed: it is ended once the
    // script has played, whatever the checks find.
    const auto end = qScopeGuard([&updater] {
        // A failing check returns from the function at once, and this still runs. The guard is
        // declared after the process and the temporary folders, so it ends the updater while all
        // of them still exist.
        updater.kill();
        updater.waitForFinished();
    });
    QTRY_VERIFY2_WITH_TIMEOUT(log().contains("plugin R state 16"), qPrintable(log()), 30000);
    QVERIFY2(log().contains("plugin R setting MAIN_WINDOW=bvo::updater::QuenzoMainWindow"), qPrintable(log()));
    // One line for each of the script's two states; the progress step between them is not a state
    // and adds none.
    QCOMPARE(log().count("plugin R state"), 2);
    // Reaching the last state must not end the updater by itself, as its window is still open.
    QVERIFY(updater.state() == QProcess::Running);
}

QTEST_MAIN(tst_QuenzoUpdaterInterfacePlugin)
#include "tst_QuenzoUpdaterInterfacePlugin.moc"
