/*
 * Paints an update's progress as coloured segments with moving stripes between a background and a
 * border picture. setProgress() stores the report and starts the timer, timerEvent() advances the
 * animation and asks for a repaint, and paint() draws from the stored state. Painting also writes
 * state: paintSegments() replaces m_fillWidth with the width it really drew, and paintShine()
 * relies on that, so the segments have to come first.
 */
#include "QuenzoProgressBar.h"

#include "ProgressColors.h"
#include "Resource.h"
#include "RoundRect.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace bvo {
namespace updater {

using bvo::osmero::Progress;

namespace {

const int kTickMs = 50;
const int kSegmentHeight = 23;
const int kShineHeight = 13;
const int kShineSpacing = 20;
const int kShineWidth = 10;
// Pixels per tick: 2 every 50 ms moves the shine 40 pixels a second.
const int kShineStep = 2;
const int kBounceStep = 5;
const int kIndeterminateWidth = 50;

} // namespace

QuenzoProgressBar::QuenzoProgressBar(QGraphicsItem* parent)
    : QObject(nullptr)
    , QGraphicsRectItem(parent)
    , m_filling(resource<QPixmap>(QStringLiteral("theme/quenzo/progressbar_filling.png")))
    , m_background(resource<QPixmap>(QStringLiteral("theme/quenzo/progressbar_background.png")))
    , m_border(resource<QPixmap>(QStringLiteral("theme/quenzo/progressbar_border.png")))
{
    // The border picture sets the item's size, which the progress frame uses for its layout.
    setRect(0, 0, m_border.width(), m_border.height());
}

void QuenzoProgressBar::setProgress(const Progress& progress)
{
    // The argument -1 asks for the whole update; a result of -1 means that its progress is not
    // known.
    const double value = progress.progress(-1);
    if (value == 0.0) {
        // The segments are painted from the report: an earlier one kept
        // here would draw its fill beside a 0 %.
        m_fillWidth = 0;
        m_value = 0.0;
        m_progress = progress;
        update();
        return;
    }
    // A report with an unchanged overall value is not taken over, so the stored one stays in use.
    if (value == m_value)
        return;
    if (m_timerId == 0)
        m_timerId = startTimer(kTickMs);
    m_offset = 0;
    // A first estimate until the next paint: a filling 400 wide at 0.25 gives 100. No repaint is
    // requested here, since the running timer brings one within a tick.
    m_fillWidth = value == -1.0 ? kIndeterminateWidth : int(m_filling.width() * value);
    m_value = value;
    m_progress = progress;
}

void QuenzoProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    if (m_value > 1.0) {
        m_value = 1.0;
    } else if (m_value == -1.0) {
        // Moving left, the offset falls from 0 to -5; the next tick sets it back to 0, turns round
        // and moves it to 5.
        if (m_offset < 0) {
            m_offset = 0;
            m_backwards = false;
        } else if (m_offset + m_fillWidth >= m_filling.width()) {
            m_backwards = true;
        }
        m_offset += m_backwards ? -kBounceStep : kBounceStep;
    }
    // The phase falls by 2 from 20 to 0 and then starts again at 20, so the stripes drift to the
    // left, one round taking 11 ticks.
    m_shinePhase -= kShineStep;
    if (m_shinePhase < 0)
        m_shinePhase = kShineSpacing;
    update();
}

void QuenzoProgressBar::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawPixmap(0, 0, m_background);
    // The offset is negative for one tick at the left turning point; the fill is left out then.
    if (m_offset >= 0) {
        if (m_fillWidth < 0)
            m_fillWidth = 0;
        // The helpers leave a clip path and an opacity on the painter; without the restore they
        // would affect the two pictures drawn next.
        painter->save();
        paintSegments(painter);
        paintShine(painter);
        painter->restore();
    }
    // Laid over the coloured segments, with the border on top.
    painter->drawPixmap(0, 0, m_filling);
    painter->drawPixmap(0, 0, m_border);
}

