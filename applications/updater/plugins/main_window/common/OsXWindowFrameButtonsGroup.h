#pragma once

#include <QWidget>

namespace bvo {
namespace updater {

class WindowFrameButton;

// The close, minimise and zoom buttons of the frameless window, side by side
// 5 apart with no margin. Close asks the window to close (its closeEvent
// decides), minimise minimises it, zoom toggles it maximised. While the
// pointer is over the group all three buttons are highlighted, disabled or not.
class OsXWindowFrameButtonsGroup : public QWidget
{
    Q_OBJECT

public:
    explicit OsXWindowFrameButtonsGroup(QWidget* parent = nullptr);

    WindowFrameButton* closeButton() const { return m_close; }
    WindowFrameButton* minimizeButton() const { return m_minimize; }
    WindowFrameButton* maximizeButton() const { return m_zoom; }

    void enableCloseButton(bool enabled);
    void enableMinimizeButton(bool enabled);
    void enableMaximizeButton(bool enabled);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WindowFrameButton* addButton(int kind);
    void setHighlighted(bool highlighted);

    WindowFrameButton* m_close = nullptr;
    WindowFrameButton* m_minimize = nullptr;
    WindowFrameButton* m_zoom = nullptr;
};

} // namespace updater
} // namespace bvo
