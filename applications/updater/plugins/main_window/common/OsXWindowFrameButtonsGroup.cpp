/*
 * Lays out close, minimize and zoom buttons in a row and applies them to whatever top-level window
 * holds the group. The group also tracks the pointer as a whole, so all three buttons light up
 * together when it enters and go dark when it leaves.
 */
#include "OsXWindowFrameButtonsGroup.h"

#include "WindowFrameButton.h"

#include <QHBoxLayout>

namespace bvo {
namespace updater {

OsXWindowFrameButtonsGroup::OsXWindowFrameButtonsGroup(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    setContentsMargins(0, 0, 0, 0);
    // The layout must be installed before the first addButton(), which reaches it through
    // layout().
    setLayout(layout);

    m_close = addButton(WindowFrameButton::Close);
    m_minimize = addButton(WindowFrameButton::Minimize);
    m_zoom = addButton(WindowFrameButton::Zoom);

    // The buttons act on the window they end up in, looked up at the click:
    // the group may be reparented after construction.
    connect(m_close, &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(m_minimize, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_zoom, &QAbstractButton::clicked, this, [this] {
        QWidget* top = window();
        // Zoom is a toggle judged by the window's state at the click, so it stays right when the
        // window was maximized by other means.
        if (top->isMaximized())
            top->showNormal();
        else
            top->showMaximized();
    });

    setAttribute(Qt::WA_MouseTracking);
}

// The kind is cast unchecked, so pass only WindowFrameButton::Kind values. The group is the
// button's parent and deletes it.
WindowFrameButton* OsXWindowFrameButtonsGroup::addButton(int kind)
{
    auto* button = new WindowFrameButton(WindowFrameButton::Kind(kind), this);
    // The size is frozen at the hint, so the layout cannot stretch or squeeze the button.
    button->setFixedSize(button->sizeHint());
    button->setContentsMargins(0, 0, 0, 0);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout()->addWidget(button);
    return button;
}

void OsXWindowFrameButtonsGroup::enableCloseButton(bool enabled)
{
    m_close->setEnabled(enabled);
}

void OsXWindowFrameButtonsGroup::enableMinimizeButton(bool enabled)
{
    m_minimize->setEnabled(enabled);
}

// Maximizing belongs to the zoom button, so disabling it also blocks the way back to normal size
// from here.
void OsXWindowFrameButtonsGroup::enableMaximizeButton(bool enabled)
{
    m_zoom->setEnabled(enabled);
}

void OsXWindowFrameButtonsGroup::setHighlighted(bool highlighted)
{
    for (WindowFrameButton* button : {m_close, m_minimize, m_zoom})
        button->setHighlighted(highlighted);
}

void OsXWindowFrameButtonsGroup::enterEvent(QEvent*)
{
    setHighlighted(true);
}

void OsXWindowFrameButtonsGroup::leaveEvent(QEvent*)
{
    // Moving from the group onto one of its buttons sends the group no leave event, so the
    // highlight holds across the row.
    setHighlighted(false);
}

} // namespace updater
} // namespace bvo
