/*
 * Drives CommunityMenu inside a QGraphicsScene and checks its geometry, its slides and its delayed
 * opening and closing. TestMenu replaces the button factory with buttons of a known font and face,
 * so the expected sizes can be worked out from measured(). Most tests take a closed menu from
 * menuWith(), bring it to rest with openMenu() where they need it open, and then follow the opened
 * and closed signals. The last test uses QuenzoCommunityMenu instead, wired to its drop-down
 * button by signals.
 */
#include "CommunityMenu.h"
#include "OpenLinkAction.h"
#include "OpenedUrls.h"
#include "QuenzoCommunityMenu.h"
#include "QuenzoCommunityMenuDropDownButton.h"
#include "Resource.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "SkinnedButton.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QtTest>

using bvo::updater::CommunityMenu;
using bvo::updater::OpenLinkAction;
using bvo::updater::QuenzoCommunityMenu;
using bvo::updater::QuenzoCommunityMenuDropDownButton;
using bvo::updater::SkinnedButton;

namespace {

// Shared by the buttons and by measured(), so the expected widths rest on the same font as the
// real ones.
QFont buttonFont()
{
    return QFont(QStringLiteral("DejaVu Sans"), 12);
}

int measured(const QString& text)
{
    return QFontMetrics(buttonFont()).horizontalAdvance(text);
}

// Buttons come from the overridden createButton(), which the menu calls for each action it
// accepts.
class TestMenu : public CommunityMenu
{
public:
    // In order of creation and never shortened here: after clear() and the deferred deletion the
    // old entries dangle.
    QList<SkinnedButton*> buttons;

protected:
    SkinnedButton* createButton() override
    {
        auto* button = new SkinnedButton(this);
        button->setTextFont(buttonFont());
        // The face height of 31 sets the button height that the tests expect; its width of 15 does
        // not limit the button, which is widened to fit the text.
        QPixmap face(15, 31);
        face.fill(Qt::darkCyan);
        button->setPixmap(SkinnedButton::Normal, face);
        buttons.append(button);
        return button;
    }
};

// A closed menu in the scene with a button per text.
TestMenu* menuWith(QGraphicsScene& scene, const QStringList& texts)
{
    // No parent is needed, because addItem() hands the menu to the scene, which deletes it. The
    // actions are children of the menu and go with it at the latest.
    auto* menu = new TestMenu;
    scene.addItem(menu);
    for (const QString& text : texts)
        menu->addAction(new QAction(text, menu));
    return menu;
}

// A menu at rest in a scene, opened.
bool openMenu(CommunityMenu* menu)
{
    // The spy has to exist before open(). wait() counts only what is emitted while it runs, so
    // this relies on opened coming from the event loop and not from within open(); it gives false
    // after 2 s.
    QSignalSpy opened(menu, &CommunityMenu::opened);
    menu->open();
    return opened.wait(2000);
}

} // namespace

class tst_CommunityMenu : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void invalidLinksAddNothing_data();
    void invalidLinksAddNothing();
    void buttonTriggersAction();
    void clearKeepsSize();
    void slides();
    void closesAfterPointerLeft();
    void staysWhenPointerReturns();
    void requestsDuringSlideIgnored();
    void closeWhenClosed();
    void openLater();
    void quenzoLook();
};

