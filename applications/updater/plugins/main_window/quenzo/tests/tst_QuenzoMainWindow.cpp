/*
 * Drives real windows against a test host and checks what a player would see and click. The
 * inspector maps short names to the window's scene items, and the data tables list by those names
 * what a state or a report must show. Readability and overlap are judged from renders of the
 * window, with checkReadable collecting the text areas that checkNothingOverlapsTexts then
 * compares with the buttons, ornaments and box. Clicks go through the view, so an item lying over
 * a button makes its test fail. Several tests also save a screenshot for each row.
 */
#include "CarouselView.h"
#include "CommonUpdaterErrorDialogBox.h"
#include "CommunityMenu.h"
#include "Contrast.h"
#include "FancySkinnedButton.h"
#include "Label.h"
#include "OsXWindowFrameButtonsGroup.h"
#include "PlayerFailureText.h"
#include "QuenzoCommunityMenuDropDownButton.h"
#include "WindowFrameButton.h"
#include "LogCapture.h"
#include "QuenzoMainWindow.h"
#include "QuenzoProgressFrame.h"
#include "QuenzoProgressStep.h"
#include "Resource.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "SkinnedButton.h"
#include "TestHost.h"

#include <bvo/osmero/OsmeroError.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <QAction>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsSimpleTextItem>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using bvo::osmero::Progress;
using bvo::updater::IUpdateEngine;
using bvo::updater::QuenzoMainWindow;
using bvo::updater::SkinnedButton;
namespace OsmeroGlobalNS = bvo::osmero::OsmeroGlobalNS;

namespace bvo {
namespace updater {

// Reads the window's scene items by the names the tests use.
class QuenzoMainWindowInspector
{
public:
    // Keeps a reference, so the window has to outlive the inspector.
    explicit QuenzoMainWindowInspector(QuenzoMainWindow& window)
        : w(window)
    {
    }

    // Built anew on each call from the window's pointers; the names are those of the "shown" lists
    // in states_data().
    QMap<QString, QGraphicsItem*> items() const
    {
        QMap<QString, QGraphicsItem*> map;
        map.insert("status", w.statusLabelProxy);
        // progressBar is held by another type than the frame, so the cast finds the scene item
        // behind it.
        map.insert("progress", dynamic_cast<QuenzoProgressFrame*>(w.progressBar));
        map.insert("corners", w.decoration3Group);
        map.insert("centre", w.decorationGroup);
        map.insert("band", w.decoration2Item);
        map.insert("play", w.playButton);
        map.insert("tutorial", w.tutorialButton);
        map.insert("update", w.updateButton);
        map.insert("info", w.updateInfoButton);
        map.insert("error", w.errorBox);
        // No row of states_data() lists this name, so states() checks that the carousel's own play
        // button stays hidden throughout.
        map.insert("carousel play", w.carouselView->playButton());
        return map;
    }
    // An unknown name gives null, which the tests use without a check, so a misspelt name crashes
    // instead of failing neatly.
    QGraphicsItem* item(const QString& name) const { return items().value(name); }
    // Right because addPlayButtons stores a SkinnedButton in this member; update() below relies in
    // the same way on addUpdateButton.
    SkinnedButton* play() const { return static_cast<SkinnedButton*>(w.playButton); }
    FancySkinnedButton* update() const { return static_cast<FancySkinnedButton*>(w.updateButton); }
    QString status() const { return w.statusLabel->text(); }
    const QLabel* statusLabel() const { return w.statusLabel; }
    QColor statusColour() const { return w.statusLabel->color(); }
    CommunityMenu* menu() const { return w.communityMenu; }
    QString stepText(int group) const
    {
        // The group must already have been reported, as value() gives null for one that has no
        // step yet.
        return dynamic_cast<QuenzoProgressFrame*>(w.progressBar)->steps().value(group)->text();
    }
    int cornerCount() const { return w.decoration3Group->childItems().size(); }

private:
    QuenzoMainWindow& w;
};

} // namespace updater
} // namespace bvo

using Inspector = bvo::updater::QuenzoMainWindowInspector;

namespace {

// "info" is left out because setState does not touch that button: it is visible in every state.
const QStringList kItemNames = {"status", "progress", "corners", "centre", "band",
                                "play", "tutorial", "update", "error", "carousel play"};

// Fine-grained units, so that a fraction keeps its hundredths of a percent.
Progress report(double fraction, int step, const QString& message = QString())
{
    Progress progress;
    // Adding 0.5 rounds before the cut to an integer, so 0.4257 gives 425700 units and not 425699
    // when the product falls just short.
    progress.setUnits(1000000, quint64(fraction * 1000000 + 0.5));
    progress.setStep(OsmeroGlobalNS::Step(step));
    progress.setMessage(message);
    return progress;
}

// An error with details, as the host's engine makes them.
class DetailedError : public bvo::updater::IUpdaterErrorPrivate
{
public:
    // text() and html() return the same string, so the outcome does not depend on which of the two
    // the box reads.
    DetailedError(const QString& html, const QString& details) : m_html(html), m_details(details) {}
    QString text() const override { return m_html; }
    QString html() const override { return m_html; }
    qint32 errorCode() const override { return 36; }
    int level() const override { return bvo::updater::UpdaterError::Error; }
    QString details() const override { return m_details; }
    bool hasHtml() const override { return true; }

private:
    const QString m_html;
    const QString m_details;
};

// WCAG 2's floor for body text.
const double kReadable = 4.5;

// Filled by checkReadable and read by checkNothingOverlapsTexts.
struct TextArea
{
    QString name;
    QRect area; // in the window, around what the text draws
};

// The parts of an item the eye sees apart: a group's pieces, or the item.
QList<QGraphicsItem*> pieces(QGraphicsItem* item)
{
    // A group's bounding box also spans the gap between its pieces. The two corner ornaments would
    // otherwise seem to cover the status line that lies between them.
    auto* group = dynamic_cast<QGraphicsItemGroup*>(item);
    return group ? group->childItems() : QList<QGraphicsItem*>{item};
}

// Turns scene coordinates into whole window pixels, the unit in which the text areas are measured.
QRect windowArea(const QuenzoMainWindow& window, const QGraphicsItem* item)
{
    return window.mapFromScene(item->sceneBoundingRect()).boundingRect();
}

// Every text the window shows now, with its colour: the status line and
// the texts of the progress display (its percentage and its steps).
QList<QPair<QGraphicsItem*, QColor>> visibleTexts(QuenzoMainWindow& window, const Inspector& inspect)
{
    QList<QPair<QGraphicsItem*, QColor>> texts;
    if (inspect.item("status")->isVisible())
        texts.append({inspect.item("status"), inspect.statusColour()});
    // Named with its class because the window has a member called scene that hides QGraphicsView's
    // function.
    for (QGraphicsItem* item : window.QGraphicsView::scene()->items()) {
        auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item);
        // Hidden and empty texts are left out, since they change no pixels and checkReadable would
        // report them as drawing nothing.
        if (text && text->isVisible() && !text->text().isEmpty())
            texts.append({text, text->brush().color()});
    }
    return texts;
}

