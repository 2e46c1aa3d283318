/*
 * Stacks one button per action and slides the stack in and out by animating the item's y. Direct,
 * toggled and delayed requests end in slide(), whose finishing slot, show() or hide(), settles
 * visibility and position and clears m_animating. While that flag is set further requests are
 * dropped, so two slides never compete for y. One timer id with a direction serves both delays, so
 * asking for one cancels the other.
 */
#include "CommunityMenu.h"

#include "OpenLinkAction.h"
#include "SkinnedButton.h"

#include <QAction>
#include <QFontMetrics>
#include <QPropertyAnimation>
#include <QTimerEvent>

namespace bvo {
namespace updater {

CommunityMenu::CommunityMenu(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setVisible(false);
    setAcceptHoverEvents(true);
}

QRectF CommunityMenu::boundingRect() const
{
    return QRectF(0, 0, m_size.width(), m_size.height());
}

void CommunityMenu::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void CommunityMenu::addAction(QAction* action)
{
    SkinnedButton* button = createButton();
    button->setText(action->text());
    connect(button, &SkinnedButton::clicked, action, &QAction::trigger);
    m_entries.append({action, button});
    resizeButtons();
}

void CommunityMenu::addAction(OpenLinkAction* action)
{
    // The cast selects the QAction overload; without it this method would call itself endlessly.
    // An action that fails the test is not stored, so clear() will not delete it.
    if (action->isValid())
        addAction(static_cast<QAction*>(action));
}

void CommunityMenu::clear()
{
    for (const auto& entry : qAsConst(m_entries)) {
        // Deferred deletion lets clear() run from a handler of one of these very objects.
        entry.first->deleteLater();
        entry.second->deleteLater();
    }
    m_entries.clear();
}

void CommunityMenu::resizeButtons()
{
    int width = 0;
    for (const auto& entry : qAsConst(m_entries)) {
        const SkinnedButton* button = entry.second;
        width = qMax(width, QFontMetrics(button->textFont()).horizontalAdvance(button->text()) + 20);
    }
    int y = 0;
    int k = 0;
    for (const auto& entry : qAsConst(m_entries)) {
        SkinnedButton* button = entry.second;
        button->setWidth(width);
        // With three buttons 30 high, the positions are 0, 26 and 52, while y, which becomes the
        // menu's height, reaches 90.
        button->setPos(0, y - 4 * k);
        y += int(button->boundingRect().height());
        ++k;
    }
    // The scene must be told before m_size changes, because boundingRect() is computed from it.
    prepareGeometryChange();
    m_size = QSize(width + 10, y);
}

void CommunityMenu::open()
{
    if (m_animating)
        return;
    setVisible(true);
    stopTimer();
    // Recorded before the animation moves the item, since show() and hide() put it back here.
    m_home = pos();
    m_animating = true;
    slide(-boundingRect().height(), m_home.y(), SLOT(show()));
}

void CommunityMenu::close()
{
    if (m_animating)
        return;
    stopTimer();
    m_home = pos();
    m_animating = true;
    slide(y(), -boundingRect().height(), SLOT(hide()));
}

void CommunityMenu::slide(qreal from, qreal to, const char* endSlot)
{
    auto* animation = new QPropertyAnimation(this, "y");
    animation->setDuration(300);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::InCubic);
    connect(animation, SIGNAL(finished()), this, endSlot);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CommunityMenu::toggle()
{
    if (isVisible())
        close();
    else
        open();
}

void CommunityMenu::openLater()
{
    if (m_animating)
        return;
    // A pending close is cancelled even when the menu is already visible, so coming back in time
    // keeps it open.
    if (m_timerId != 0 && m_timerDirection == Closing)
        stopTimer();
    if (isVisible())
        return;
    startTimer(250, Opening);
}

void CommunityMenu::closeLater()
{
    if (m_animating)
        return;
    if (m_timerId != 0 && m_timerDirection == Opening)
        stopTimer();
    if (!isVisible())
        return;
    startTimer(1500, Closing);
}

// A newer timer replaces a pending one: only one ever runs.
void CommunityMenu::startTimer(int ms, TimerDirection direction)
{
    stopTimer();
    m_timerId = QObject::startTimer(ms);
    m_timerDirection = direction;
}

void CommunityMenu::stopTimer()
{
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_timerId = 0;
}

void CommunityMenu::timerEvent(QTimerEvent* event)
{
    // QObject timers repeat, so it is the stopTimer() call in open() and close() that makes this
    // one act once.
    if (event->timerId() != m_timerId || m_timerId == 0)
        return;
    // A timer that expires during a slide fires again once it has ended.
    if (m_animating)
        return;
    if (m_timerDirection == Closing)
        close();
    else
        open();
}

void CommunityMenu::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    stopTimer();
}

void CommunityMenu::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    closeLater();
}

void CommunityMenu::show()
{
    // Cleared before opened() is emitted, so a handler may call close() at once.
    m_animating = false;
    setPos(m_home);
    setVisible(true);
    emit opened();
}

void CommunityMenu::hide()
{
    // Hidden first, so the jump back to the home position is not seen.
    setVisible(false);
    setPos(m_home);
    m_animating = false;
    emit closed();
}

} // namespace updater
} // namespace bvo
