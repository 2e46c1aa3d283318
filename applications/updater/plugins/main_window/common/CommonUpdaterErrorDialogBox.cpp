#include "CommonUpdaterErrorDialogBox.h"

#include "Label.h"
#include "LinkGate.h"
#include "SkinnedButton.h"

#include <vornik/Logger.h>

#include <QDesktopServices>
#include <QGraphicsProxyWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace bvo {
namespace updater {

namespace {

const int kButtonBand = 30;
const int kMargin = 5;
// The details follow the message in a smaller, quieter type.
const char* const kDetailsPart = "<p style=\"color: #9a9a9a; font-size: small;\">%1</p>";
// The answer to the player's click on Details, as plain as the message.
const char* const kNotePart = "<p style=\"color: #d8d8d8;\">%1</p>";

QPixmap buttonFrame(const QColor& colour)
{
    QPixmap frame(10, 30);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setPen(colour);
    painter.drawRect(0, 0, frame.width() - 1, frame.height() - 1);
    return frame;
}

} // namespace

CommonUpdaterErrorDialogBox::CommonUpdaterErrorDialogBox()
    : m_textArea(new QScrollArea), m_proxy(new QGraphicsProxyWidget(this)), m_label(new Label())
{
    m_label->setAutoFillBackground(false);
    m_label->setAttribute(Qt::WA_NoSystemBackground);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // Links go through the link gate rather than straight to the desktop.
    m_label->setOpenExternalLinks(false);
    connect(m_label, &QLabel::linkActivated, this, &CommonUpdaterErrorDialogBox::openLink);
    m_label->setFontSize(15);

    // The box's own background shows through the area.
    m_textArea->setFrameShape(QFrame::NoFrame);
    m_textArea->setAttribute(Qt::WA_NoSystemBackground);
    m_textArea->setAutoFillBackground(false);
    m_textArea->viewport()->setAutoFillBackground(false);
    m_textArea->viewport()->setAttribute(Qt::WA_NoSystemBackground);
    QPalette palette = m_textArea->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_textArea->setPalette(palette);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textArea->setWidget(m_label);
    m_proxy->setWidget(m_textArea);
    // The area's widgets are drawn into the scene, not onto the screen: a
    // scroll moves the label, and the scene repaints the whole area at once
    // rather than relying on what the move marked dirty, however fast the
    // wheel turns.
    connect(m_textArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_proxy->update(); });
    // The area covers the box's text part and nothing beyond it.
    updateLayout();
}

CommonUpdaterErrorDialogBox::~CommonUpdaterErrorDialogBox()
{
    // The proxy lets go of the text area before it deletes it (the label
    // with it): deleted on its own, the area would first be hidden, and the
    // proxy would move the focus among items of a scene that is going.
    delete m_proxy;
}

void CommonUpdaterErrorDialogBox::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    updateLayout();
    TooltipBase::paint(painter, option, widget);
}

void CommonUpdaterErrorDialogBox::setError(const UpdaterError& error)
{
    m_currentError = error;
    m_note.clear();
    m_label->setColor(QColor(error.level() != UpdaterError::Critical ? "#c41f1f" : "#FF9900"));
    showText();
    bvLog(0) << error.html();
    if (!m_detailsButton) {
        m_detailsButton = addButton(tr("Details"));
        connect(m_detailsButton, &SkinnedButton::clicked, this, &CommonUpdaterErrorDialogBox::showDetails);
    }
    fitHeight();
}

void CommonUpdaterErrorDialogBox::setNote(const QString& note)
{
    m_note = note;
    showText();
    bvLog(0) << note;
    fitHeight();
}

void CommonUpdaterErrorDialogBox::showText()
{
    // Engine messages may quote what a server sent: only HTML our plug-ins
    // wrote is shown as markup.
    QString text = m_currentError.hasHtml() ? m_currentError.html()
                                            : m_currentError.html().toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                             QLatin1String("<br/>"));
    const QString details = m_currentError.details();
    if (!details.isEmpty())
        text += QString::fromLatin1(kDetailsPart).arg(details.toHtmlEscaped());
    if (!m_note.isEmpty())
        text += QString::fromLatin1(kNotePart).arg(m_note.toHtmlEscaped());
    m_label->setText(text);
}