// Adds a narrow entry before a wide one, so the first button has to be widened again when the
// second arrives.
void tst_CommunityMenu::layout()
{
    // The widest text sets the common width: text width + 20.
    const QString shortText = QStringLiteral("Forum");
    const QString longText = QStringLiteral("Community site");
    QVERIFY(measured(shortText) < measured(longText));
    const int width = measured(longText) + 20;
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {});
    // A menu that never had a button reports a size of -1 by -1, not 0 by 0.
    QCOMPARE(menu->boundingRect(), QRectF(0, 0, -1, -1));

    auto* forum = new QAction(shortText, menu);
    auto* shop = new QAction(longText, menu);
    menu->addAction(forum);
    menu->addAction(shop);

    QCOMPARE(menu->buttons.size(), 2);
    QCOMPARE(menu->buttons.at(0)->text(), shortText);
    for (SkinnedButton* button : menu->buttons) {
        QCOMPARE(button->width(), width);
        QCOMPARE(button->boundingRect(), QRectF(0, 0, width, 31));
        QCOMPARE(button->parentItem(), menu);
    }
    QCOMPARE(menu->buttons.at(0)->pos(), QPointF(0, 0));
    // The second button starts 4 above the lower edge of the first: 31 - 4 = 27.
    QCOMPARE(menu->buttons.at(1)->pos(), QPointF(0, 27));
    // Two 31-high buttons overlapping by 4; the height ignores the overlap.
    QCOMPARE(menu->boundingRect(), QRectF(0, 0, width + 10, 62));
    QVERIFY(!menu->isVisible());
}

void tst_CommunityMenu::invalidLinksAddNothing_data()
{
    QTest::addColumn<QUrl>("url");

    QTest::newRow("empty") << QUrl();
    // The bracket of the IPv6 host is never closed, so QUrl rejects the address.
    QTest::newRow("invalid") << QUrl(QStringLiteral("http://[::1"));
}

void tst_CommunityMenu::invalidLinksAddNothing()
{
    QFETCH(QUrl, url);

    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {});
    menu->addAction(new OpenLinkAction(QStringLiteral("aaaaa"), QUrl(QStringLiteral("https://quenzo.example/")), menu));
    // The refused text is longer than the accepted one, nine letters against five, so even
    // measuring it without making a button would show up as a wider menu.
    menu->addAction(new OpenLinkAction(QStringLiteral("aaaaaaaaa"), url, menu));
    QCOMPARE(menu->buttons.size(), 1);
    // One button: text width + 20 for the button and + 10 for the menu gives + 30, and the height
    // is 31.
    QCOMPARE(menu->boundingRect(), QRectF(0, 0, measured(QStringLiteral("aaaaa")) + 30, 31));
}

void tst_CommunityMenu::buttonTriggersAction()
{
    OpenedUrls opened;
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {});
    menu->addAction(new OpenLinkAction(QStringLiteral("Forum"), QUrl(QStringLiteral("https://quenzo.example/forum")), menu));
    // A closed menu is invisible, so it is opened before its button is clicked.
    QVERIFY(openMenu(menu));
    clickItem(menu->buttons.first());
    QCOMPARE(opened.urls(), QList<QUrl>{QUrl(QStringLiteral("https://quenzo.example/forum"))});
}

// Clearing leaves the old size in place until the next button is added; only then is the width
// worked out afresh.
void tst_CommunityMenu::clearKeepsSize()
{
    QGraphicsScene scene;
    auto* menu = new TestMenu;
    scene.addItem(menu);
    // QPointer turns null when its object is destroyed, which lets the test see when the action
    // and the button really go.
    QPointer<QAction> action = new QAction(QStringLiteral("aaaaa"), menu);
    menu->addAction(action);
    QPointer<SkinnedButton> button = menu->buttons.first();

    menu->clear();
    QCOMPARE(menu->boundingRect(), QRectF(0, 0, measured(QStringLiteral("aaaaa")) + 30, 31));
    // clear() only schedules the deletion, so the button is still alive here. No event loop runs
    // in this test, so the pending deletions are carried out by hand on the next line.
    QVERIFY(button);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!button);
    // The menu, the parent of the action, is still alive, so it is clear() that disposed of the
    // action.
    QVERIFY(!action);

    // The new text is narrower than the old one, so a width kept as a running maximum would fail
    // here.
    menu->addAction(new QAction(QStringLiteral("aaa"), menu));
    QCOMPARE(menu->boundingRect(), QRectF(0, 0, measured(QStringLiteral("aaa")) + 30, 31));
}