// Checks that each visible text reads on what lies under it and returns
// where each draws. A text's area is the box of the pixels it changes,
// from renders of the window with and without it; its ground is the render
// without it, so whatever the skin puts there (frame, ornaments, bar)
// counts. The worst ground pixel in the box is taken, not the mean: a
// text is unreadable where any of its letters is.
void checkReadable(QuenzoMainWindow& window, const Inspector& inspect, QList<TextArea>* areas)
{
    // A failing QVERIFY2 returns from this helper only. The caller runs on with the areas found so
    // far, though the test already counts as failed; this is also why the result comes back
    // through a parameter.
    for (const auto& text : visibleTexts(window, inspect)) {
        const QImage with = window.grab().toImage();
        // One text is hidden at a time and shown again before the next, so the other texts count
        // as part of the ground. The list was gathered before the loop and does not change with
        // the hiding.
        text.first->hide();
        const QImage without = window.grab().toImage();
        text.first->show();
        const QRect area = changedArea(with, without);
        // Whatever is not the status item came from the scene scan in visibleTexts, so it is a
        // QGraphicsSimpleTextItem.
        const QString name = text.first == inspect.item("status")
            ? QStringLiteral("status") : static_cast<QGraphicsSimpleTextItem*>(text.first)->text();
        // Renders that do not differ mean that the text is covered, lies outside the window or has
        // the colour of its ground.
        QVERIFY2(!area.isEmpty(), qPrintable(name + " draws nothing"));
        const double contrast = worstContrast(without, area, text.second);
        QVERIFY2(contrast >= kReadable,
                 qPrintable(QStringLiteral("%1 in %2: contrast %3").arg(name, text.second.name())
                                .arg(contrast, 0, 'f', 2)));
        areas->append({name, area});
    }
}

// No two texts share pixels, and no ornament, button or the error box
// lies over a text.
void checkNothingOverlapsTexts(QuenzoMainWindow& window, const Inspector& inspect, const QList<TextArea>& texts)
{
    for (int i = 0; i < texts.size(); ++i) {
        // Starting at i + 1 compares each pair once and no text with itself.
        for (int j = i + 1; j < texts.size(); ++j) {
            QVERIFY2(!texts.at(i).area.intersects(texts.at(j).area),
                     qPrintable(texts.at(i).name + " overlaps " + texts.at(j).name));
        }
    }
    // "progress" is absent because the display's own texts lie on it by design. "info" is included
    // although the state checks leave it out.
    for (const char* name : {"corners", "centre", "band", "play", "tutorial", "update", "info", "error"}) {
        QGraphicsItem* item = inspect.item(QLatin1String(name));
        // A hidden item keeps its rectangle, so without this test buttons that are not shown would
        // count as covering a text.
        if (!item->isVisible())
            continue;
        for (QGraphicsItem* piece : pieces(item)) {
            for (const TextArea& text : texts) {
                QVERIFY2(!windowArea(window, piece).intersects(text.area),
                         qPrintable(QStringLiteral("%1 covers %2").arg(QLatin1String(name), text.name)));
            }
        }
    }
}

