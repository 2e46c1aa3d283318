#pragma once

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QMap>
#include <QObject>
#include <QPixmap>

namespace bvo {
namespace updater {

// The button item of the skinned window: one face per state, an optional
// centred text with a colour per state, and a width that may differ from
// the faces', which are then stretched or scaled to it. clicked() ignores a
// release that follows the last one within 100 ms.
class SkinnedButton : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    // Bits; only Natural is combined with another value: added to a state it
    // keys that state's unresized face.
    enum State {
        Normal = 1,
        Hover = 2,
        Pressed = 4,
        Disabled = 8,
        Natural = 16,
        // Transparent face shown instead of Normal while the button is only
        // visible under the pointer.
        Hidden = 32,
    };
    enum ResizeMode {
        Scale = 0,
        // Faces wider than their image are three-slice stretched; narrower
        // ones are always scaled.
        Stretch = 1,
    };

    // The parent item owns the button; the QObject part has no parent.
    explicit SkinnedButton(QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    void setPixmap(State state, const QPixmap& pixmap);
    // The face of the state, falling back on the unresized face of the state,
    // of Normal, and finally on the Normal face.
    QPixmap pixmap(State state) const;
    QMap<State, QPixmap> pixmaps() const { return m_faces; }

    void setTextColor(const QColor& color, State state);
    // The state's colour, else Normal's, else an unset colour (drawn black).
    QColor textColor(State state) const;

    // Also sets the width to the text's width in the current font plus 10:
    // set the font first.
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setTextFont(const QFont& font);
    QFont textFont() const { return m_textFont; }

    // 0 keeps the faces' own width.
    void setWidth(int width);
    int width() const { return m_width; }
    void setResizeMode(ResizeMode mode);
    ResizeMode resizeMode() const { return m_resizeMode; }

    void setOnlyVisibleOnMouseOver(bool only);
    // Exchanges two faces without resizing or repainting.
    void swap(State a, State b);

    State state() const { return m_state; }
    bool isEnabled() const { return m_state != Disabled; }

public slots:
    void enable(bool enable = true);
    void disable();

signals:
    void clicked();
    void entered();
    void leaved();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void resizePixmaps();
    void setState(State state);

    int m_width = 0;
    ResizeMode m_resizeMode = Stretch;
    State m_state = Normal;
    bool m_pressed = false;
    qint64 m_lastRelease = 0; // ms since the epoch
    QString m_text;
    QFont m_textFont;
    bool m_onlyVisibleOnMouseOver = false;
    QMap<State, QPixmap> m_faces;
    QMap<State, QColor> m_textColors;
};

} // namespace updater
} // namespace bvo
