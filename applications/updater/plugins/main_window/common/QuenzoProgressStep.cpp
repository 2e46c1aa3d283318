/*
 * Shows one update group as a tinted square, a text and, once the group is complete, a check mark.
 * setProgress() chooses the text: sizes if they are wanted and known, otherwise the group's name,
 * with the remaining time while it is running. The width depends on the text, so each text change
 * places the check mark again, and the progress frame reads the width afterwards to space the
 * steps.
 */
#include "QuenzoProgressStep.h"

#include "ProgressColors.h"
#include "Resource.h"

#include <bvo/osmero/Progress.h>

#include <vornik/DataSize.h>

#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>

namespace bvo {
namespace updater {

using bvo::osmero::Progress;

namespace {

struct LabelTranslation
{
    const char* label;
    const char* text;
};

// The macro only marks the texts for translation; labelName() translates them when it is called,
// under this same context name.
const LabelTranslation translations[] = {
    { "base", QT_TRANSLATE_NOOP("bvo::updater::QuenzoProgressStep", "Installation") },
    { "tutorial", QT_TRANSLATE_NOOP("bvo::updater::QuenzoProgressStep", "Tutorial") },
    { "full", QT_TRANSLATE_NOOP("bvo::updater::QuenzoProgressStep", "Complete game") },
};

const quint64 kGigabyte = 1073741824;

// Fractions are cut off, not rounded: 5430000 ms are 5430 s, shown as 1h30m, and anything under 60
// s as "< 1min".
QString timeText(qint64 milliseconds)
{
    const qint64 s = milliseconds / 1000;
    const qint64 days = s / 86400;
    const qint64 hours = (s / 3600) % 24;
    const qint64 minutes = (s / 60) % 60;
    if (days > 0)
        return QObject::tr("%1").arg(days);
    if (hours > 0)
        return QObject::tr("%1h%2m").arg(hours).arg(minutes);
    if (minutes < 1)
        return QObject::tr("< 1min");
    return QObject::tr("%1 min(s)").arg(minutes);
}

} // namespace

QuenzoProgressStep::QuenzoProgressStep(const QString& label, const QColor& color, QGraphicsItem* parent)
    : QObject(nullptr)
    , QGraphicsItemGroup(parent)
    , m_label(label)
{
    const QImage square = colorize(resource<QImage>(QStringLiteral("theme/quenzo/update_group_square.png")), color);
    m_square = new QGraphicsPixmapItem(QPixmap::fromImage(square), this);
    m_square->setPos(0, 2);
    m_text = new QGraphicsSimpleTextItem(labelName(label), this);
    m_text->setPos(m_square->pixmap().width() + 5, 0);
}

// Matches with regard to case; a label that is not in the table is shown as it is.
QString QuenzoProgressStep::labelName(const QString& label)
{
    for (const LabelTranslation& entry : translations) {
        if (label.compare(QLatin1String(entry.label)) == 0)
            return QCoreApplication::translate("bvo::updater::QuenzoProgressStep", entry.text);
    }
    return label;
}

QString QuenzoProgressStep::text() const
{
    return m_text->text();
}

QRectF QuenzoProgressStep::boundingRect() const
{
    // The 40 beyond the text leave room for the square on the left and the check mark on the
    // right.
    return QRectF(0, 0, m_text->boundingRect().width() + 40, 10);
}

void QuenzoProgressStep::setComplete(bool done)
{
    // The mark is created when the group is first reported complete; after that it is only shown
    // or hidden.
    if (!m_checkMark) {
        if (!done)
            return;
        m_checkMark = new QGraphicsPixmapItem(resource<QPixmap>(QStringLiteral("theme/quenzo/btn_check.png")), this);
    }
    m_checkMark->setVisible(done);
    placeCheckMark();
}

void QuenzoProgressStep::placeCheckMark()
{
    if (m_checkMark)
        m_checkMark->setPos(boundingRect().width() - m_checkMark->pixmap().width() - 2, -4);
}

void QuenzoProgressStep::setText(const QString& text)
{
    m_text->setText(text);
    // The mark follows the end of the text, which may have grown past it.
    placeCheckMark();
}

void QuenzoProgressStep::setProgress(int id, int index, const Progress& progress, bool showSizes)
{
    const bool complete = progress.completed(id);
    // A group that has not started is dimmed to half; one that is complete without any units is
    // not.
    m_square->setOpacity(progress.currentUnits(id) == 0 && !complete ? 0.5 : 1.0);

    const quint64 totalSize = progress.totalSize(id);
    if (showSizes && totalSize != 0) {
        // Two decimals are asked for only above 1073741824 bytes (1024 cubed); a total of exactly
        // that still gets 0.
        const int totalPrecision = totalSize > kGigabyte ? 2 : 0;
        // The two-argument arg() fills the lowest-numbered markers in order, so %2 becomes the
        // current size and %3 the total.
        setText(QObject::tr("%2 / %3")
                    .arg(bvo::DataSize::fromBytes(progress.currentSize(id)).toUserFriendlyString(3),
                         bvo::DataSize::fromBytes(totalSize).toUserFriendlyString(totalPrecision)));
        return;
    }
    // The group map holds the whole update (-1) besides the steps' groups.
    const bool last = index == progress.groups().size() - 2;
    // With three groups the map has four entries, so index 2 is the last. The last group shows its
    // name without a time.
    if (!complete && !last) {
        const double eta = progress.cumulatedEta(id);
        // Without a positive estimate the text stays as it was, so an earlier time is not wiped
        // out.
        if (eta > 0)
            setText(QStringLiteral("%1 : %2").arg(labelName(m_label), timeText(qint64(eta))));
        return;
    }
    setText(labelName(m_label));
}

} // namespace updater
} // namespace bvo
