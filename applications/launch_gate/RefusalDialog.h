#pragma once

#include "GateTexts.h"

#include <QMessageBox>
#include <QUrl>

class QPushButton;
class QTextEdit;

// The alert that refuses an unsupported system: the title, the message with
// the support code, and the buttons quit, support and clipboard in that
// order. The clipboard button copies the code and leaves the alert open; quit
// and support end it, support after opening the support page.
class RefusalDialog : public QMessageBox
{
    Q_OBJECT

public:
    // `supportUrl` is a checked http or https address (GateSettings).
    RefusalDialog(const GateTexts& texts, const QString& supportCode, const QUrl& supportUrl);

    // Shows the alert modally until quit or support ends it.
    void run();

    QPushButton* quitButton() const { return m_quit; }
    QPushButton* supportButton() const { return m_support; }
    QPushButton* clipboardButton() const { return m_clipboard; }

private:
    void copyToClipBoard();
    void showInformativeTextWrapped();

    QString m_code;
    QUrl m_supportUrl;
    // Owned by the message box.
    QPushButton* m_quit;
    QPushButton* m_support;
    QPushButton* m_clipboard;
    QTextEdit* m_informative = nullptr;
};
