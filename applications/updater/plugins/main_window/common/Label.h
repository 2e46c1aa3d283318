#pragma once

#include <QColor>
#include <QLabel>

namespace bvo {
namespace updater {

// The markup a Label shows its text in: %1 the colour (#rrggbb), %2 the text.
extern const char* const LABEL_TEMPLATE;

// A text widget of the skin: its text goes into LABEL_TEMPLATE in one
// colour, and an alternative text, when there is one, shows while the
// pointer is over it. The QLabel itself always holds the markup.
class Label : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit Label(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QString text() const { return m_text; }
    QColor color() const { return m_color; }

public slots:
    void setText(const QString& text);
    void setAlternativeText(const QString& text);
    // Used by the next refresh of the markup; set it before the first text.
    void setColor(const QColor& color);
    void setFontSize(int pointSize);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private slots:
    void onLinkHovered(const QString& link);

private:
    void updateText();

    bool m_hovered = false;
    QColor m_color;
    QString m_alternativeText;
    QString m_text;
};

} // namespace updater
} // namespace bvo
