/*
 * Checks the error box of the game window: colours, layout of text and buttons, which links may be
 * opened, and how long text scrolls and repaints. Most tests put a box from gameBox() into a
 * scene, give it an UpdaterError and read its label and buttons back. The last two show a real
 * window through boxAboveTheButtons() and asGameWindow(), since they compare pixels on the screen
 * and count paint events. OpenedUrls and LogCapture record what the box opens and logs, and so are
 * created before the step they watch.
 */
#include "CommonUpdaterErrorDialogBox.h"
#include "Label.h"
#include "LogCapture.h"
#include "OpenedUrls.h"
#include "Resource.h"
#include "SceneEvents.h"
#include "Screenshots.h"
#include "SkinnedButton.h"

#include <vornik/EscapedText.h>

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <qtestspontaneevent.h>

using bvo::updater::CommonUpdaterErrorDialogBox;
using bvo::updater::SkinnedButton;
using bvo::updater::UpdaterError;

namespace {

// childItems() returns direct children as plain graphics items; the cast picks out the buttons and
// passes over the rest, such as the proxy of the text.
QList<SkinnedButton*> buttonsOf(CommonUpdaterErrorDialogBox* box)
{
    QList<SkinnedButton*> buttons;
    for (QGraphicsItem* child : box->childItems()) {
        if (auto* button = dynamic_cast<SkinnedButton*>(child))
            buttons.append(button);
    }
    return buttons;
}

// The box as the game window sets it up.
CommonUpdaterErrorDialogBox* gameBox(QGraphicsScene& scene)
{
    // The scene owns the box once it is added, so tests neither delete it nor use it after their
    // scene is gone.
    auto* box = new CommonUpdaterErrorDialogBox;
    box->setRect(0, 0, 500, 100);
    box->setColor(Qt::black);
    box->setOpacity(0.95);
    box->setRadius(10);
    scene.addItem(box);
    return box;
}

// A box in the game window's place above its buttons, showing `error`.
CommonUpdaterErrorDialogBox* boxAboveTheButtons(QGraphicsScene& scene, const UpdaterError& error)
{
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setPos(123, 339);
    // The upper limit is 339 + 100 - 30 = 409. With its least height of 100 the box ends at y 439,
    // and 409 is the distance from there up to y 30.
    box->setHeightRange(100, 339 + 100 - 30);
    box->setError(error);
    return box;
}

// The view as the game window is: the scene fills it, without a frame or
// scroll bars.
void asGameWindow(QGraphicsView& view)
{
    view.setFrameShape(QFrame::NoFrame);
    // The size equals the scene rectangle of 746 by 569 used by the window tests, so without a
    // frame one scene unit is one pixel and the view itself has nothing to scroll.
    view.setFixedSize(746, 569);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace

class tst_CommonUpdaterErrorDialogBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void levelColours_data();
    void levelColours();
    void oneDetailsButton();
    void layout();
    void hiddenButtonLeavesNoGap();
    void resizedAtNextPaint();
    void detailsOpensDiagnosticTool();
    void textShown_data();
    void textShown();
    void linksInText_data();
    void linksInText();
    void screenshot();
    void textFollowsItsScrollBar_data();
    void textFollowsItsScrollBar();
    void stillWhenNothingChanges_data();
    void stillWhenNothingChanges();
};

void tst_CommonUpdaterErrorDialogBox::initTestCase()
{
    // Qt Test runs this once before the first test, so the skin's fonts are registered before any
    // text is measured or painted.
    bvo::updater::bv_register_skin_fonts();
}

// Only the critical level has a colour of its own; the others, and an empty error, share the
// second one.
void tst_CommonUpdaterErrorDialogBox::levelColours_data()
{
    QTest::addColumn<UpdaterError>("error");
    QTest::addColumn<QString>("colour");

    QTest::newRow("critical") << UpdaterError("Disk full", UpdaterError::Critical) << "#ff9900";
    QTest::newRow("warning") << UpdaterError("Slow", UpdaterError::Warning) << "#c41f1f";
    QTest::newRow("error") << UpdaterError("Failed", UpdaterError::Error) << "#c41f1f";
    QTest::newRow("information") << UpdaterError("Note", UpdaterError::Information) << "#c41f1f";
    QTest::newRow("empty error") << UpdaterError() << "#c41f1f";
}

void tst_CommonUpdaterErrorDialogBox::levelColours()
{
    QFETCH(UpdaterError, error);
    QFETCH(QString, colour);

    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(error);
    // QColor::name() gives lower case #rrggbb, so the expected colours have to be written that way
    // too.
    QCOMPARE(box->label()->color().name(), colour);
    QCOMPARE(box->error().text(), error.text());
    // The call names QLabel to reach the text the widget really holds, with the style around it.
    // The label's own text() returns the message without that style.
    QVERIFY(box->label()->QLabel::text().contains(QStringLiteral("color : ") + colour));
}

// The button is made by the first setError(), even for an empty error, and kept from then on.
// Comparing pointers shows that a second error reuses it instead of adding another.
void tst_CommonUpdaterErrorDialogBox::oneDetailsButton()
{
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    QVERIFY(!box->detailsButton());
    QVERIFY(buttonsOf(box).isEmpty());
    box->setError(UpdaterError());
    SkinnedButton* details = box->detailsButton();
    QVERIFY(details);
    box->setError(UpdaterError("Failed", UpdaterError::Error));
    QCOMPARE(box->detailsButton(), details);
    QCOMPARE(buttonsOf(box), QList<SkinnedButton*>{details});
    QCOMPARE(details->text(), QStringLiteral("Details"));
}

// In the box of 500 by 100 the text gets the height less 30 for the button row, so 500 by 70. The
// button is 30 high and ends 5 above the bottom edge, which puts it at y 100 - 5 - 30 = 65.
void tst_CommonUpdaterErrorDialogBox::layout()
{
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(UpdaterError("Failed", UpdaterError::Error));
    QCOMPARE(box->label()->size(), QSize(500, 70));
    QCOMPARE(box->label()->margin(), 5);
    SkinnedButton* details = box->detailsButton();
    // The 10 x 30 frame stretched to the text; bottom 5 above the box's.
    QCOMPARE(details->boundingRect().height(), 30.0);
    QCOMPARE(details->pos(), QPointF(5, 65));
    QCOMPARE(details->textColor(SkinnedButton::Normal), QColor(Qt::lightGray));
    QCOMPARE(details->textColor(SkinnedButton::Hover), QColor(Qt::white));
    const QImage frame = details->pixmap(SkinnedButton::Normal).toImage();
    // Row 15 is half way down the frame of 30. Its first pixel has the line's colour and its
    // middle pixel is transparent, so the frame is an outline and the box shows through.
    QCOMPARE(frame.pixelColor(0, 15), QColor(Qt::lightGray));
    QCOMPARE(frame.pixelColor(frame.width() / 2, 15).alpha(), 0);
    QVERIFY(box->label()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(box->label()->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    QVERIFY(box->label()->wordWrap());
}

// Buttons stand in a row, 5 from the left edge and 5 apart. If Details were 60 wide and Retry 50,
// Retry would start at 5 + 60 + 5 = 70 and Quit at 70 + 50 + 5 = 125; with Retry hidden Quit moves
// to 70.
void tst_CommonUpdaterErrorDialogBox::hiddenButtonLeavesNoGap()
{
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(UpdaterError("Failed", UpdaterError::Error));
    SkinnedButton* retry = box->addButton(QStringLiteral("Retry"));
    SkinnedButton* quit = box->addButton(QStringLiteral("Quit"));
    // Widths are cut to whole numbers as the expected positions are, since a button's text can
    // give it a fractional width.
    const int afterDetails = 5 + int(box->detailsButton()->boundingRect().width()) + 5;
    QCOMPARE(retry->pos().x(), qreal(afterDetails));
    QCOMPARE(quit->pos().x(), qreal(afterDetails + int(retry->boundingRect().width()) + 5));

    retry->setVisible(false);
    box->updateLayout();
    QCOMPARE(quit->pos().x(), qreal(afterDetails));
}

void tst_CommonUpdaterErrorDialogBox::resizedAtNextPaint()
{
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(UpdaterError("Failed", UpdaterError::Error));
    box->setRect(0, 0, 400, 200);
    // Still the old place: setRect() alone does not lay out the children.
    QCOMPARE(box->detailsButton()->pos(), QPointF(5, 65));
    paintItem(box);
    // The paint did the layout, with the same rules as before: 200 - 30 = 170 for the text and 200
    // - 5 - 30 = 165 for the button.
    QCOMPARE(box->label()->size(), QSize(400, 170));
    QCOMPARE(box->detailsButton()->pos(), QPointF(5, 165));
}

// The address is captured by OpenedUrls, so the click starts no program on the machine that runs
// the test.
void tst_CommonUpdaterErrorDialogBox::detailsOpensDiagnosticTool()
{
    OpenedUrls opened;
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(UpdaterError("Failed", UpdaterError::Error));
    clickItem(box->detailsButton());
    QCOMPARE(opened.urls(), QList<QUrl>{QUrl(QStringLiteral("bvo://diagnostictool-open"))});
}

// An error given with HTML shows that HTML as it is. One given as plain text is escaped first, so
// markup in it appears as characters and can not become a link, while a line break turns into
// <br/> so that it survives in rich text.
void tst_CommonUpdaterErrorDialogBox::textShown_data()
{
    QTest::addColumn<UpdaterError>("error");
    QTest::addColumn<QString>("shown");

    QTest::newRow("our HTML") << UpdaterError("Java crashed", "Java crashed. <a href=\"bvo://x\">Retry</a>", 3,
                                              UpdaterError::Error)
                              << "Java crashed. <a href=\"bvo://x\">Retry</a>";
    QTest::newRow("plain text is escaped")
        << UpdaterError("Server said <a href=\"file:///etc\">click</a> & left", UpdaterError::Error)
        << "Server said &lt;a href=&quot;file:///etc&quot;&gt;click&lt;/a&gt; &amp; left";
    QTest::newRow("line breaks kept") << UpdaterError("first\nsecond", UpdaterError::Error) << "first<br/>second";
    QTest::newRow("empty") << UpdaterError() << "";
}

void tst_CommonUpdaterErrorDialogBox::textShown()
{
    QFETCH(UpdaterError, error);
    QFETCH(QString, shown);

    LogCapture log;
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(error);
    QCOMPARE(box->label()->text(), shown);
    // Logged as one record: its line ends escaped.
    QCOMPARE(log.count(bvo::EscapedText::of(error.html()), 0), 1);
}

// The scheme decides: the bvo and https links are passed on, file and javascript links are dropped
// without being opened.
void tst_CommonUpdaterErrorDialogBox::linksInText_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    QTest::newRow("host setting link") << "bvo://set-setting?k=launcher.java.force_embedded_version&v=1" << true;
    QTest::newRow("web page") << "https://quenzo.example/help" << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
}

void tst_CommonUpdaterErrorDialogBox::linksInText()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    OpenedUrls urls;
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(UpdaterError("x", QStringLiteral("<a href=\"%1\">here</a>").arg(link), 0, UpdaterError::Error));
    // With openExternalLinks on, QLabel would open a link itself and not emit linkActivated, and
    // the box would have no say in it.
    QVERIFY(!box->label()->openExternalLinks());
    // The signal is emitted directly, as a click on the link would do, so the test needs no
    // position of the link within the text.
    emit box->label()->linkActivated(link);
    QCOMPARE(urls.urls().size(), opened ? 1 : 0);
}

// Saves the box in two states, with an added button and with a critical error. The test itself
// checks only that each picture was saved.
void tst_CommonUpdaterErrorDialogBox::screenshot()
{
    QGraphicsScene scene;
    CommonUpdaterErrorDialogBox* box = gameBox(scene);
    box->setError(UpdaterError("Update failed", "The update failed: <b>disk full</b>.", 1, UpdaterError::Error));
    box->addButton(QStringLiteral("Retry"));
    QVERIFY(!saveScreenshot(&scene, QStringLiteral("error-box")).isEmpty());
    box->setError(UpdaterError("Could not reach the update server", UpdaterError::Critical));
    QVERIFY(!saveScreenshot(&scene, QStringLiteral("error-box-critical")).isEmpty());
}

namespace {

// A long error: links that lead out of the game, each under a deep folder.
UpdaterError longError()
{
    // A folder path of 1,450 characters.
    const QString folder = QStringLiteral("/games/") + QStringLiteral("a-folder-deep-inside-the-game/").repeated(48);
    QStringList links;
    for (int i = 1; i <= 8; ++i)
        links << folder + QStringLiteral("link%1 leads out of the game directory").arg(i);
    const QString text = QStringLiteral("Can not update through these links: ") + links.join(QStringLiteral("; "));
    // Said twice, as the window says a failure: in words, then the engine's line.
    return UpdaterError(text, text.toHtmlEscaped() + QStringLiteral("<p>") + text.toHtmlEscaped(), 146,
                        UpdaterError::Error);
}

// Where the window shows the box's text (its scroll bar left out).
QRect textRect(QGraphicsView& view, CommonUpdaterErrorDialogBox* box)
{
    // The viewport is the part of the scroll area that shows the text, so its size already
    // excludes the scroll bar.
    const QRectF text(QPointF(0, 0), QSizeF(box->textArea()->viewport()->size()));
    const QGraphicsProxyWidget* proxy = box->textArea()->graphicsProxyWidget();
    // The mapping gives a polygon of corner points, and the bounding rectangle of whole-number
    // points counts the last one as well: corners at 0 and 500 give a width of 501. Taking one off
    // each side restores the true size.
    const QRect inView = view.mapFromScene(proxy->mapToScene(text)).boundingRect().adjusted(0, 0, -1, -1);
    // A grab of the window counts from the window's corner, so the position is carried over from
    // the viewport to the view.
    return QRect(view.viewport()->mapTo(&view, inView.topLeft()), inView.size());
}

// What the screen shows there: the window's pixels as the window system
// holds them, not a fresh render of the scene.
QImage textPicture(QGraphicsView& view, const QRect& shown)
{
    // Paints still waiting in the event queue are carried out first, or the grab would show the
    // window before them.
    QCoreApplication::processEvents();
    return view.windowHandle()->screen()->grabWindow(view.winId(), shown.x(), shown.y(), shown.width(),
                                                      shown.height()).toImage();
}

} // namespace

// The rows vary the pace because it decides how many wheel steps fall between two paints. With an
// interval of 0 the loop sends all notches without returning to the event loop, while 200 ms
// leaves time to paint after each.
void tst_CommonUpdaterErrorDialogBox::textFollowsItsScrollBar_data()
{
    QTest::addColumn<int>("notches");  // down, then one up and one down
    QTest::addColumn<int>("interval"); // milliseconds between two notches

    QTest::newRow("3 notches, slowly") << 3 << 200;
    QTest::newRow("3 then 200 notches, 20 ms apart") << 203 << 20;
    QTest::newRow("200 notches at once") << 200 << 0;
}

// Wheel notches sent to the window as a mouse sends them, at whatever pace:
// the text shown is the text at the scroll bar's place, the same picture as
// when the handle is dragged there.
void tst_CommonUpdaterErrorDialogBox::textFollowsItsScrollBar()
{
    QFETCH(int, notches);
    QFETCH(int, interval);

    QGraphicsScene scene(0, 0, 746, 569);
    QGraphicsView view(&scene);
    asGameWindow(view);
    CommonUpdaterErrorDialogBox* box = boxAboveTheButtons(scene, longError());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = box->textArea()->verticalScrollBar();
    // Guards the rest of the test: without something to scroll, the pictures would be equal for
    // the wrong reason.
    QVERIFY2(bar->isVisible() && bar->maximum() > 0, "the error is taller than the box");
    // Taken once, after the window is exposed and laid out; all pictures are cut from this same
    // rectangle so that they can be compared.
    const QRect shown = textRect(view, box);
    const QImage top = textPicture(view, shown);

    // The point (200, 40) is in the box's own coordinates, over the text and clear of the button
    // row, and is mapped through the scene to the window.
    const QPointF inText = view.mapFromScene(box->mapToScene(QPointF(200, 40)));
    const auto wheel = [&](int steps) {
        // Spontaneous, as the window system delivers it: to the window,
        // which finds the widget under the pointer.
        QWheelEvent event(inText, view.mapToGlobal(inText.toPoint()), QPoint(), QPoint(0, steps), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::sendEvent(view.windowHandle(), &event);
    };
    // The pointer comes over the text first, as a player's does.
    QMouseEvent move(QEvent::MouseMove, inText, view.mapToGlobal(inText.toPoint()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&move);
    QCoreApplication::sendEvent(view.windowHandle(), &move);
    for (int i = 0; i < notches; ++i) {
        // One notch is 120 in Qt's wheel units, and a negative value scrolls down.
        wheel(-120);
        if (interval > 0)
            QTest::qWait(interval);
    }
    // A step up and one down again, so that the last moves go both ways even when the notches
    // before have reached the end of the text.
    wheel(120);
    wheel(-120);
    // Gives the paints ordered by the last notches time to reach the screen before the place and
    // the picture are taken.
    QTest::qWait(200);
    const int reached = bar->value();
    QVERIFY2(reached > 0, "the wheel moves the scroll bar");
    const QImage wheeled = textPicture(view, shown);
    saveScreenshot(&view, QStringLiteral("scrolled-%1-notches-%2-ms").arg(notches).arg(interval));
    // Without this check a text that never moved could still match the second picture and pass.
    QVERIFY2(wheeled != top, "the text moved from the top");

    // The same place reached by dragging the handle from the top.
    bar->setValue(0);
    QTest::qWait(50);
    // Back at the top the picture has to equal the first one, so scrolling there and back leaves
    // no traces.
    QCOMPARE(textPicture(view, shown), top);
    // The handle is held, moved and let go, which takes the path of a drag instead of that of the
    // wheel. The value is checked afterwards, so both pictures belong to the same place.
    bar->setSliderDown(true);
    bar->setSliderPosition(reached);
    bar->setSliderDown(false);
    QTest::qWait(50);
    QCOMPARE(bar->value(), reached);
    QVERIFY2(textPicture(view, shown) == wheeled, "the wheeled text differs from the text dragged to its place");
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        // Passing the event to the base class returns false, so it goes on to the widget and is
        // painted as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};

} // namespace

// The second row matters because a scroll bar and wrapped text give the layout more to adjust at
// each paint than one short line does.
void tst_CommonUpdaterErrorDialogBox::stillWhenNothingChanges_data()
{
    QTest::addColumn<UpdaterError>("error");
    QTest::addColumn<bool>("scrolls");

    QTest::newRow("short error") << UpdaterError("Failed", UpdaterError::Error) << false;
    QTest::newRow("long error that scrolls") << longError() << true;
}

// A shown box whose text, size and place stay as they are asks for no
// further paint: laying out its text at each paint must not order the next.
void tst_CommonUpdaterErrorDialogBox::stillWhenNothingChanges()
{
    QFETCH(UpdaterError, error);
    QFETCH(bool, scrolls);

    QGraphicsScene scene(0, 0, 746, 569);
    QGraphicsView view(&scene);
    asGameWindow(view);
    CommonUpdaterErrorDialogBox* box = boxAboveTheButtons(scene, error);
    // A graphics view paints on its viewport, so the paint events arrive there and not at the
    // view.
    PaintCounter paints(view.viewport());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(paints.count() > 0);
    // Makes sure each row tests the case it is named after, with or without something to scroll.
    QCOMPARE(box->textArea()->verticalScrollBar()->maximum() > 0, scrolls);
    const QRect shown = textRect(view, box);
    QVERIFY2(QRect(QPoint(0, 0), view.size()).contains(shown), "the text is inside the window");

    // Whatever the first paints still set in motion has ended by now.
    QTest::qWait(200);
    const int before = paints.count();
    QTest::qWait(500);
    // Up to two paints are allowed for causes outside the box. A box that ordered a new paint from
    // each paint would go far beyond that: at 60 paints a second, about 30 in the 500 ms.
    QVERIFY2(paints.count() - before <= 2,
             qPrintable(QStringLiteral("%1 paints of the window in 500 ms with nothing changing")
                            .arg(paints.count() - before)));
}

QTEST_MAIN(tst_CommonUpdaterErrorDialogBox)
#include "tst_CommonUpdaterErrorDialogBox.moc"