void QuenzoProgressBar::paintSegments(QPainter* painter)
{
    const quint64 total = m_progress.totalUnits(-1);
    QList<int> ids = m_progress.ids();
    // A report without groups is drawn as one segment for the whole update, in the single-group
    // colour.
    if (ids.isEmpty())
        ids.append(-1);
    // Finds the last group that has done any units, because that one is given the remainder below.
    int lastWithUnits = -2;
    for (int id : ids) {
        if (m_progress.currentUnits(id) != 0)
            lastWithUnits = id;
    }
    int x = m_offset;
    quint64 used = 0;
    // Without units for the whole update there is no share to draw.
    for (int i = 0; total != 0 && i < ids.size(); ++i) {
        const int id = ids.at(i);
        if (m_progress.progress(id) <= 0.0 || m_progress.totalUnits(id) == 0)
            continue;
        double width;
        // The last active segment takes what the whole update has done beyond the earlier
        // segments. With a filling 400 wide, 1000 units in total and 400 done, a first group with
        // 300 gets 120 pixels and the last gets (400 - 300) / 1000 of 400, which is 40. The
        // comparison keeps the unsigned subtraction from wrapping when the groups add up to more
        // than the whole.
        if (i == ids.size() - 1 || id == lastWithUnits) {
            const quint64 done = m_progress.currentUnits(-1);
            width = m_filling.width() * double(done > used ? done - used : 0) / double(total);
        } else {
            width = m_filling.width() * double(m_progress.currentUnits(id)) / double(total);
            used += m_progress.currentUnits(id);
        }
        const int w = int(width);
        QPainterPath segment;
        if (w <= kSegmentHeight)
            bv_add_round_rect(segment, QRectF(x, 0, w, kSegmentHeight), 10, w * 10 / kSegmentHeight);
        else
            bv_add_round_rect(segment, QRectF(x, 0, w, kSegmentHeight), 230 / w, 10);
        painter->setClipPath(segment);
        // The colour goes by the position in the full list, so skipped groups do not shift the
        // colours away from those of the steps.
        painter->fillRect(QRectF(x, 0, w, kSegmentHeight), color_for_group(i, ids.size()));
        x += w;
    }
    m_fillWidth = x - m_offset;
}

void QuenzoProgressBar::paintShine(QPainter* painter)
{
    QPainterPath track;
    track.addRoundedRect(QRectF(m_offset, 0, m_filling.width(), kSegmentHeight), 1, 1, Qt::AbsoluteSize);
    painter->setClipPath(track);
    // One stripe per full 20 pixels of fill, so a fill narrower than 20 has no shine.
    const int stripes = m_fillWidth / kShineSpacing;
    if (m_value <= 0.0 || stripes <= 0)
        return;
    // A stripe that would stick out of the fill is dropped. With four stripes the opacity rises
    // from 0.07 for the first to 0.13 for the last.
    for (int j = 0; j < stripes && m_shinePhase + kShineSpacing * j + kShineWidth <= m_fillWidth; ++j) {
        const int x0 = m_shinePhase + kShineSpacing * j;
        QLinearGradient shine(x0, 0, x0 + kShineWidth, 0);
        shine.setColorAt(0.0, QColor(QStringLiteral("#FF8E20")));
        shine.setColorAt(0.2, QColor(QStringLiteral("#ffffff")));
        shine.setColorAt(0.8, QColor(QStringLiteral("#ffffff")));
        shine.setColorAt(1.0, QColor(QStringLiteral("#FF8E20")));
        // The stripes on the left are fainter.
        painter->setOpacity((stripes - j) * (-0.1 / (stripes + 1)) + 0.15);
        painter->fillRect(QRectF(x0, 0, kShineWidth, kShineHeight), shine);
    }
}

} // namespace updater
} // namespace bvo