void tst_CommunityMenu::slides()
{
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {"aaaaa", "aaaaaaa"});
    // A rest position away from the origin tells the start of the slide, y -62, from its end, y
    // 40.
    menu->setPos(600, 40);

    QSignalSpy opened(menu, &CommunityMenu::opened);
    // open() shows the menu and moves it to its start before it returns: two buttons of 31 make it
    // 62 high, hence y -62.
    menu->open();
    QVERIFY(menu->isVisible());
    // It comes down from entirely above its parent's origin.
    QCOMPARE(menu->y(), -62.0);
    QVERIFY(opened.wait(2000));
    QCOMPARE(menu->pos(), QPointF(600, 40));
    saveScreenshot(&scene, QStringLiteral("menu-open"));

    QSignalSpy closed(menu, &CommunityMenu::closed);
    menu->close();
    // It goes up from where it rests.
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->y(), 40.0);
    QVERIFY(closed.wait(2000));
    QVERIFY(!menu->isVisible());
    // After sliding out the hidden menu is put back at its rest position, ready for the next
    // opening.
    QCOMPARE(menu->pos(), QPointF(600, 40));
}

void tst_CommunityMenu::closesAfterPointerLeft()
{
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {"aaaaa"});
    QVERIFY(openMenu(menu));

    QSignalSpy closed(menu, &CommunityMenu::closed);
    QElapsedTimer timer;
    // Started before the pointer leaves, so the elapsed time covers the whole wait and the slide,
    // 1500 + 300 = 1800 ms; the limit of 1700 leaves 100 ms for early timers.
    timer.start();
    sendHover(menu, QEvent::GraphicsSceneHoverEnter);
    sendHover(menu, QEvent::GraphicsSceneHoverLeave);
    QTest::qWait(1000);
    QVERIFY(menu->isVisible());
    // The menu rests at y 0, so an unchanged y shows that the slide has not begun after 1000 of
    // the 1500 ms.
    QCOMPARE(menu->y(), 0.0);
    QVERIFY(closed.wait(2000));
    // 1.5 s of waiting, then the 300 ms slide (timers may fire a little early).
    QVERIFY2(timer.elapsed() >= 1700, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!menu->isVisible());
}

void tst_CommunityMenu::staysWhenPointerReturns()
{
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {"aaaaa"});
    QVERIFY(openMenu(menu));

    QSignalSpy closed(menu, &CommunityMenu::closed);
    sendHover(menu, QEvent::GraphicsSceneHoverEnter);
    sendHover(menu, QEvent::GraphicsSceneHoverLeave);
    // Less than the 1500 ms delay, so the pointer is back before the menu starts to close.
    QTest::qWait(700);
    sendHover(menu, QEvent::GraphicsSceneHoverEnter);
    // 700 + 1500 = 2200 ms after the pointer left, later than the 1800 ms at which an uncancelled
    // close would have finished.
    QTest::qWait(1500);
    QCOMPARE(closed.count(), 0);
    QVERIFY(menu->isVisible());
}

void tst_CommunityMenu::requestsDuringSlideIgnored()
{
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {"aaaaa"});
    QSignalSpy opened(menu, &CommunityMenu::opened);
    QSignalSpy closed(menu, &CommunityMenu::closed);

    // The first toggle() starts the opening slide; the three calls after it arrive during that
    // slide and are dropped, not queued for its end.
    menu->toggle();
    menu->toggle();
    menu->close();
    menu->closeLater();
    QVERIFY(opened.wait(2000));
    QTest::qWait(100);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(closed.count(), 0);
    QVERIFY(menu->isVisible());

    // With the slide over, requests count again, and toggle() closes the open menu.
    menu->toggle();
    QVERIFY(closed.wait(2000));
    QVERIFY(!menu->isVisible());
}

void tst_CommunityMenu::closeWhenClosed()
{
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {});
    QSignalSpy closed(menu, &CommunityMenu::closed);
    // Even a menu that is closed and has no buttons reports closed, after close() has returned, so
    // whoever waits for the signal is not left waiting.
    menu->close();
    QVERIFY(closed.wait(2000));
    QVERIFY(!menu->isVisible());
    QCOMPARE(menu->pos(), QPointF(0, 0));
}

