#pragma once

#include <QGraphicsView>
#include <QPoint>

namespace bvo {
namespace updater {

// A frameless graphics view the user moves by dragging its background:
// a press on an item that takes hover events (buttons, menus) starts no
// drag. A step that would put the window's top above the screen is refused.
class SkinnableFramelessWindow : public QGraphicsView
{
    Q_OBJECT

public:
    explicit SkinnableFramelessWindow(QWidget* parent = nullptr);

    virtual QCursor dragCursor() const;

public slots:
    // Minimises the window when it is visible.
    void minimize();
    // Shows the window normal (neither minimised nor full screen) and
    // activates it.
    void raise();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_pressed = false;
    QPoint m_lastGlobalPos;
};

} // namespace updater
} // namespace bvo