// A left click through the view on the middle of the item.
void clickThroughView(QuenzoMainWindow& window, QGraphicsItem* item)
{
    // mapFromScene gives viewport coordinates, so the click has to go to the viewport and not to
    // the window. The view then picks the item on top at that point, as for a real click.
    const QPoint at = window.mapFromScene(item->sceneBoundingRect().center());
    QTest::mouseClick(window.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared, and a slot ending in
// _data fills the rows for the one it is named after. Each test makes its own host and window, so
// the order carries no state between them.
class tst_QuenzoMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void settingsAtConstruction();
    void ornamentsLeaveStatusAndInformationFree();
    void carouselPlaceholderUntilNews();
    void states_data();
    void states();
    void errorBoxHoldsItsText_data();
    void errorBoxHoldsItsText();
    void newerGamePlaysBesideItsError();
    void progressText_data();
    void progressText();
    void informationButtonSwitchesAtOnce();
    void buttons_data();
    void buttons();
    void minimize();
    void communityMenu();
    void carouselLoadsOnceTheLoopTurns();
};

void tst_QuenzoMainWindow::initTestCase()
{
    // Registers the flags type with Qt's meta-type system before any table or queued call carries
    // it.
    qRegisterMetaType<IUpdateEngine::UpdateState>();
}

void tst_QuenzoMainWindow::construction()
{
    // The game name is what follows "Updater " in the title checked below.
    TestHost host({{"game_name", "Quenzo"}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    QCOMPARE(window.size(), QSize(746, 569));
    QCOMPARE(window.sceneRect(), QRectF(0, 0, 746, 569));
    QCOMPARE(window.windowTitle(), QStringLiteral("Updater Quenzo"));

    // The play and tutorial buttons share the lower right corner; the error
    // box and the update button are centred.
    const QRectF play = inspect.play()->boundingRect();
    // The later positions rest on this face size: a skin with other measures moves both buttons.
    QCOMPARE(play.size(), QSizeF(190, 48));
    QCOMPARE(inspect.item("play")->pos(), QPointF(746 - 190 - 30, 569 - 48 - 15));
    QCOMPARE(inspect.item("tutorial")->pos(), inspect.item("play")->pos());
    // Centred across, (746 - 500) / 2 = 123, and 569 - 230 = 339 down.
    QCOMPARE(inspect.item("error")->pos(), QPointF(123, 339));
    const QRectF update = inspect.item("update")->sceneBoundingRect();
    // The centre is compared, not the left edge, so the check holds for any width of the button's
    // side pictures.
    QCOMPARE(update.center().x(), 746 / 2.0);
    QCOMPARE(update.top(), 445.0);
    QCOMPARE(inspect.cornerCount(), 2);
    // Found as a child widget, since the group is not among the scene's items.
    auto* frameButtons = window.findChild<bvo::updater::OsXWindowFrameButtonsGroup*>();
    QVERIFY(frameButtons);
    QCOMPARE(frameButtons->pos(), QPoint(10, 10));
    QVERIFY(frameButtons->closeButton()->isEnabled());
    QVERIFY(frameButtons->minimizeButton()->isEnabled());
    QVERIFY(!frameButtons->maximizeButton()->isEnabled());
    // Every item lies inside the window.
    for (QGraphicsItem* item : inspect.items())
        QVERIFY2(window.sceneRect().contains(item->sceneBoundingRect()), qPrintable(inspect.items().key(item)));
}

void tst_QuenzoMainWindow::settingsAtConstruction()
{
    // No game name is given here, which is why the title at the end is "Updater " with nothing
    // after it.
    TestHost host({{"ui.icon", ":/theme/quenzo/decoration.png"}});
    QVERIFY(host.load());
    {
        // Where a closing window stores its place.
        QuenzoMainWindow window(host.api());
        window.move(200, 150);
        // Stored under the key the constructor reads, so the second window below picks it up.
        host.api()->setSetting(QStringLiteral("geometry"), window.saveGeometry(), true);
    }
    // Made after the first window is gone, so its position can come only from the setting.
    QuenzoMainWindow window(host.api());
    QCOMPARE(window.pos(), QPoint(200, 150));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowTitle(), QStringLiteral("Updater "));
}

// The ornaments, wherever they show, stay off the status line's box and the
// information button.
void tst_QuenzoMainWindow::ornamentsLeaveStatusAndInformationFree()
{
    TestHost host;
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    // Scene rectangles do not depend on visibility, so the window needs neither showing nor a
    // particular state here.
    const QRectF status = inspect.item("status")->sceneBoundingRect();
    const QRectF info = inspect.item("info")->sceneBoundingRect();
    // Pins the full 400 x 45 box, not just the text drawn in it, so the ornaments stay clear of
    // longer texts too.
    QCOMPARE(status, QRectF(60, 508, 400, 45));
    for (const char* name : {"corners", "centre", "band"}) {
        for (QGraphicsItem* piece : pieces(inspect.item(QLatin1String(name)))) {
            const QRectF area = piece->sceneBoundingRect();
            // A picture that failed to load has an empty area, which intersects nothing and would
            // pass the next check unnoticed.
            QVERIFY2(!area.isEmpty(), name);
            QVERIFY2(!area.intersects(status) && !area.intersects(info), name);
        }
    }
}

// Until a news item is shown the carousel's place shows the skin's
// placeholder, not the view's white ground; a news picture covers it.
void tst_QuenzoMainWindow::carouselPlaceholderUntilNews()
{
    QTemporaryDir dir;
    QImage news(72, 40, QImage::Format_RGB32);
    // One solid colour, so a single pixel is enough to recognise the picture however the view
    // scales it.
    news.fill(QColor(200, 30, 90));
    const QString newsPath = dir.filePath(QStringLiteral("news.png"));
    QVERIFY(news.save(newsPath));
    const QJsonObject item{{"type", "Image"},
                           {"image", QJsonObject{{"source", QUrl::fromLocalFile(newsPath).toString()}}},
                           {"duration", 60000}};
    const QByteArray document = QJsonDocument(QJsonObject{{"items", QJsonArray{item}}}).toJson();

    TestHost host;
    QVERIFY(host.load());
    // The carousel stands at (14, 36), so this window pixel is pixel (40, 40) of the placeholder.
    const QPoint spot(14 + 40, 36 + 40);
    const QImage placeholder = bvo::updater::resource<QImage>(QStringLiteral("theme/quenzo/carousel_placeholder.png"));
    // From (14, 36) this size reaches to (734, 444), which ends just above the row of the update
    // button at 445.
    QCOMPARE(placeholder.size(), QSize(720, 408));
    {
        QuenzoMainWindow window(host.api());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.grab().toImage().pixelColor(spot), placeholder.pixelColor(40, 40));
        // If the placeholder were white at this spot, the comparison above could not tell it from
        // the view's bare ground.
        QVERIFY(placeholder.pixelColor(40, 40) != QColor(Qt::white));
    }
    // Set only after the first window is gone, so that one had no news to show.
    host.api()->setSetting(QStringLiteral("ui.carousel.default"), document);
    QuenzoMainWindow window(host.api());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Polled, because the constructor merely queues the loading and the picture appears some turns
    // of the event loop later.
    QTRY_COMPARE(window.grab().toImage().pixelColor(spot), QColor(200, 30, 90));
}

void tst_QuenzoMainWindow::states_data()
{
    // "shown" names the items that must be visible; the others in kItemNames must be hidden. An
    // empty status means that the text is not compared, and playEnabled applies to the play action
    // and, where shown, to the play button.
    QTest::addColumn<IUpdateEngine::UpdateState>("state");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("playEnabled");

    using E = IUpdateEngine;
    QTest::newRow("checking") << E::UpdateState(E::CheckingUpdates) << QStringList{"status", "corners", "band"}
                              << "Checking for updates..." << false;
    // "progress" is missing on purpose: the empty report that setState sends hides the display
    // until a real one arrives.
    QTest::newRow("updating") << E::UpdateState(E::Updating) << QStringList{"status", "centre", "play"}
                              << "Update in progress : 0.00%" << false;
    // The false concerns the play action, which stays disabled although the tutorial button can be
    // clicked.
    QTest::newRow("updating-executable") << (E::Updating | E::Executable) << QStringList{"status", "centre", "tutorial"}
                                         << "Update in progress : 0.00%" << false;
    QTest::newRow("up-to-date") << E::UpdateState(E::UpToDate) << QStringList{"status", "centre", "play", "band"}
                                << "Quenzo is up to date - Game version : <b>1.2.3</b>" << true;
    // The status line is hidden here, so its text is not compared.
    QTest::newRow("up-to-date-pending") << (E::UpToDate | E::UpdatePending)
                                        << QStringList{"centre", "play", "band", "error"} << QString() << true;
    // A game newer than what its server offers plays beside the box.
    QTest::newRow("up-to-date-failed") << (E::UpToDate | E::UpdateFailed)
                                       << QStringList{"centre", "play", "band", "error"} << QString() << true;
    // Both versions are set by the host in states(), so this is the detailed sentence and not the
    // general one.
    QTest::newRow("elevation-requested")
        << E::UpdateState(E::ElevationRequested) << QStringList{"update", "status"}
        << "Version 1.2.3 installed, 1.3 available.<br />Updating needs administrator rights."
        << false;
    QTest::newRow("update-failed") << E::UpdateState(E::UpdateFailed) << QStringList{"error"} << QString() << false;
    // setState has no block for this value by name. The box appears because the value carries one
    // of the two flags that setState tests for it.
    QTest::newRow("blocked-by-process") << E::UpdateState(E::UpdateBlockedByProcess) << QStringList{"error"}
                                        << QString() << false;
    // Only the bare value means checking.
    QTest::newRow("checking-with-pending") << (E::CheckingUpdates | E::UpdatePending) << QStringList{"error"}
                                           << QString() << false;
    // Matches no block of setState, so everything it hides stays hidden.
    QTest::newRow("initializing") << E::UpdateState(E::Initializing) << QStringList() << QString() << false;
}

void tst_QuenzoMainWindow::states()
{
    QFETCH(IUpdateEngine::UpdateState, state);
    QFETCH(QStringList, shown);
    QFETCH(QString, status);
    QFETCH(bool, playEnabled);
    TestHost host({{"game_name", "Quenzo"}, {"GAME_VERSION", "1.2.3"}, {"GAME_AVAILABLE_VERSION", "1.3"}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Each row starts from another state, so that the row's state hides
    // what it does not show.
    window.setState(IUpdateEngine::UpToDate);
    // Leaves traces for the row's state to clear: a visible progress display and "[50%]" in the
    // title.
    window.setProgress(report(0.5, OsmeroGlobalNS::Updating));
    window.showError(bvo::updater::UpdaterError(QStringLiteral("boom"), bvo::updater::UpdaterError::Error));
    window.setState(state);

    // Compares both ways, so an item that shows without being listed fails just like a listed one
    // that is missing.
    for (const QString& name : kItemNames)
        QVERIFY2(inspect.item(name)->isVisible() == shown.contains(name), qPrintable(name));
    if (!status.isEmpty())
        QCOMPARE(inspect.status(), status);
    // Compared only where the play button shows; the action is checked in all rows by the line
    // below.
    if (shown.contains("play"))
        QCOMPARE(inspect.play()->isEnabled(), playEnabled);
    QCOMPARE(window.playAction()->isEnabled(), playEnabled);
    // Would still start with "[50%]" if setState did not restore the plain title.
    QCOMPARE(window.windowTitle(), QStringLiteral("Updater Quenzo"));
    if (inspect.item("status")->isVisible()) {
        const QLabel* label = inspect.statusLabel();
        // The label has a fixed size and would cut off what does not fit, so both the wrapped
        // height and the wanted width are compared with it.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), "the status text fits its height");
        QVERIFY2(label->sizeHint().width() <= label->width(), "the status text fits its width");
        QVERIFY(QRectF(window.rect()).contains(inspect.item("status")->sceneBoundingRect()));
    }
    QList<TextArea> texts;
    // Has to run first, because it fills the list that the overlap check reads.
    checkReadable(window, inspect, &texts);
    checkNothingOverlapsTexts(window, inspect, texts);
    QVERIFY(!saveScreenshot(&window, QStringLiteral("quenzo-window-%1").arg(QTest::currentDataTag())).isEmpty());
}

void tst_QuenzoMainWindow::errorBoxHoldsItsText_data()
{
    // "grows" means taller than the 100 pixel minimum; "scrolls" means that the text needs more
    // than the tallest box offers.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("grows");
    QTest::addColumn<bool>("scrolls");

    const QString center = QStringLiteral("http://127.0.0.1:54171/center/");
    QTest::newRow("a short error") << "Update failed" << QString() << false << false;
    QTest::newRow("center down, with its details")
        << QStringLiteral("Can not download %1projects/quenzo/updates/state.ici: Connection refused<br />Is the update "
                          "center running, and is %1 its URL?")
               .arg(center)
        << QStringLiteral("Error 36: Can not download %1projects/quenzo/updates/state.ici: Connection refused")
               .arg(center)
        << true << false;
    // Thirty lines need more than the greatest height of 399, so this box must both grow and
    // scroll.
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("Line %1 of an error longer than the window").arg(i);
    QTest::newRow("longer than the window") << lines.join("<br />") << QString() << true << true;

    // The player's words for the engine's failures, as the host makes them.
    using bvo::osmero::OsmeroError;
    using bvo::updater::PlayerFailureText;
    const QString game = QStringLiteral("/home/player/Games/Quenzo");
    // Reduces the host's wording to the two strings the table holds, html first and details
    // second, which is why the rows below use at(0) and at(1).
    const auto player = [](const PlayerFailureText& text) { return QStringList{text.html(), text.details()}; };
    OsmeroError down(OsmeroError::DownloadError, "Can not download " + center + "projects/quenzo/updates/state.ici");
    // The values attached with set() stand beside the message, and the rows below differ mainly in
    // which of them are present.
    down.set(OsmeroError::CauseValue, QStringLiteral("Connection refused"));
    down.set(OsmeroError::NetworkErrorValue, 1);
    const QStringList serverDown = player(PlayerFailureText(down, false, game));
    QTest::newRow("player, server down") << serverDown.at(0) << serverDown.at(1) << true << false;
    // Eight links out of the game, deep in a folder of 1,450 characters.
    QString deep = game;
    // Whole folder names are added, so the path ends past the limit: 25 characters plus 25 times
    // 59 make 1500.
    while (deep.size() < 1450)
        deep += QStringLiteral("/a-folder-deep-inside-the-game-data-that-the-update-reaches");
    QVariantList links;
    // Each entry repeats the whole long path, so the eight together exceed the tallest box and
    // have to scroll.
    for (int i = 1; i <= 8; ++i)
        links << QVariantMap{{"rule", "link"},
                             {"path", QStringLiteral("%1/link%2").arg(deep).arg(i)},
                             {"target", QStringLiteral("/tmp/qt_temp-Xa9f3e/outside%1").arg(i)}};
    OsmeroError refused(OsmeroError::WriteError, QStringLiteral("Refusing the file path ..."));
    refused.set(OsmeroError::RefusedPathsValue, links);
    const QStringList linksOut = player(PlayerFailureText(refused, true, game));
    QTest::newRow("player, links out of the game") << linksOut.at(0) << linksOut.at(1) << true << true;
    // Made by a factory function and not from an OsmeroError, unlike the rows around it.
    const QStringList readOnly =
        player(PlayerFailureText::folderBeyondRights("2", game, QStringLiteral("Read-only file system"), true));
    QTest::newRow("player, game on a read-only disk") << readOnly.at(0) << readOnly.at(1) << true << false;
    const QString pack = center + "quenzo/patch_ressources/ozpc/{d09da52e-1c1e-4c5e-9f0b-5a3f0e1d2c3b}.ozpc";
    OsmeroError damaged(OsmeroError::InvalidRemoteData, "The update center's content pack is damaged: " + pack);
    damaged.set(OsmeroError::CauseValue, QStringLiteral("CRC-32 of the decoded bytes is 1a2b3c4d, not 5e6f7a8b"));
    // Here the damaged file is one of the game's, named relative to the game's folder; the damaged
    // tree further down names the document's own address instead.
    damaged.set(OsmeroError::DamagedFileValue, QStringLiteral("data/music.dat"));
    damaged.set(OsmeroError::UrlValue, QUrl(pack));
    const QStringList damagedFile = player(PlayerFailureText(damaged, true, game));
    QTest::newRow("player, damaged download") << damagedFile.at(0) << damagedFile.at(1) << true << false;
    OsmeroError readOnlyFolder(OsmeroError::WriteError, QStringLiteral("Refusing the file path ..."));
    // The same error code and value as the links row. The entry's "rule" tells the cases apart:
    // "link", "access" and "blocking".
    readOnlyFolder.set(OsmeroError::RefusedPathsValue,
                       QVariantList{QVariantMap{{"rule", "access"},
                                                {"path", game + "/data"},
                                                {"cause", QStringLiteral("Read-only file system")}}});
    const QStringList oneFolder = player(PlayerFailureText(readOnlyFolder, true, game));
    QTest::newRow("player, one folder on a read-only disk") << oneFolder.at(0) << oneFolder.at(1) << true << false;
    OsmeroError blocking(OsmeroError::WriteError, QStringLiteral("Refusing the file path ..."));
    blocking.set(OsmeroError::RefusedPathsValue,
                 QVariantList{QVariantMap{{"rule", "blocking"}, {"path", game + "/odd/added"}}});
    const QStringList inTheWay = player(PlayerFailureText(blocking, true, game));
    QTest::newRow("player, a file where the new version has a folder")
        << inTheWay.at(0) << inTheWay.at(1) << true << false;
    const QString tree = center + "projects/quenzo/updates/trees/3.tree";
    OsmeroError damagedTree(OsmeroError::InvalidRemoteData, "The update center's tree of version 3 is damaged: " + tree);
    damagedTree.set(OsmeroError::UrlValue, QUrl(tree));
    damagedTree.set(OsmeroError::CauseValue, QStringLiteral("its CRC-32 is 1a2b3c4d, not 5e6f7a8b"));
    damagedTree.set(OsmeroError::DamagedFileValue, tree);
    const QStringList damagedDocument = player(PlayerFailureText(damagedTree, true, game));
    QTest::newRow("player, a damaged document of the center")
        << damagedDocument.at(0) << damagedDocument.at(1) << true << false;
    const QString state = center + "projects/quenzo/updates/state.ici";
    // Carries neither a cause nor a damaged file, so the words must come from the message and the
    // address alone.
    OsmeroError page(OsmeroError::InvalidRemoteData, state + " is a web page, not the update center's state document");
    page.set(OsmeroError::UrlValue, QUrl(state));
    const QStringList webPage = player(PlayerFailureText(page, false, game));
    QTest::newRow("player, a web page for a document") << webPage.at(0) << webPage.at(1) << true << false;
    OsmeroError proxied(OsmeroError::DownloadError, "Can not download " + state);
    proxied.set(OsmeroError::CauseValue, QStringLiteral("redirected to http://127.0.0.1:1/state.ici: Connection refused"));
    proxied.set(OsmeroError::NetworkErrorValue, 1);
    // A failed download that went through a proxy; the next error has the proxy itself refusing,
    // with a code of its own.
    proxied.set(OsmeroError::ProxyValue, QStringLiteral("127.0.0.1:20305"));
    const QStringList throughProxy = player(PlayerFailureText(proxied, false, game));
    QTest::newRow("player, a redirect through a proxy") << throughProxy.at(0) << throughProxy.at(1) << true << false;
    OsmeroError proxyRefusal(OsmeroError::ProxyError, "Can not download " + state);
    proxyRefusal.set(OsmeroError::CauseValue, QStringLiteral("server replied 401 Unauthorized"));
    // Cast to int, the form in which the other rows store their network error.
    proxyRefusal.set(OsmeroError::NetworkErrorValue, int(QNetworkReply::ProxyAuthenticationRequiredError));
    proxyRefusal.set(OsmeroError::ProxyValue, QStringLiteral("127.0.0.1:20305"));
    const QStringList proxyRefused = player(PlayerFailureText(proxyRefusal, false, game));
    QTest::newRow("player, a password the proxy refused") << proxyRefused.at(0) << proxyRefused.at(1) << true << false;
}

// The box grows upward from where the window puts it to hold its whole
// text, up to below the window's top bar, and scrolls what is longer.
void tst_QuenzoMainWindow::errorBoxHoldsItsText()
{
    QFETCH(QString, html);
    QFETCH(QString, details);
    QFETCH(bool, grows);
    QFETCH(bool, scrolls);

    TestHost host;
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The text has to be given first, since setState only makes the box visible.
    window.showError(bvo::updater::UpdaterError(new DetailedError(html, details)));
    window.setState(IUpdateEngine::UpdateFailed);
    // Lets pending layout and resize events run, so that the sizes measured below are final.
    QCoreApplication::processEvents();

    auto* box = static_cast<bvo::updater::CommonUpdaterErrorDialogBox*>(inspect.item("error"));
    const QRectF where = box->sceneBoundingRect();
    // The bottom stays at 339 + 100 = 439 for any text length, because the box grows at its top.
    QCOMPARE(where.bottom(), 439.0);
    QCOMPARE(where.width(), 500.0);
    QCOMPARE(where.height() > 100, grows);
    // 439 less the greatest height of 399 is exactly 40, so the longest text touches this limit.
    QVERIFY2(where.top() >= 40, "below the window's top bar");
    QVERIFY(QRectF(window.rect()).contains(where));

    const QLabel* label = box->label();
    const QScrollArea* area = box->textArea();
    // About the label inside the scroll area, which may be taller than what is visible; whether
    // all of it can be seen is checked next.
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), "the label holds its text");
    const QScrollBar* bar = area->verticalScrollBar();
    QCOMPARE(bar->isVisible(), scrolls);
    if (scrolls)
        QCOMPARE(bar->maximum(), label->height() - area->viewport()->height());
    else
        QVERIFY(label->height() <= area->viewport()->height());
    // The scroll area is a widget, so its size is laid at the corner of the box's rectangle and
    // mapped to the scene for the comparison.
    const QRectF areaInScene = box->mapRectToScene(QRectF(QPointF(box->rect().topLeft()), QSizeF(area->size())));
    QVERIFY(where.contains(areaInScene));
    if (!details.isEmpty())
        QVERIFY(label->text().contains(details.toHtmlEscaped()));
    QVERIFY(!saveScreenshot(&window, QStringLiteral("quenzo-error-%1").arg(QTest::currentDataTag())).isEmpty());
}

// A game newer than what its server offers: the box says so above the play
// button, which it leaves free, both inside the window.
void tst_QuenzoMainWindow::newerGamePlaysBesideItsError()
{
    TestHost host({{"game_name", "Quenzo"}, {"GAME_VERSION", "2"}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const bvo::updater::PlayerFailureText words = bvo::updater::PlayerFailureText::newerThanServer(
        bvo::osmero::OsmeroError(bvo::osmero::OsmeroError::GenericFailure, QStringLiteral("...")), "2", "1",
        QUrl("http://127.0.0.1:54171/center/"));
    window.showError(bvo::updater::UpdaterError(new DetailedError(words.html(), words.details())));
    // Both flags at once: UpToDate brings the enabled play button, and UpdateFailed brings the box
    // and hides the status line.
    window.setState(IUpdateEngine::UpToDate | IUpdateEngine::UpdateFailed);
    QCoreApplication::processEvents();

    auto* box = static_cast<bvo::updater::CommonUpdaterErrorDialogBox*>(inspect.item("error"));
    QVERIFY(box->isVisible());
    QVERIFY(inspect.play()->isVisible() && inspect.play()->isEnabled());
    QVERIFY(window.playAction()->isEnabled());
    QVERIFY(!inspect.item("status")->isVisible());
    const QRectF where = box->sceneBoundingRect();
    QVERIFY(QRectF(window.rect()).contains(where));
    QVERIFY(QRectF(window.rect()).contains(inspect.item("play")->sceneBoundingRect()));
    // The box ends at 439 and the play button starts at 506, so this holds as long as the box
    // grows upward only.
    QVERIFY2(!where.intersects(inspect.item("play")->sceneBoundingRect()), "the box leaves the play button free");
    const QLabel* label = box->label();
    // Measured against the viewport, not the label, so the text has to be readable without
    // scrolling.
    QVERIFY2(label->heightForWidth(label->width()) <= box->textArea()->viewport()->height(),
             "the box shows its whole text");
    QVERIFY(label->text().contains("Your game is newer than what its update server offers."));
    // The apostrophe may be stored as an entity or as the plain character; both display alike, so
    // either is accepted.
    QVERIFY(label->text().contains("version 2 installed, the server&#x27;s newest is 1")
            || label->text().contains("version 2 installed, the server's newest is 1"));
    QVERIFY(!saveScreenshot(&window, QStringLiteral("quenzo-window-newer-than-server")).isEmpty());
}

void tst_QuenzoMainWindow::progressText_data()
{
    // "pointerOnInfo" puts the pointer on the information button before the report, and
    // "displayShown" says whether the progress display must be visible.
    QTest::addColumn<Progress>("progress");
    QTest::addColumn<bool>("pointerOnInfo");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("displayShown");

    const QString updating = QStringLiteral("Update in progress : 50.00%");
    // A step without the display also keeps the percentage out of the title, although the status
    // line has one.
    QTest::newRow("computing") << report(0.125, OsmeroGlobalNS::ComputingModifications) << false
                               << "Computing modifications : 12.50%" << "Updater Quenzo" << false;
    // The status keeps two decimals while the title is cut to a whole number.
    QTest::newRow("updating") << report(0.4257, OsmeroGlobalNS::Updating) << false << "Update in progress : 42.57%"
                              << "[42%] Updater Quenzo" << true;
    // The lists' fraction is not the update's: the bar waits for the work.
    QTest::newRow("fetching") << report(0.5, OsmeroGlobalNS::DownloadingResourcesList) << false
                              << "Fetching updates content : 50.00%" << "Updater Quenzo" << false;
    // Reads just like an update at 50%, but this step shows neither the bar nor a percentage in
    // the title.
    QTest::newRow("finalizing") << report(0.5, OsmeroGlobalNS::FinalizingUpdate) << false << updating
                                << "Updater Quenzo" << false;
    // A report's own message replaces the step's name and takes a whole percentage, cut and not
    // rounded: 42.9 gives 42.
    QTest::newRow("message") << report(0.429, OsmeroGlobalNS::Updating, "Patching") << false << "Patching - 42%"
                             << "[42%] Updater Quenzo" << true;
    // At zero the percentage is left out of both texts, yet the display is already visible.
    QTest::newRow("message at zero") << report(0, OsmeroGlobalNS::Updating, "Patching") << false << "Patching"
                                     << "Updater Quenzo" << true;

    // Milliseconds on both sides of each limit. 3599999 is just under 60 minutes and still reads
    // 59, because the division is cut.
    const QList<QPair<double, QString>> etas = {{0, QString()},
                                                {59999, "Less than a minute"},
                                                {60000, "Approximately 1 minute(s)"},
                                                {3599999, "Approximately 59 minute(s)"},
                                                {3600000, "More than an hour"}};
    for (const auto& eta : etas) {
        Progress progress = report(0.5, OsmeroGlobalNS::Updating);
        progress.setEta(eta.first);
        // No time means no second line at all, not an empty one.
        const QString line = eta.second.isEmpty() ? QString() : "<br /> Time remaining: " + eta.second;
        QTest::newRow(qPrintable(QStringLiteral("eta %1").arg(eta.first)))
            << progress << false << updating + line << "[50%] Updater Quenzo" << true;
    }

    // On the information button: the transfer figures replace the text and
    // the remaining time, unless there are none.
    Progress transfer = report(0.5, OsmeroGlobalNS::Updating);
    // A remaining time is set as well, to show that the transfer figures replace it.
    transfer.setEta(120000);
    // Units are powers of 1024: 1536 bytes are 1.5 KB, 1048576 are 1 MB and 10485760 are 10 MB.
    transfer.setSpeed(1536);
    transfer.setCurrentSize(1048576);
    transfer.setTotalSize(10485760);
    QTest::newRow("transfer") << transfer << true << "1.5 KB/s - 1 MB / 10 MB" << "[50%] Updater Quenzo" << true;
    // No speed is set, yet the sizes alone are enough for the transfer text, which then starts
    // with "0 B/s".
    Progress large = report(0.5, OsmeroGlobalNS::Updating);
    large.setCurrentSize(1610612736);
    large.setTotalSize(2147483648);
    QTest::newRow("transfer over a gibibyte")
        << large << true << "0 B/s - 1.500 GB / 2.00 GB" << "[50%] Updater Quenzo" << true;
    // A report with its groups: the display's steps name them with their
    // times left, or their sizes on the information button.
    Progress groups = report(0.4, OsmeroGlobalNS::Updating);
    const QStringList labels = {"base", "tutorial", "full"};
    // The totals add up to 1000000 and the finished units to 400000, which agrees with the overall
    // 0.4 above.
    const quint64 totals[] = {300000, 400000, 300000};
    const quint64 done[] = {300000, 100000, 0};
    for (int id = 0; id < labels.size(); ++id) {
        groups.setGroupProgress(id, 0, 90 * 60000, totals[id], done[id], totals[id] * 1024, done[id] * 1024);
        groups.setGroupLabel(id, labels.at(id));
        // Only the first group is complete, at 300000 of 300000; the second is partly done and the
        // third has not begun.
        groups.setGroupCompleted(id, id == 0);
    }
    // Two and a half minutes, reported as 2.
    groups.setEta(150000);
    QTest::newRow("groups") << groups << false
                            << "Update in progress : 40.00%<br /> Time remaining: Approximately 2 minute(s)"
                            << "[40%] Updater Quenzo" << true;
    Progress groupsTransfer = groups;
    groupsTransfer.setSpeed(1048576);
    // 943718400 bytes are 900 MB, and 440401920 are 420 MB.
    groupsTransfer.setTotalSize(943718400);
    groupsTransfer.setCurrentSize(440401920);
    QTest::newRow("groups transfer") << groupsTransfer << true << "1 MB/s - 420 MB / 900 MB"
                                     << "[40%] Updater Quenzo" << true;
    // Neither speed nor sizes, so the transfer text is empty and the ordinary text appears even
    // with the pointer on the button.
    Progress idle = report(0.5, OsmeroGlobalNS::Updating);
    idle.setEta(120000);
    QTest::newRow("transfer without figures")
        << idle << true << updating + "<br /> Time remaining: Approximately 2 minute(s)" << "[50%] Updater Quenzo" << true;
}

void tst_QuenzoMainWindow::progressText()
{
    QFETCH(Progress, progress);
    QFETCH(bool, pointerOnInfo);
    QFETCH(QString, status);
    QFETCH(QString, title);
    QFETCH(bool, displayShown);
    TestHost host({{"game_name", "Quenzo"}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The state comes first, because setState forgets the last report and writes the text of an
    // empty one.
    window.setState(IUpdateEngine::Updating);
    if (pointerOnInfo)
        sendHover(inspect.item("info"), QEvent::GraphicsSceneHoverEnter);
    window.setProgress(progress);

    QCOMPARE(inspect.status(), status);
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(inspect.item("progress")->isVisible(), displayShown);
    QVERIFY(inspect.item("status")->isVisible());
    QList<TextArea> texts;
    // Run for every report, so the display's percentage and step texts are measured as well as the
    // status line.
    checkReadable(window, inspect, &texts);
    checkNothingOverlapsTexts(window, inspect, texts);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Saves pictures only for the rows whose layout differs visibly. The tag's spaces become
    // hyphens in the file name, so "groups transfer" ends as "groups-transfer".
    if (tag == QLatin1String("computing") || tag.startsWith(QLatin1String("transfer"))
        || tag.startsWith(QLatin1String("groups")))
        QVERIFY(!saveScreenshot(&window, "quenzo-window-" + QString(tag).replace(' ', '-')).isEmpty());
}

void tst_QuenzoMainWindow::informationButtonSwitchesAtOnce()
{
    TestHost host({{"GAME_VERSION", "1.2.3"}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    QGraphicsItem* info = inspect.item("info");
    Progress progress = report(0.25, OsmeroGlobalNS::Updating);
    progress.setSpeed(2048);
    // A group of 100 units with 50 done, and 1 MB of 2 MB, which is where the step text below
    // comes from.
    progress.setGroupProgress(2001, 0.5, 60000, 100, 50, 2097152, 1048576);

    window.setState(IUpdateEngine::Updating);
    window.setProgress(progress);
    QCOMPARE(inspect.status(), QStringLiteral("Update in progress : 25.00%"));
    sendHover(info, QEvent::GraphicsSceneHoverEnter);
    // No new report is sent: the hover alone redraws the stored one. The speed is set and the
    // total sizes are not, hence "0 B / 0 B".
    QCOMPARE(inspect.status(), QStringLiteral("2 KB/s - 0 B / 0 B"));
    // The progress steps show their sizes instead of their times.
    QCOMPARE(inspect.stepText(2001), QStringLiteral("1.000 MB / 2 MB"));
    sendHover(info, QEvent::GraphicsSceneHoverLeave);
    QCOMPARE(inspect.status(), QStringLiteral("Update in progress : 25.00%"));
    // The slash between two sizes is what marks the transfer form, so its absence shows that the
    // step went back to its time.
    QVERIFY(!inspect.stepText(2001).contains(QLatin1String(" / ")));

    // Outside an update the pointer changes nothing until the next report.
    window.setState(IUpdateEngine::UpToDate);
    // The choice is remembered, but setProgress is not called outside an update, so the version
    // text must survive.
    sendHover(info, QEvent::GraphicsSceneHoverEnter);
    QCOMPARE(inspect.status(), QStringLiteral("Quenzo is up to date - Game version : <b>1.2.3</b>"));
}

void tst_QuenzoMainWindow::buttons_data()
{
    QTest::addColumn<IUpdateEngine::UpdateState>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("plays");
    QTest::addColumn<int>("updates");

    using E = IUpdateEngine;
    QTest::newRow("play when up to date") << E::UpdateState(E::UpToDate) << "play" << 1 << 0;
    // The button is visible but disabled, so the click must not come through as play().
    QTest::newRow("play while updating") << E::UpdateState(E::Updating) << "play" << 0 << 0;
    // The update is still running here, yet the tutorial button emits the same play() signal.
    QTest::newRow("tutorial") << (E::Updating | E::Executable) << "tutorial" << 1 << 0;
    QTest::newRow("update when rights are asked") << E::UpdateState(E::ElevationRequested) << "update" << 0 << 1;
}

void tst_QuenzoMainWindow::buttons()
{
    QFETCH(IUpdateEngine::UpdateState, state);
    QFETCH(QString, button);
    QFETCH(int, plays);
    QFETCH(int, updates);
    TestHost host;
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Both signals are watched in every row, so a button wired to the wrong one fails on two
    // counts.
    QSignalSpy play(&window, &QuenzoMainWindow::play);
    QSignalSpy startUpdate(&window, &QuenzoMainWindow::startUpdate);

    window.setState(state);
    // Comes after setState, since the button has to be visible to receive the click.
    clickThroughView(window, inspect.item(button));
    QCOMPARE(play.count(), plays);
    QCOMPARE(startUpdate.count(), updates);
}

void tst_QuenzoMainWindow::minimize()
{
    TestHost host;
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Called by name, so the test also fails if minimize can no longer be invoked through the
    // meta-object.
    QVERIFY(QMetaObject::invokeMethod(&window, "minimize"));
    QVERIFY(window.isMinimized());
}

void tst_QuenzoMainWindow::carouselLoadsOnceTheLoopTurns()
{
    TestHost host;
    QVERIFY(host.load());
    // A source that cannot be downloaded leaves a line in the log, which makes the moment of
    // loading observable.
    host.api()->setSetting(QStringLiteral("ui.carousel.sources"), QStringList{QStringLiteral("bad")});
    // Has to exist before the window, or messages written during construction would be missed.
    LogCapture log;
    QuenzoMainWindow window(host.api());
    // The event loop has not run yet, so any message here would mean that the constructor had
    // loaded the carousel itself.
    QCOMPARE(log.count(QStringLiteral("carousel data not downloaded")), 0);
    QTRY_COMPARE(log.count(QStringLiteral("Error : bad :  carousel data not downloaded"), 5), 1);
}

void tst_QuenzoMainWindow::communityMenu()
{
    const QVariantList entries = {
        QVariantMap{{"txt", "Forum"}, {"url", "https://quenzo.example/forum"}},
        QVariantMap{{"txt", "Support"}, {"url", "https://quenzo.example/help"}},
    };
    TestHost host({{"ui.community_menu", entries}});
    QVERIFY(host.load());
    QuenzoMainWindow window(host.api());
    const Inspector inspect(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The entries are loaded before the menu is placed against the right edge.
    bvo::updater::CommunityMenu* menu = inspect.menu();
    // The height expected for the two entries above; a menu placed before loading would not have
    // it.
    QCOMPARE(menu->boundingRect().height(), 62.0);
    QCOMPARE(menu->sceneBoundingRect().right(), 746.0 - 10);
    QCOMPARE(menu->pos().y(), 40.0);

    // The window keeps no pointer to this button, so it is looked for among the scene's items by
    // type.
    bvo::updater::QuenzoCommunityMenuDropDownButton* logo = nullptr;
    for (QGraphicsItem* item : window.QGraphicsView::scene()->items()) {
        if (auto* button = dynamic_cast<bvo::updater::QuenzoCommunityMenuDropDownButton*>(item))
            logo = button;
    }
    QVERIFY(logo);
    QCOMPARE(logo->sceneBoundingRect().right(), 746.0 - 8);
    QSignalSpy opened(menu, &bvo::updater::CommunityMenu::opened);
    clickThroughView(window, logo);
    // The signal arrives after the click has returned, so the test waits for it, for two seconds
    // at most.
    QVERIFY(opened.wait(2000));
    // Follows from the window's connection of the menu's opened signal to the button's showUp.
    QVERIFY(logo->upButton()->isVisible());
    QVERIFY(!saveScreenshot(&window, QStringLiteral("quenzo-window-community-menu")).isEmpty());
}

// Supplies main() with an application object. The include after it is needed because a class with
// Q_OBJECT is defined in a source file, so its generated code has to be compiled in here.
QTEST_MAIN(tst_QuenzoMainWindow)
#include "tst_QuenzoMainWindow.moc"