void tst_CommunityMenu::openLater()
{
    QGraphicsScene scene;
    TestMenu* menu = menuWith(scene, {"aaaaa"});
    QSignalSpy opened(menu, &CommunityMenu::opened);
    QElapsedTimer timer;
    timer.start();
    menu->openLater();
    QVERIFY(!menu->isVisible());
    QVERIFY(opened.wait(2000));
    // Spans both the delay and the slide, because opened comes only once the menu has come to
    // rest.
    QVERIFY2(timer.elapsed() >= 500, qPrintable(QString::number(timer.elapsed())));
    // Already open: nothing more to do.
    menu->openLater();
    QTest::qWait(400);
    QCOMPARE(opened.count(), 1);
}

void tst_CommunityMenu::quenzoLook()
{
    // Has to come before anything measures text: Qt silently substitutes another font for a family
    // it does not know, and the widths below would differ.
    bvo::updater::bv_register_skin_fonts();
    QGraphicsScene scene;
    auto* logo = new QuenzoCommunityMenuDropDownButton;
    auto* menu = new QuenzoCommunityMenu;
    scene.addItem(logo);
    scene.addItem(menu);
    // The button only asks for a toggle. Its arrow follows the opened and closed signals, so it
    // changes when a slide has ended, not at the click.
    connect(logo, &QuenzoCommunityMenuDropDownButton::clicked, menu, &CommunityMenu::toggle);
    connect(menu, &CommunityMenu::opened, logo, &QuenzoCommunityMenuDropDownButton::showUp);
    connect(menu, &CommunityMenu::closed, logo, &QuenzoCommunityMenuDropDownButton::showDown);
    menu->addAction(new OpenLinkAction(QStringLiteral("Forum"), QUrl(QStringLiteral("https://quenzo.example/forum")), menu));
    menu->addAction(new OpenLinkAction(QStringLiteral("Support"), QUrl(QStringLiteral("https://quenzo.example/help")), menu));
    logo->setPos(746 - 28 - 8, 8);
    // Puts the right edge at 746 - 10 = 736. This must follow the addAction() calls, because the
    // width depends on the entries.
    menu->setPos(746 - 10 - menu->boundingRect().width(), 40);

    QCOMPARE(logo->boundingRect(), QRectF(0, 0, 28, 23));
    QVERIFY(logo->downButton()->isVisible());
    QVERIFY(!logo->upButton()->isVisible());
    const QFont zag(QStringLiteral("Zag Bold"), 12);
    // Taken from the wider of the two entries; a longer entry added above would have to be
    // measured here instead.
    const int width = QFontMetrics(zag).horizontalAdvance(QStringLiteral("Support")) + 20;
    QCOMPARE(menu->boundingRect(), QRectF(0, 0, width + 10, 62));

    QSignalSpy opened(menu, &CommunityMenu::opened);
    clickItem(logo->downButton());
    QVERIFY(opened.wait(2000));
    QVERIFY(!logo->downButton()->isVisible());
    QVERIFY(logo->upButton()->isVisible());
    saveScreenshot(&scene, QStringLiteral("quenzo-menu-open"));

    auto* button = qgraphicsitem_cast<QGraphicsItem*>(menu->childItems().first());
    // The cast is not checked at run time, so the first child of the menu must be a SkinnedButton.
    auto* first = static_cast<SkinnedButton*>(button);
    QCOMPARE(first->textColor(SkinnedButton::Normal), QColor(147, 237, 220));
    QCOMPARE(first->textColor(SkinnedButton::Hover), QColor(Qt::white));
    QCOMPARE(first->textFont().family(), QStringLiteral("Zag Bold"));

    QSignalSpy closed(menu, &CommunityMenu::closed);
    QTest::qWait(150);
    clickItem(logo->upButton());
    QVERIFY(closed.wait(2000));
    QVERIFY(logo->downButton()->isVisible());
}

QTEST_MAIN(tst_CommunityMenu)
#include "tst_CommunityMenu.moc"
