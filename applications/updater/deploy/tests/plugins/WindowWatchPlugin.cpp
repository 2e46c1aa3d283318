// A plug-in that the deployed updater's test adds to the updater's plug-in
// folder, after the main window. For each state of the engine it logs
// "watch state <n>", saves what the main window ("MAIN_WINDOW") shows then
// as "<screenshots>/<k>-<state>.png" (k counting the states from 1) and logs
// "watch screenshot <path>", then, a quarter of a second later, clicks,
// through the window's view as a player would, the one visible top-level
// scene item of the class that the descriptor's data names for that state,
// and logs "watch clicked <class>":
//   depends = ["quenzointerface"]
//   data.screenshots = "/path/to/artefacts"
//   data.click = { "4" = "bvo::updater::FancySkinnedButton" }
// When no such item or several are visible it logs "watch cannot click
// <class>: <count> visible" instead. After each state it logs the text of
// every visible label of the window as "watch text <text>" (the error box's
// among them), and where each is laid out, in scene pixels:
//   watch label text <w>x<h> label <rect> shown <rect> scroll <0|1> <max>
//   box <rect> window <w>x<h> | <plain text>
// "text" is what the label's text needs (its widest line, its height at
// the label's width, margins included), "label" the label's rectangle,
// "shown" the part of it that its scroll area (when it has one) lets be
// seen, "scroll" whether that area's vertical scroll bar shows and how far
// it scrolls, "box" the scene item that holds the label; a rectangle is
// "<x>,<y>,<w>x<h>".
// At each error event (after the main window has shown it) it logs
// "watch error <k>", saves the window as "<screenshots>/error-<k>.png" (k
// counting the errors from 1), logs "watch screenshot <path>" and the
// layout of every visible label as above; a tenth of a second later, once
// the event loop has turned, it saves "error-<k>-shown.png" and logs the
// layouts again.
// With data.wheel = { notches = N, interval = MS }, at the first error it
// turns the mouse wheel over the error box's text as a player does: N
// notches down, MS milliseconds apart, then one up and one down, each sent
// to the window as the window system sends it; then it drags the scroll
// bar's handle from the top to the same place, and logs
//   watch wheel value <v> of <max>: <n> pixels differ from the dragged text, <m> from the top
// comparing the text area's pictures (its scroll bar left out), saved as
// "<screenshots>/wheel-top.png", "wheel-wheeled.png" and "wheel-dragged.png".
// With data.details = true, at the first error (once it shows) it clicks
// the error box's one button, Details, as a player would, logs "watch clicked
// Details", and a second later saves "<screenshots>/details.png", logs
// "watch screenshot <path>" and the layout of every visible label.
// With data.screenshots it also saves the window at the engine's progress
// reports, once the progress display shows: the first report as
// "progress-first.png", the first from 40 % to 60 % as "progress-middle.png"
// and the last at 100 % as "progress-end.png", each logged as "watch
// progress shot <path> <percentage text>"; every report logs "watch
// progress <percentage text> | <status text>".
#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/UpdaterPlugin.h>
#include <bvo/updater/UpdaterPluginEvent.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <vornik/Logger.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QMetaEnum>
#include <QLabel>
#include <QMap>
#include <QtMath>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <qtestspontaneevent.h>

using bvo::updater::IUpdateEngine;

class WindowWatchPlugin : public bvo::updater::UpdaterPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public:
    bool init() override
    {
        const QVariantMap data = extraData().toMap();
        m_screenshots = data.value(QStringLiteral("screenshots")).toString();
        m_clicks = data.value(QStringLiteral("click")).toMap();
        m_shortcuts = data.value(QStringLiteral("shortcut")).toMap();
        m_wheel = data.value(QStringLiteral("wheel")).toMap();
        m_details = data.value(QStringLiteral("details")).toBool();
        QObject* engine = api->getObject<IUpdateEngine>();
        // By signature, after the window: it has taken each state first.
        return engine
               && connect(engine, SIGNAL(stateChanged(bvo::updater::IUpdateEngine::UpdateState)), this,
                          SLOT(onStateChanged(bvo::updater::IUpdateEngine::UpdateState)))
               && connect(engine, SIGNAL(progress(bvo::osmero::Progress)), this, SLOT(onProgress()));
    }

