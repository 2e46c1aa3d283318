/*
 * Fills a message box from a FolderProblem, with one button to leave it, and judges from the Qt
 * platform's name whether a box is worth showing.
 */
#include "StartFailureBox.h"

#include "FolderProblem.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace bvo {
namespace updater {

StartFailureBox::StartFailureBox(const FolderProblem& problem, QWidget* parent) : QMessageBox(parent)
{
    setIcon(QMessageBox::Critical);
    setWindowTitle(tr("Updater"));
    setTextFormat(Qt::PlainText);
    setText(problem.headline());
    setInformativeText(problem.reason() + QStringLiteral("\n\n") + problem.advice());
    // Qt guesses the informative text's format: it is told.
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // As both default and escape button, the one button also answers Enter, Esc and the closing of
    // the window.
    m_quit = addButton(tr("Quit"), QMessageBox::AcceptRole);
    setDefaultButton(m_quit);
    setEscapeButton(m_quit);
}

bool StartFailureBox::canShow()
{
    // The name is empty until the application object exists, so an earlier call gets false.
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != QLatin1String("offscreen") && !platform.startsWith(QLatin1String("minimal"));
}

} // namespace updater
} // namespace bvo
