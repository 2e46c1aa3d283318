/*
 * Drives a group of three window buttons, close, minimise and zoom, with synthetic pointer events
 * and mouse clicks, then checks its layout, its highlight and what the clicks do to the window
 * that holds it. A small window class counts close events and can refuse them, which tells a real
 * close request from a window that was merely hidden. Tests that click or measure first wait until
 * the window is exposed.
 */
#include "OsXWindowFrameButtonsGroup.h"
#include "Screenshots.h"
#include "WindowFrameButton.h"

#include <QCloseEvent>
#include <QtTest>

using bvo::updater::OsXWindowFrameButtonsGroup;
using bvo::updater::WindowFrameButton;

namespace {

// A window that refuses to close when asked to, as "ui.do_not_close" does.
class GuardedWindow : public QWidget
{
public:
    bool refuse = false;
    // Counts refused requests as well as accepted ones, so one click on the close button must add
    // exactly one here in both cases.
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        // QWidget::close() hides the window only if the event is still accepted afterwards; an
        // ignored event leaves it visible.
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

void send(QWidget* widget, QEvent::Type type)
{
    // sendEvent() delivers at once and takes no ownership, so the event can live on the stack and
    // callers can check the result on the next line.
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class tst_OsXWindowFrameButtonsGroup : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void highlightFollowsPointer();
    void closeGoesThroughCloseEvent_data();
    void closeGoesThroughCloseEvent();
    void minimiseAndZoom();
};

void tst_OsXWindowFrameButtonsGroup::layout()
{
    GuardedWindow window;
    auto* group = new OsXWindowFrameButtonsGroup(&window);
    group->move(10, 10);
    window.resize(200, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    group->adjustSize();

    const QList<WindowFrameButton*> buttons{group->closeButton(), group->minimizeButton(), group->maximizeButton()};
    QCOMPARE(buttons[0]->kind(), WindowFrameButton::Close);
    QCOMPARE(buttons[1]->kind(), WindowFrameButton::Minimize);
    QCOMPARE(buttons[2]->kind(), WindowFrameButton::Zoom);
    int x = 0;
    int height = 0;
    for (WindowFrameButton* button : buttons) {
        QCOMPARE(button->parentWidget(), group);
        QCOMPARE(button->geometry().topLeft(), QPoint(x, 0));
        // Buttons sit 5 pixels apart, so x ends one gap too far and the size check takes 5 off.
        // With three buttons 12 wide they start at 0, 17 and 34, x ends at 51 and the group is 46
        // wide.
        x += button->width() + 5;
        height = qMax(height, button->height());
    }
    QCOMPARE(group->sizeHint(), QSize(x - 5, height));
    QCOMPARE(group->size(), group->sizeHint());
    send(group, QEvent::Enter);
    saveScreenshot(&window, QStringLiteral("window-frame-buttons-highlighted"));
}

void tst_OsXWindowFrameButtonsGroup::highlightFollowsPointer()
{
    OsXWindowFrameButtonsGroup group;
    // The zoom button is disabled on purpose: the loops below require it to light up and go dark
    // together with the two enabled ones.
    group.enableMaximizeButton(false);
    QVERIFY(!group.maximizeButton()->isEnabled());
    QVERIFY(group.closeButton()->isEnabled());

    const QList<WindowFrameButton*> buttons{group.closeButton(), group.minimizeButton(), group.maximizeButton()};
    for (WindowFrameButton* button : buttons)
        QVERIFY(!button->isHighlighted());
    send(&group, QEvent::Enter);
    for (WindowFrameButton* button : buttons)
        QVERIFY(button->isHighlighted());
    send(&group, QEvent::Leave);
    for (WindowFrameButton* button : buttons)
        QVERIFY(!button->isHighlighted());
}

void tst_OsXWindowFrameButtonsGroup::closeGoesThroughCloseEvent_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("stillVisible");
    QTest::newRow("window accepts") << false << false;
    QTest::newRow("window refuses") << true << true;
}

void tst_OsXWindowFrameButtonsGroup::closeGoesThroughCloseEvent()
{
    QFETCH(bool, refuse);
    QFETCH(bool, stillVisible);
    GuardedWindow window;
    window.refuse = refuse;
    auto* group = new OsXWindowFrameButtonsGroup(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(group->closeButton(), Qt::LeftButton);
    QCOMPARE(window.closeRequests, 1);
    QCOMPARE(window.isVisible(), stillVisible);
}

void tst_OsXWindowFrameButtonsGroup::minimiseAndZoom()
{
    GuardedWindow window;
    auto* group = new OsXWindowFrameButtonsGroup(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A disabled zoom button does nothing when clicked.
    group->enableMaximizeButton(false);
    QTest::mouseClick(group->maximizeButton(), Qt::LeftButton);
    QVERIFY(!window.isMaximized());

    group->enableMaximizeButton(true);
    QTest::mouseClick(group->maximizeButton(), Qt::LeftButton);
    QVERIFY(window.isMaximized());
    // The same button toggles: the second click has to bring the window back from its maximised
    // state.
    QTest::mouseClick(group->maximizeButton(), Qt::LeftButton);
    QVERIFY(!window.isMaximized());

    QTest::mouseClick(group->minimizeButton(), Qt::LeftButton);
    QVERIFY(window.isMinimized());
    // None of the clicks above may pass through closeEvent.
    QCOMPARE(window.closeRequests, 0);
}

QTEST_MAIN(tst_OsXWindowFrameButtonsGroup)
#include "tst_OsXWindowFrameButtonsGroup.moc"