private slots:
    void onStateChanged(bvo::updater::IUpdateEngine::UpdateState state)
    {
        record(QStringLiteral("state %1").arg(int(state)));
        ++m_states;
        QGraphicsView* view = window();
        if (!view) {
            record(QStringLiteral("no main window"));
            return;
        }
        if (!m_screenshots.isEmpty())
            save(view, state);
        for (const QString& text : labelTexts(view))
            record(QStringLiteral("text %1").arg(text));
        for (const QString& layout : labelLayouts(view))
            record(QStringLiteral("label %1").arg(layout));
        // Once the engine's signal has been told to every plug-in, and a
        // player's moment after the state came: a button takes no click
        // within 100 ms of its last one.
        const QString target = m_clicks.value(QString::number(int(state))).toString();
        if (!target.isEmpty())
            QTimer::singleShot(250, this, [this, target] { click(target); });
        const QString keys = m_shortcuts.value(QString::number(int(state))).toString();
        if (!keys.isEmpty())
            QTimer::singleShot(0, this, [this, keys] { trigger(keys); });
    }

public:
    // After the window: it has shown the error first.
    void updaterEvent(bvo::updater::UpdaterPluginEventPtr event) override
    {
        if (event->type() != bvo::updater::UpdaterPluginEvent::Error)
            return;
        ++m_errors;
        record(QStringLiteral("error %1").arg(m_errors));
        QGraphicsView* view = window();
        if (!view)
            return;
        if (!m_screenshots.isEmpty()) {
            const QString path = QStringLiteral("%1/error-%2.png").arg(m_screenshots).arg(m_errors);
            if (QDir().mkpath(m_screenshots) && view->grab().save(path))
                record(QStringLiteral("screenshot %1").arg(path));
            else
                record(QStringLiteral("cannot save %1").arg(path));
        }
        for (const QString& layout : labelLayouts(view))
            record(QStringLiteral("label %1").arg(layout));
        // Again as the screen shows it, once the event loop has laid out
        // what the error changed (a scroll bar a long text needs).
        QTimer::singleShot(100, this, [this, k = m_errors] {
            QGraphicsView* shown = window();
            if (!shown)
                return;
            const QString path = QStringLiteral("%1/error-%2-shown.png").arg(m_screenshots).arg(k);
            if (!m_screenshots.isEmpty() && shown->grab().save(path))
                record(QStringLiteral("screenshot %1").arg(path));
            for (const QString& layout : labelLayouts(shown))
                record(QStringLiteral("label %1").arg(layout));
        });
        if (m_errors == 1 && !m_wheel.isEmpty())
            QTimer::singleShot(300, this, [this] { turnWheel(); });
        if (m_errors == 1 && m_details)
            QTimer::singleShot(300, this, [this] { clickDetails(); });
    }

private slots:
    // After the window: it has drawn the report first.
    void onProgress()
    {
        QGraphicsView* view = window();
        if (!view)
            return;
        QString percentage;
        for (QGraphicsItem* item : view->scene()->items()) {
            const auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item);
            if (text && text->isVisible() && QRegularExpression(QStringLiteral("^\\d+%$")).match(text->text()).hasMatch())
                percentage = text->text();
        }
        record(QStringLiteral("progress %1 | %2").arg(percentage, labelTexts(view).join(QStringLiteral(" | "))));
        if (m_screenshots.isEmpty() || percentage.isEmpty())
            return;
        const int percent = percentage.chopped(1).toInt();
        QString name;
        if (!m_firstShot)
            name = QStringLiteral("progress-first");
        else if (!m_middleShot && percent >= 40 && percent <= 60)
            name = QStringLiteral("progress-middle");
        else if (percent == 100)
            name = QStringLiteral("progress-end");
        if (name.isEmpty())
            return;
        m_firstShot = true;
        m_middleShot = m_middleShot || name == QLatin1String("progress-middle");
        const QString path = QStringLiteral("%1/%2.png").arg(m_screenshots, name);
        if (QDir().mkpath(m_screenshots) && view->grab().save(path))
            record(QStringLiteral("progress shot %1 %2").arg(path, percentage));
    }

