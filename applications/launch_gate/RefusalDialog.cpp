#include "RefusalDialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace {

// A code line no longer than this fits a message box on any screen from
// 800 px wide: the box wraps its text at word boundaries only, and a code
// of 130 digits on one line would leave it.
const int CodeLineLength = 48;

// `code` cut into the fewest lines of at most CodeLineLength digits, of
// nearly equal length.
QString groupedCode(const QString& code)
{
    const int lines = qMax(1, (code.size() + CodeLineLength - 1) / CodeLineLength);
    const int length = (code.size() + lines - 1) / lines;
    QStringList parts;
    for (int i = 0; i < code.size(); i += length)
        parts << code.mid(i, length);
    return parts.join(QLatin1Char('\n'));
}

} // namespace

RefusalDialog::RefusalDialog(const GateTexts& texts, const QString& supportCode, const QUrl& supportUrl)
    : m_code(supportCode), m_supportUrl(supportUrl)
{
    setIcon(QMessageBox::Warning);
    setWindowTitle(texts.unsupportedSystemTitle);
    setText(texts.unsupportedSystemTitle);
    setInformativeText(QString(texts.unsupportedSystemMessage).replace(QLatin1String("%@"), groupedCode(supportCode)));
    // The code is read out to customer service, or copied from the screen.
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
