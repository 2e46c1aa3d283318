#pragma once

#include <QGraphicsItem>
#include <QObject>
#include <QPixmap>

namespace bvo {
namespace updater {

// A horizontal volume slider: a bar image and a draggable handle. The value
// follows the pointer's x over the bar's width; reaching 0 or below from a
// positive value emits muted(), leaving exactly 0 emits unmuted().
class VolumeSlider : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit VolumeSlider(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // Filled in by the skin: the handle is a child item of the slider.
    void setHandle(QGraphicsItem* handle) { m_handle = handle; }
    QGraphicsItem* handle() const { return m_handle; }
    void setBackground(const QPixmap& background);

    double volume() const { return m_volume; }
    // Values of 1 or more are not stored; volumeChanged() repeats the
    // current value then.
    void setVolume(double volume);
    // The x, in the slider's coordinates, that stands for the value.
    int sliderPos() const;
    // Moves the handle to the value.
    void setSliderPos();

signals:
    void volumeChanged(double volume);
    void muted();
    void unmuted();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;

private:
    void setVolumeAt(qreal x);

    QGraphicsItem* m_handle = nullptr; // a child item
    QPixmap m_background;
    double m_volume = 0.5;
    bool m_dragging = false;
};

} // namespace updater
} // namespace bvo
