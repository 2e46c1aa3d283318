/*
 * Furnishes the inherited carousel with skinned arrows, a learn-more button and a big play button,
 * and supplies the matching movie control bar. The constructor fills button pointers that the base
 * class declares, and connects only the two arrows, to the base's showPrevious and showNext. The
 * learn-more and play buttons start hidden, and nothing here shows them again.
 */
#include "QuenzoCarouselView.h"

#include "CarouselLearnMoreButton.h"
#include "QuenzoMoviePlayerController.h"
#include "Resource.h"
#include "SkinnedButton.h"

#include <QTransform>

namespace bvo {
namespace updater {

namespace {

// Stacking order among the view's items: the play button lies above the learn-more button, which
// lies above the arrows.
const qreal kArrowZ = 700;
const qreal kLearnMoreZ = 1000;
const qreal kPlayZ = 2000;
const qreal kMiddleY = 204;

} // namespace

QuenzoCarouselView::QuenzoCarouselView(QObject* parent)
    : CarouselView(parent)
{
    const QPixmap arrow = resource<QPixmap>(QStringLiteral("theme/quenzo/carousel_arrow.png"));
    m_previousArrow = new SkinnedButton(this);
    // One picture serves both arrows; the previous arrow is the next arrow turned by 180 degrees.
    m_previousArrow->setPixmap(SkinnedButton::Normal, arrow.transformed(QTransform().rotate(180), Qt::FastTransformation));
    m_previousArrow->setOnlyVisibleOnMouseOver(true);
    // Centres the arrow on the line y = 204: one 40 high starts at 184.
    m_previousArrow->setPos(0, kMiddleY - m_previousArrow->boundingRect().height() / 2);
    m_previousArrow->setZValue(kArrowZ);
    connect(m_previousArrow, &SkinnedButton::clicked, this, &CarouselView::showPrevious);

    m_nextArrow = new SkinnedButton(this);
    m_nextArrow->setPixmap(SkinnedButton::Normal, arrow);
    m_nextArrow->setOnlyVisibleOnMouseOver(true);
    const QRectF next = m_nextArrow->boundingRect();
    m_nextArrow->setPos(boundingRect().width() - next.width(), kMiddleY - next.height() / 2);
    m_nextArrow->setZValue(kArrowZ);
    connect(m_nextArrow, &SkinnedButton::clicked, this, &CarouselView::showNext);

    m_learnMoreButton = new CarouselLearnMoreButton(this);
    const QRectF learnMore = m_learnMoreButton->boundingRect();
    // Keeps 20 free on the right and 10 at the bottom.
    m_learnMoreButton->setPos(boundingRect().width() - learnMore.width() - 20,
                              boundingRect().height() - learnMore.height() - 10);
    m_learnMoreButton->setZValue(kLearnMoreZ);
    m_learnMoreButton->hide();

    m_playButton = new SkinnedButton(this);
    m_playButton->setPixmap(SkinnedButton::Normal, resource<QPixmap>(QStringLiteral("theme/quenzo/player/big_play_default.png")));
    m_playButton->setPixmap(SkinnedButton::Hover, resource<QPixmap>(QStringLiteral("theme/quenzo/player/big_play_over.png")));
    m_playButton->setPixmap(SkinnedButton::Pressed, resource<QPixmap>(QStringLiteral("theme/quenzo/player/big_play_pressed.png")));
    const QRectF play = m_playButton->boundingRect();
    m_playButton->setPos(boundingRect().width() / 2 - play.width() / 2, kMiddleY - play.height() / 2);
    m_playButton->setZValue(kPlayZ);
    // Until a movie that can play is shown.
    m_playButton->hide();
}

// Each call makes a new control bar with this view as its parent. The bar has no buttons until its
// init() has run, and that is not called here.
MoviePlayerController* QuenzoCarouselView::createMoviePlayerController()
{
    return new QuenzoMoviePlayerController(this);
}

} // namespace updater
} // namespace bvo
