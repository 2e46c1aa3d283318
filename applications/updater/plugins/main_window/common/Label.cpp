/*
 * Keeps the plain texts and the colour apart from the markup that QLabel displays. Changing a
 * text, or the pointer entering or leaving, runs updateText(), which picks the text to show and
 * rebuilds the whole markup. Changing the colour alone does not rebuild it.
 */
#include "Label.h"

#include <QApplication>
#include <QFont>

namespace bvo {
namespace updater {

const char* const LABEL_TEMPLATE = "<html><head><style type=\"text/css\">*{color : %1;}*:link { color : yellow; }"
                                   "a:hover { color : white; }</style></head><body>%2</body></html>";

Label::Label(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setColor(Qt::white);
    setFont(QFont(QStringLiteral("Myriad pro"), 12));
    connect(this, &QLabel::linkHovered, this, &Label::onLinkHovered);
}

// QLabel::setText() is not virtual, so a call through a QLabel pointer bypasses the template and
// leaves m_text unchanged.
void Label::setText(const QString& text)
{
    m_text = text;
    updateText();
}

void Label::setAlternativeText(const QString& text)
{
    m_alternativeText = text;
    updateText();
}

void Label::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Label::setFontSize(int pointSize)
{
    // font() returns a copy, so the change takes effect only through setFont().
    QFont font = this->font();
    font.setPointSize(pointSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    setFont(font);
}

void Label::enterEvent(QEvent* event)
{
    m_hovered = true;
    updateText();
    QWidget::enterEvent(event);
}

void Label::leaveEvent(QEvent* event)
{
    if (m_hovered) {
        m_hovered = false;
        updateText();
    }
    QApplication::restoreOverrideCursor();
    QWidget::leaveEvent(event);
}

void Label::onLinkHovered(const QString& link)
{
    if (link.isNull())
        QApplication::restoreOverrideCursor();
    else
        QApplication::setOverrideCursor(Qt::PointingHandCursor);
}

void Label::updateText()
{
    // The alternative text wins only while hovered and when not empty. White with "Ready" gives a
    // rule with #ffffff and "Ready" as the body.
    const QString shown = m_hovered && !m_alternativeText.isEmpty() ? m_alternativeText : m_text;
    // One pass: a "%1" inside the text stays as written.
    QLabel::setText(QString::fromLatin1(LABEL_TEMPLATE).arg(m_color.name(), shown));
}

} // namespace updater
} // namespace bvo
