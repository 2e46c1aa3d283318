#include "RefusalDialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPushButton>

RefusalDialog::RefusalDialog(const GateTexts& texts, const QString& supportCode, const QUrl& supportUrl)
    : m_code(supportCode), m_supportUrl(supportUrl)
{
    setIcon(QMessageBox::Warning);
    setWindowTitle(texts.unsupportedSystemTitle);
    setText(texts.unsupportedSystemTitle);
    setInformativeText(QString(texts.unsupportedSystemMessage).replace(QLatin1String("%@"), supportCode));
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