SkinnedButton* CommonUpdaterErrorDialogBox::addButton(const QString& text)
{
    auto* button = new SkinnedButton(this);
    button->setText(text);
    button->setPixmap(SkinnedButton::Normal, buttonFrame(Qt::lightGray));
    button->setTextColor(Qt::lightGray, SkinnedButton::Normal);
    button->setPixmap(SkinnedButton::Hover, buttonFrame(Qt::white));
    button->setTextColor(Qt::white, SkinnedButton::Hover);
    m_buttons.append(button);
    updateLayout();
    return button;
}

void CommonUpdaterErrorDialogBox::updateLayout()
{
    const QRectF r = rect();
    const int width = qRound(r.width());
    const int height = qMax(0, qRound(r.height()) - kButtonBand);
    m_proxy->setPos(r.topLeft());
    // An empty area would still take its scroll bars' room, over the scene.
    m_proxy->setVisible(width > 0 && height > 0);
    m_textArea->setFixedSize(width, height);
    m_label->setMargin(kMargin);
    m_label->setFixedSize(labelSizeFor(QSize(width, height)));
    int x = kMargin;
    for (SkinnedButton* button : qAsConst(m_buttons)) {
        if (!button->isVisible())
            continue;
        const QRectF b = button->boundingRect();
        button->setPos(x, r.bottom() - b.height() - kMargin);
        x = int(x + kMargin + b.width());
    }
}

QSize CommonUpdaterErrorDialogBox::labelSizeFor(const QSize& area)
{
    // Measuring lays the whole text out again, and the label repaints after
    // each layout: measured at every paint, a shown box would never stop
    // painting. So the label is measured again only when something its size
    // depends on has changed (its font among them: the scene's font reaches
    // the label after the first measure), and until two measures in a row
    // agree: a long text's first layout on a screen can differ from the one
    // it keeps once the label has been drawn.
    const LabelMeasure measure{area, m_label->QLabel::text(), m_label->font(), m_label->margin(),
                               m_textArea->verticalScrollBar()->sizeHint().width()};
    if (m_labelSizeSettled && measure == m_measuredFor)
        return m_labelSize;
    QSize size = area;
    if (m_label->heightForWidth(area.width()) > area.height()) {
        // Taller than the area: the label keeps its text's height and the
        // area scrolls it, beside its scroll bar.
        const int beside = qMax(0, area.width() - measure.scrollBarWidth);
        size = QSize(beside, m_label->heightForWidth(beside));
    }
    m_labelSizeSettled = measure == m_measuredFor && size == m_labelSize;
    m_measuredFor = measure;
    m_labelSize = size;
    return size;
}

void CommonUpdaterErrorDialogBox::setHeightRange(qreal minimum, qreal maximum)
{
    m_minimumHeight = minimum;
    m_maximumHeight = maximum;
    fitHeight();
}

void CommonUpdaterErrorDialogBox::fitHeight()
{
    if (m_maximumHeight > 0) {
        const QRectF r = rect();
        m_label->setMargin(kMargin);
        const qreal needed = m_label->heightForWidth(qRound(r.width())) + kButtonBand;
        const qreal height = qBound(m_minimumHeight, needed, qMax(m_minimumHeight, m_maximumHeight));
        if (height != r.height())
            setRect(r.left(), r.bottom() - height, r.width(), height);
    }
    updateLayout();
}

void CommonUpdaterErrorDialogBox::showDetails()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("bvo://diagnostictool-open")));
}

void CommonUpdaterErrorDialogBox::openLink(const QString& link)
{
    bv_open_link(QUrl(link), LinkScope::WebAndHost);
}

} // namespace updater
} // namespace bvo
