#pragma once

#include "IProgressBar.h"

#include <QGraphicsItemGroup>
#include <QMap>

class QGraphicsSimpleTextItem;

namespace bvo {
namespace updater {

class QuenzoProgressBar;
class QuenzoProgressStep;
class QuenzoProgressTag;

// The game window's progress display: one step per update group above the
// bar, the bar painted per group, the overall percentage on its right and
// a tag under each boundary between groups of more than 1 %.
class QuenzoProgressFrame : public QGraphicsItemGroup, public virtual IProgressBar
{
public:
    explicit QuenzoProgressFrame(QGraphicsItem* parent = nullptr);

    void setProgress(const bvo::osmero::Progress& progress, bool showSizes) override;
    void setVisible(bool visible) override { QGraphicsItem::setVisible(visible); }
    QRectF boundingRect() const override;

    QuenzoProgressBar* bar() const { return m_bar; }
    QString percentText() const;
    QMap<int, QuenzoProgressStep*> steps() const { return m_steps; }
    QMap<int, QuenzoProgressTag*> tags() const { return m_tags; }

private:
    void placeTag(int id, int index, int count, const bvo::osmero::Progress& progress, double& tagX);

    QuenzoProgressBar* m_bar; // child item
    QGraphicsSimpleTextItem* m_percentText; // child item
    QMap<int, QuenzoProgressStep*> m_steps; // child items
    QMap<int, QuenzoProgressTag*> m_tags; // child items
};

} // namespace updater
} // namespace bvo
