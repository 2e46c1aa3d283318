#pragma once

#include <QGraphicsObject>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QSize>

class QAction;

namespace bvo {
namespace updater {

class OpenLinkAction;
class SkinnedButton;

// A drop-down list of buttons, one per action, stacked with 4 units of
// overlap. It slides down from above its home position when opened, up when
// closed (300 ms each), and closes by itself 1.5 s after the pointer left
// it. Requests made during a slide are ignored. Subclasses give the buttons
// their look.
class CommunityMenu : public QGraphicsObject
{
    Q_OBJECT

public:
    // Starts invisible.
    explicit CommunityMenu(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // A button with the action's text that triggers it.
    void addAction(QAction* action);
    // The same, only for a valid link.
    void addAction(OpenLinkAction* action);
    // Deletes the actions and buttons later; the size stays until the next
    // addAction.
    void clear();

public slots:
    void open();
    void toggle();
    void close();
    void closeLater();
    void openLater();

signals:
    void opened();
    void closed();

protected:
    void timerEvent(QTimerEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;

    // A new button whose parent item is the menu.
    virtual SkinnedButton* createButton() = 0;

private slots:
    // Ends of the slides.
    void hide();
    void show();

private:
    enum TimerDirection { Closing = 0, Opening = 1 };

    void resizeButtons();
    void startTimer(int ms, TimerDirection direction);
    void stopTimer();
    void slide(qreal from, qreal to, const char* endSlot);

    int m_timerId = 0;
    int m_timerDirection = Closing;
    bool m_animating = false;
    QList<QPair<QAction*, SkinnedButton*>> m_entries;
    QSize m_size;
    QPointF m_home;
};

} // namespace updater
} // namespace bvo
