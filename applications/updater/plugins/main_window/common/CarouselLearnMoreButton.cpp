/*
 * Draws a button whose width follows its text and whose arrows slide while the pointer is over it.
 * The constructor sets faces, text and font before updateSize(), which measures them. Entering
 * starts a timer, each tick advances m_step and asks for a repaint, and paint() composes a new
 * picture from the face for the current state and that step.
 */
#include "CarouselLearnMoreButton.h"

#include "Resource.h"
#include "StretchableImage.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTimerEvent>

namespace bvo {
namespace updater {

namespace {

const int kTickMs = 70;
const int kPadding = 38;
const int kTextX = 14;
const int kArrowsX = 24;
const int kLastStep = 5;
const QColor kTextColor(147, 237, 220, 255);

} // namespace

CarouselLearnMoreButton::CarouselLearnMoreButton(QGraphicsItem* parent)
    : SkinnedButton(parent)
    , m_arrows(resource<QPixmap>(QStringLiteral("theme/quenzo/btn_more_arrows.png")))
{
    setPixmap(Normal, resource<QPixmap>(QStringLiteral("theme/quenzo/btn_carousel_link_default.png")));
    setPixmap(Hover, resource<QPixmap>(QStringLiteral("theme/quenzo/btn_carousel_link_over.png")));
    setText(QCoreApplication::translate("bvo::updater::CarouselLearnMoreButton", "Learn More"));
    setTextFont(QFont(QStringLiteral("Zag Bold"), 12));
    updateSize();
}

// The padding covers all the gaps. With text 80 wide and arrows 20 wide the result is 138: the
// text spans 14 to 94 and the arrows 104 to 124, which leaves 14 on the right at rest and 9 at
// step 5.
int CarouselLearnMoreButton::contentWidth() const
{
    return QFontMetrics(textFont()).horizontalAdvance(text()) + m_arrows.width() + kPadding;
}

void CarouselLearnMoreButton::updateSize()
{
    // Must come before m_size changes, because boundingRect() reads it and the scene has to forget
    // the old area first.
    prepareGeometryChange();
    m_size = QSize(contentWidth(), pixmap(Normal).height());
}

QRectF CarouselLearnMoreButton::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

QPixmap CarouselLearnMoreButton::createButton(const QPixmap& face, int step)
{
    QPixmap button = StretchableImage(face, Qt::Horizontal).stretch(contentWidth());
    if (button.size() != m_size) {
        prepareGeometryChange();
        m_size = button.size();
    }
    // A painter cannot be opened on a null pixmap.
    if (button.isNull())
        return button;
    const int textWidth = QFontMetrics(textFont()).horizontalAdvance(text());
    QPainter painter(&button);
    painter.setFont(textFont());
    painter.setPen(kTextColor);
    painter.drawText(QRect(kTextX, 0, textWidth, button.height()), Qt::AlignCenter, text());
    // Centres the arrows vertically: a height of 40 with arrows 12 high gives 19 - 5 = 14.
    const int y = (button.height() - 1) / 2 - (m_arrows.height() - 1) / 2;
    painter.drawPixmap(textWidth + kArrowsX + qAbs(step), y, m_arrows);
    return button;
}

void CarouselLearnMoreButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawPixmap(0, 0, createButton(pixmap(state()), m_step));
    painter->restore();
}

void CarouselLearnMoreButton::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    SkinnedButton::hoverEnterEvent(event);
    if (m_timerId == 0)
        m_timerId = startTimer(kTickMs);
}

void CarouselLearnMoreButton::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    SkinnedButton::hoverLeaveEvent(event);
    if (m_timerId != 0)
        killTimer(m_timerId);
    // Zero marks that no timer runs, so the next enter event can start one; step 0 puts the arrows
    // back at rest.
    m_timerId = 0;
    m_step = 0;
}

// One cycle takes eleven ticks, about 770 ms. createButton() uses the step's absolute value, so
// the jump from 5 to -5 does not move the arrows.
void CarouselLearnMoreButton::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        SkinnedButton::timerEvent(event);
        return;
    }
    // 1 .. 5, then -5 .. 0: the arrows go out and come back.
    m_step = m_step + 1 > kLastStep ? -kLastStep : m_step + 1;
    update();
}

} // namespace updater
} // namespace bvo
