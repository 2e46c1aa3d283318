#include "StopDialog.h"

#include <QPushButton>

StopDialog::StopDialog(const QString& reason, const QString& quitText)
{
    setIcon(QMessageBox::Critical);
    setWindowTitle(QStringLiteral("Quenzo"));
    // A path in the reason may hold anything: it is never read as markup.
    setTextFormat(Qt::PlainText);
    setText(reason);
    m_quit = addButton(quitText, QMessageBox::AcceptRole);
    setDefaultButton(m_quit);
    setEscapeButton(m_quit);
}
