#include "CommonUpdaterErrorDialogBox.h"

#include "Label.h"
#include "LinkGate.h"
#include "SkinnedButton.h"

#include <vornik/Logger.h>

#include <QDesktopServices>
#include <QGraphicsProxyWidget>
#include <QPainter>

namespace bvo {
namespace updater {

namespace {

const int kButtonBand = 30;
const int kMargin = 5;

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

CommonUpdaterErrorDialogBox::CommonUpdaterErrorDialogBox() : m_label(new Label())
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
    auto* proxy = new QGraphicsProxyWidget(this);
    proxy->setWidget(m_label);
}

CommonUpdaterErrorDialogBox::~CommonUpdaterErrorDialogBox()
{
    delete m_label;
}

void CommonUpdaterErrorDialogBox::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    updateLayout();
    TooltipBase::paint(painter, option, widget);
}

void CommonUpdaterErrorDialogBox::setError(const UpdaterError& error)
{
    m_currentError = error;
    m_label->setColor(QColor(error.level() != UpdaterError::Critical ? "#c41f1f" : "#FF9900"));
    // Engine messages may quote what a server sent: only HTML our plug-ins
    // wrote is shown as markup.
    const QString html = error.hasHtml()
                             ? error.html()
                             : error.html().toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    m_label->setText(html);
    bvLog(0) << error.html();
    if (!m_detailsButton) {
        m_detailsButton = addButton(tr("Details"));
        connect(m_detailsButton, &SkinnedButton::clicked, this, &CommonUpdaterErrorDialogBox::showDetails);
    }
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
    m_label->setFixedSize(qRound(r.width()), qMax(0, qRound(r.height()) - kButtonBand));
    m_label->setMargin(kMargin);
    int x = kMargin;
    for (SkinnedButton* button : qAsConst(m_buttons)) {
        if (!button->isVisible())
            continue;
        const QRectF b = button->boundingRect();
        button->setPos(x, r.height() - b.height() - kMargin);
        x = int(x + kMargin + b.width());
    }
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
