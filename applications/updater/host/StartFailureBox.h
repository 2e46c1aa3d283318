#pragma once

#include <QMessageBox>

class QPushButton;

namespace bvo {
namespace updater {

class FolderProblem;

// The box that tells the player why the updater stops before its window
// could open: what it can not do, the path and the system's word for it,
// and what to do; one button, quit. Its text is plain: a path may hold
// anything.
class StartFailureBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit StartFailureBox(const FolderProblem& problem, QWidget* parent = nullptr);

    QPushButton* quitButton() const { return m_quit; }

    // Whether a box would show where the player looks: not on the platforms
    // that draw nowhere (offscreen, minimal), where it would wait for a
    // click that can not come.
    static bool canShow();

private:
    QPushButton* m_quit; // owned by the message box
};

} // namespace updater
} // namespace bvo
