/*
 * Lays out the parts of the progress display and passes each report on to them. setProgress()
 * walks the groups in report order, creates a step or tag the first time a group needs one, and
 * keeps them in maps by group id for later reports. The bar and the percentage are updated last,
 * so the steps are spaced by the width of the previous percentage text.
 */
#include "QuenzoProgressFrame.h"

#include "ProgressColors.h"
#include "QuenzoProgressBar.h"
#include "QuenzoProgressStep.h"
#include "QuenzoProgressTag.h"
#include "Resource.h"

#include <bvo/osmero/Progress.h>

#include <QBrush>
#include <QFont>
#include <QGraphicsSimpleTextItem>

#include <cmath>

namespace bvo {
namespace updater {

using bvo::osmero::Progress;

namespace {

const int kStepsY = 5;
const int kFirstStepX = 10;
const int kBarY = 25;
const int kTagsY = 28;
const int kFrameHeight = 40;
// A group takes a tag only above this share of the whole update's units.
const double kTagThreshold = 0.01;

} // namespace

QuenzoProgressFrame::QuenzoProgressFrame(QGraphicsItem* parent)
    : QGraphicsItemGroup(parent)
    , m_bar(new QuenzoProgressBar(this))
    , m_percentText(new QGraphicsSimpleTextItem(this))
{
    m_bar->setPos(0, kBarY);
    m_percentText->setText(QObject::tr("100%"));
    m_percentText->setBrush(QColor(QStringLiteral("#5d5d5d")));
    m_percentText->setFont(QFont(QStringLiteral("Miriad Pro"), 11));
    const QRectF bar = m_bar->rect();
    // Puts the text at the bar's right end and centres it on the bar's height, measured while it
    // reads "100%".
    m_percentText->setPos(bar.width(), (bar.height() - m_percentText->boundingRect().height()) * 0.5 + kBarY);
}

// Depends on the current percentage text; setProgress() spreads the steps over this width.
QRectF QuenzoProgressFrame::boundingRect() const
{
    return QRectF(0, 0, m_bar->rect().width() + m_percentText->boundingRect().width() + 10, kFrameHeight);
}

QString QuenzoProgressFrame::percentText() const
{
    return m_percentText->text();
}

void QuenzoProgressFrame::setProgress(const Progress& progress, bool showSizes)
{
    const QList<int> ids = progress.ids();
    const int count = ids.size();
    double x = kFirstStepX;
    double tagX = 0;
    for (int i = 0; i < count; ++i) {
        const int id = ids.at(i);
        QuenzoProgressStep* step = m_steps.value(id);
        // Label and colour are fixed when the step is created; later reports change only its
        // state, text and position.
        if (!step) {
            step = new QuenzoProgressStep(progress.label(id), color_for_group(i, count), this);
            m_steps.insert(id, step);
        }
        step->setPos(x, kStepsY);
        step->setComplete(progress.completed(id));
        step->setProgress(id, i, progress, showSizes);

        // Divides the remaining width evenly among the remaining steps, but leaves a step at least
        // its own width plus 10. In a frame 510 wide with two steps, the first at x = 10 has a
        // share of 250, so the second goes to 260; a first step 300 wide would push it to 320.
        const double share = (boundingRect().width() - x) / (count - i);
        const double stepWidth = step->boundingRect().width() + 10;
        x += share > stepWidth ? share : stepWidth;
        // The last group gets no tag, because no further group begins after it.
        if (i == count - 1)
            break;
        placeTag(id, i, count, progress, tagX);
    }
    m_bar->setProgress(progress);
    // Rounds to the nearest whole percent: 0.426 shows as 43%.
    m_percentText->setText(QStringLiteral("%1%").arg(qint64(std::floor(progress.progress(-1) * 100 + 0.5))));
}

// Has to be called in group order, because tagX carries the running position from one call to the
// next.
void QuenzoProgressFrame::placeTag(int id, int index, int count, const Progress& progress, double& tagX)
{
    const quint64 units = progress.totalUnits(id);
    // Of 1000 units, a group with 10 gets no tag and one with 11 does. A tag from an earlier
    // report is deleted; take() gives null if there was none, and deleting null does nothing.
    if (units == 0 || double(units) <= double(progress.totalUnits(-1)) * kTagThreshold) {
        delete m_tags.take(id);
        return;
    }
    QuenzoProgressTag* tag = m_tags.value(id);
    if (!tag) {
        const QImage picture = colorize(resource<QImage>(QStringLiteral("theme/quenzo/update_group_tag.png")),
                                        color_for_group(index, count));
        tag = new QuenzoProgressTag(QPixmap::fromImage(picture), this);
        m_tags.insert(id, tag);
    }
    // Adds the group's share of the bar to reach its right boundary, where the tag is centred. On
    // a bar 400 wide, groups of 0.25 and 0.5 get tags at 100 and 300.
    tagX += progress.proportionOfTotal(id) * m_bar->rect().width();
    tag->setPos(tagX - tag->pixmap().width() * 0.5, kTagsY);
    tag->show();
}

} // namespace updater
} // namespace bvo
