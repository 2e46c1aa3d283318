#pragma once

#include <bvo/osmero/Progress.h>

#include <QGraphicsRectItem>
#include <QObject>
#include <QPixmap>

namespace bvo {
namespace updater {

// The track filled in one coloured segment per update group, with a shine
// moving over the filled part every 50 ms once the progress first changes.
class QuenzoProgressBar : public QObject, public QGraphicsRectItem
{
    Q_OBJECT

public:
    explicit QuenzoProgressBar(QGraphicsItem* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // For the display's tests: the coloured width and the last report taken.
    int fillWidth() const { return m_fillWidth; }
    double value() const { return m_value; }
    bvo::osmero::Progress progress() const { return m_progress; }
    bool isAnimated() const { return m_timerId != 0; }

public slots:
    void setProgress(const bvo::osmero::Progress& progress);
    void setVisible(bool visible) { QGraphicsItem::setVisible(visible); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void paintSegments(QPainter* painter);
    void paintShine(QPainter* painter);

    QPixmap m_filling;
    QPixmap m_background;
    QPixmap m_border;
    bvo::osmero::Progress m_progress;
    double m_value = 0.0; // -1: indeterminate
    int m_shinePhase = 0;
    int m_timerId = 0;
    int m_fillWidth = 0;
    int m_offset = 0;
    bool m_backwards = false;
};

} // namespace updater
} // namespace bvo
