#include "RefusalDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtMath>

namespace {

// Width of the informative text: about 50 digits of the support code a
// line, well inside the box that QMessageBox allows on an 800 px screen.
const int TextWidthInDigits = 50;

// The label of `box` that shows `text`, found by what it shows rather than by
// the message box's private object names.
QLabel* labelShowing(const QMessageBox& box, const QString& text)
{
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

} // namespace

RefusalDialog::RefusalDialog(const GateTexts& texts, const QString& supportCode, const QUrl& supportUrl)
    : m_code(supportCode), m_supportUrl(supportUrl)
{
    setIcon(QMessageBox::Warning);
    setWindowTitle(texts.unsupportedSystemTitle);
    setText(texts.unsupportedSystemTitle);
    setInformativeText(QString(texts.unsupportedSystemMessage).replace(QLatin1String("%@"), supportCode));
    showInformativeTextWrapped();
    // One role for all three keeps them in this order whatever the style's
    // button layout.
    m_quit = addButton(texts.quitButtonText, QMessageBox::ActionRole);
    m_support = addButton(texts.supportButtonText, QMessageBox::ActionRole);
    m_clipboard = addButton(texts.clipboardButonText, QMessageBox::ActionRole);
    setDefaultButton(m_quit);
    setEscapeButton(m_quit);
    // Every button of a message box ends it; this one must not.
    disconnect(m_clipboard, &QAbstractButton::clicked, nullptr, nullptr);
    connect(m_clipboard, &QAbstractButton::clicked, this, &RefusalDialog::copyToClipBoard);
}

void RefusalDialog::run()
{
    exec();
    if (clickedButton() == m_support)
        QDesktopServices::openUrl(m_supportUrl);
}

void RefusalDialog::copyToClipBoard()
{
    QGuiApplication::clipboard()->setText(m_code);
}

void RefusalDialog::showInformativeTextWrapped()
{
    // The message box's label wraps at word boundaries only: the support
    // code, one word of 130 digits and more, would leave the box. The same
    // text is shown where a word too long for a line is cut anywhere, and
    // the mouse selects the code exactly, without line breaks.
    QLabel* label = labelShowing(*this, informativeText());
    auto* grid = qobject_cast<QGridLayout*>(layout());
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0)
        return;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    m_informative = new QTextEdit(this);
    m_informative->setObjectName(QStringLiteral("informativeText"));
    m_informative->setPlainText(label->text());
    m_informative->setReadOnly(true);
    m_informative->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_informative->setFrameShape(QFrame::NoFrame);
    m_informative->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_informative->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_informative->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_informative->viewport()->setAutoFillBackground(false);
    m_informative->setFont(label->font());
    const int width = m_informative->fontMetrics().horizontalAdvance(QString(TextWidthInDigits, QLatin1Char('0')));
    m_informative->setLineWrapMode(QTextEdit::FixedPixelWidth);
    m_informative->setLineWrapColumnOrWidth(width);
    m_informative->document()->setTextWidth(width);
    const int height = qCeil(m_informative->document()->documentLayout()->documentSize().height());
    m_informative->setFixedSize(width, height);
    m_informative->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->removeWidget(label);
    label->hide();
    grid->addWidget(m_informative, row, column, rowSpan, columnSpan);
}
