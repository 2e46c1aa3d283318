#pragma once

#include <QAbstractButton>

namespace bvo {
namespace updater {

// One of the three round window buttons of a frameless window, painted in
// the usual close / minimise / zoom colours. Its symbol shows only while it
// is highlighted, which its group decides for all three at once.
class WindowFrameButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum Kind { Close = 0, Minimize = 1, Zoom = 2 };

    explicit WindowFrameButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Kind m_kind;
    bool m_highlighted = false;
};

} // namespace updater
} // namespace bvo