private:
    // The label a scene item shows: the proxied widget or one inside it.
    static const QLabel* labelOf(const QGraphicsItem* item)
    {
        const auto* proxy = dynamic_cast<const QGraphicsProxyWidget*>(item);
        if (!proxy || !proxy->widget() || !proxy->isVisible())
            return nullptr;
        if (const auto* label = qobject_cast<const QLabel*>(proxy->widget()))
            return label;
        return proxy->widget()->findChild<const QLabel*>();
    }

    // The texts of the window's visible labels, top to bottom.
    static QStringList labelTexts(QGraphicsView* view)
    {
        QMap<qreal, QString> texts;
        for (QGraphicsItem* item : view->scene()->items()) {
            const QLabel* label = labelOf(item);
            if (label && !label->text().isEmpty())
                texts.insert(item->scenePos().y(), label->text());
        }
        return texts.values();
    }

    static QString rectText(const QRectF& rect)
    {
        const QRect r = rect.toAlignedRect();
        return QStringLiteral("%1,%2,%3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // Where each visible label of the window is laid out, top to bottom.
    static QStringList labelLayouts(QGraphicsView* view)
    {
        QMap<qreal, QString> layouts;
        for (QGraphicsItem* item : view->scene()->items()) {
            const QLabel* label = labelOf(item);
            if (!label || label->text().isEmpty())
                continue;
            const auto* proxy = static_cast<QGraphicsProxyWidget*>(item);
            // The label's text laid out as the label lays it out.
            const int margins = 2 * label->margin();
            QTextDocument text;
            text.setDocumentMargin(0);
            text.setDefaultFont(label->font());
            text.setHtml(label->text());
            if (label->wordWrap())
                text.setTextWidth(label->contentsRect().width() - margins);
            const int needsWidth = qCeil(text.idealWidth()) + margins + label->width() - label->contentsRect().width();
            const int needsHeight = label->heightForWidth(label->width());

            QWidget* top = proxy->widget();
            const QRect labelInTop(label->mapTo(top, QPoint(0, 0)), label->size());
            QRect shown = labelInTop;
            QString scroll = QStringLiteral("0 0");
            if (const auto* area = qobject_cast<const QScrollArea*>(top)) {
                const QRect viewport(area->viewport()->mapTo(top, QPoint(0, 0)), area->viewport()->size());
                shown = labelInTop.intersected(viewport);
                const QScrollBar* bar = area->verticalScrollBar();
                scroll = QStringLiteral("%1 %2").arg(bar->isVisible() ? 1 : 0).arg(bar->maximum());
            }
            const QGraphicsItem* box = proxy->parentItem() ? proxy->parentItem() : proxy;
            const QRectF window = view->sceneRect();
            layouts.insert(proxy->scenePos().y(),
                           QStringLiteral("text %1x%2 label %3 shown %4 scroll %5 box %6 window %7x%8 | %9")
                               .arg(needsWidth)
                               .arg(needsHeight)
                               .arg(rectText(proxy->mapToScene(QRectF(labelInTop)).boundingRect()))
                               .arg(rectText(proxy->mapToScene(QRectF(shown)).boundingRect()))
                               .arg(scroll)
                               .arg(rectText(box->sceneBoundingRect()))
                               .arg(window.width())
                               .arg(window.height())
                               .arg(text.toPlainText().simplified()));
        }
        return layouts.values();
    }

    QGraphicsView* window() const
    {
        return qobject_cast<QGraphicsView*>(api->getSetting(QStringLiteral("MAIN_WINDOW")).value<QWidget*>());
    }

    void save(QGraphicsView* view, IUpdateEngine::UpdateState state)
    {
        const QMetaEnum states = QMetaEnum::fromType<IUpdateEngine::UpdateState>();
        const QString path = QStringLiteral("%1/%2-%3.png")
                                 .arg(m_screenshots)
                                 .arg(m_states)
                                 .arg(QString::fromLatin1(states.valueToKeys(int(state))).replace('|', '+'));
        if (QDir().mkpath(m_screenshots) && view->grab().save(path))
            record(QStringLiteral("screenshot %1").arg(path));
        else
            record(QStringLiteral("cannot save %1").arg(path));
    }

    void click(const QString& className)
    {
        QGraphicsView* view = window();
        QList<QGraphicsItem*> found;
        for (QGraphicsItem* item : view ? view->scene()->items() : QList<QGraphicsItem*>()) {
            const QObject* object = dynamic_cast<QObject*>(item);
            if (!item->parentItem() && item->isVisible() && object
                && className == QLatin1String(object->metaObject()->className()))
                found << item;
        }
        if (found.size() != 1) {
            record(QStringLiteral("cannot click %1: %2 visible").arg(className).arg(found.size()));
            return;
        }
        const QPoint at = view->mapFromScene(found.first()->sceneBoundingRect().center());
        const QPoint global = view->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        record(QStringLiteral("clicked %1").arg(className));
        QApplication::sendEvent(view->viewport(), &press);
        QApplication::sendEvent(view->viewport(), &release);
    }

    // The visible button "Details" of the error box, then what the window
    // shows a second later.
    void clickDetails()
    {
        // The box's one button.
        QGraphicsView* view = window();
        QList<QGraphicsItem*> found;
        for (QGraphicsItem* item : view ? view->scene()->items() : QList<QGraphicsItem*>()) {
            const QObject* object = dynamic_cast<QObject*>(item);
            const QObject* box = item->parentItem() ? dynamic_cast<QObject*>(item->parentItem()) : nullptr;
            if (item->isVisible() && object && box && object->inherits("bvo::updater::SkinnedButton")
                && box->inherits("bvo::updater::CommonUpdaterErrorDialogBox"))
                found << item;
        }
        if (found.size() != 1) {
            record(QStringLiteral("cannot click Details: %1 visible").arg(found.size()));
            return;
        }
        QGraphicsItem* details = found.first();
        const QPoint at = view->mapFromScene(details->sceneBoundingRect().center());
        const QPoint global = view->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        record(QStringLiteral("clicked Details"));
        QApplication::sendEvent(view->viewport(), &press);
        QApplication::sendEvent(view->viewport(), &release);
        QTimer::singleShot(1000, this, [this] {
            QGraphicsView* shown = window();
            if (!shown)
                return;
            const QString path = QStringLiteral("%1/details.png").arg(m_screenshots);
            if (!m_screenshots.isEmpty() && QDir().mkpath(m_screenshots) && shown->grab().save(path))
                record(QStringLiteral("screenshot %1").arg(path));
            for (const QString& layout : labelLayouts(shown))
                record(QStringLiteral("label %1").arg(layout));
        });
    }

    // The error box's text area: the proxied scroll area of the scene.
    static QScrollArea* textArea(QGraphicsView* view)
    {
        for (QGraphicsItem* item : view->scene()->items()) {
            const auto* proxy = dynamic_cast<QGraphicsProxyWidget*>(item);
            if (proxy && proxy->isVisible() && qobject_cast<QScrollArea*>(proxy->widget()))
                return static_cast<QScrollArea*>(proxy->widget());
        }
        return nullptr;
    }

    // What the screen shows of the text area, its scroll bar left out: the
    // window's pixels as the window system holds them, not a fresh render.
    static QImage textPicture(QGraphicsView* view, QScrollArea* area)
    {
        const QGraphicsProxyWidget* proxy = area->graphicsProxyWidget();
        const QRectF viewport(QPointF(0, 0), QSizeF(area->viewport()->size()));
        const QRect inView = view->mapFromScene(proxy->mapToScene(viewport)).boundingRect().adjusted(0, 0, -1, -1);
        QWidget* top = view->window();
        const QRect shown(view->viewport()->mapTo(top, inView.topLeft()), inView.size());
        return top->windowHandle()->screen()->grabWindow(top->winId(), shown.x(), shown.y(), shown.width(),
                                                         shown.height()).toImage();
    }

    static int differingPixels(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return a.width() * a.height();
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x)
                count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
        return count;
    }

    void saveText(const QImage& picture, const QString& name)
    {
        if (!m_screenshots.isEmpty() && QDir().mkpath(m_screenshots))
            picture.save(QStringLiteral("%1/%2.png").arg(m_screenshots, name));
    }

    // One notch of the wheel (120: up, -120: down) over the text, sent to
    // the window as the window system sends it.
    void notch(QGraphicsView* view, QScrollArea* area, int delta)
    {
        const QGraphicsProxyWidget* proxy = area->graphicsProxyWidget();
        const QPoint at = view->viewport()->mapTo(
            view, view->mapFromScene(proxy->mapToScene(QPointF(area->viewport()->width() / 2, 30))));
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::sendEvent(view->windowHandle(), &event);
    }

    void turnWheel()
    {
        QGraphicsView* view = window();
        QScrollArea* area = view ? textArea(view) : nullptr;
        if (!area || !view->windowHandle()) {
            record(QStringLiteral("cannot wheel: no text area"));
            return;
        }
        m_top = textPicture(view, area);
        saveText(m_top, QStringLiteral("wheel-top"));
        const int notches = m_wheel.value(QStringLiteral("notches")).toInt();
        auto* timer = new QTimer(this);
        timer->setInterval(m_wheel.value(QStringLiteral("interval")).toInt());
        connect(timer, &QTimer::timeout, this, [this, timer, notches] {
            QGraphicsView* view = window();
            QScrollArea* area = view ? textArea(view) : nullptr;
            if (!area) {
                timer->deleteLater();
                return;
            }
            if (m_notches < notches) {
                notch(view, area, -120);
                ++m_notches;
                return;
            }
            timer->deleteLater();
            notch(view, area, 120);
            notch(view, area, -120);
            QTimer::singleShot(300, this, [this] { compareWithDragged(); });
        });
        timer->start();
    }

    void compareWithDragged()
    {
        QGraphicsView* view = window();
        QScrollArea* area = view ? textArea(view) : nullptr;
        if (!area)
            return;
        QScrollBar* bar = area->verticalScrollBar();
        const int reached = bar->value();
        const QImage wheeled = textPicture(view, area);
        saveText(wheeled, QStringLiteral("wheel-wheeled"));
        // The handle dragged from the top to the same place.
        bar->setValue(0);
        bar->setSliderDown(true);
        bar->setSliderPosition(reached);
        bar->setSliderDown(false);
        QTimer::singleShot(300, this, [this, wheeled, reached] {
            QGraphicsView* view = window();
            QScrollArea* area = view ? textArea(view) : nullptr;
            if (!area)
                return;
            const QImage dragged = textPicture(view, area);
            saveText(dragged, QStringLiteral("wheel-dragged"));
            record(QStringLiteral("wheel value %1 of %2: %3 pixels differ from the dragged text, %4 from the top")
                       .arg(reached)
                       .arg(area->verticalScrollBar()->maximum())
                       .arg(differingPixels(wheeled, dragged))
                       .arg(differingPixels(wheeled, m_top)));
        });
    }

    void trigger(const QString& keys)
    {
        QGraphicsView* view = window();
        for (QAction* action : view ? view->actions() : QList<QAction*>()) {
            if (action->shortcut() == QKeySequence(keys) && action->isEnabled()) {
                record(QStringLiteral("triggered %1").arg(keys));
                action->trigger();
                return;
            }
        }
        record(QStringLiteral("cannot trigger %1").arg(keys));
    }

    static void record(const QString& what) { BV_LOG(3, QStringLiteral("watch %1").arg(what)); }

    QString m_screenshots;
    QVariantMap m_clicks;
    bool m_details = false;
    QVariantMap m_shortcuts;
    QVariantMap m_wheel;
    QImage m_top; // the text area before the wheel turned
    int m_notches = 0;
    int m_states = 0;
    int m_errors = 0;
    bool m_firstShot = false;
    bool m_middleShot = false;
};

#include "WindowWatchPlugin.moc"
