#pragma once

#include <QMessageBox>

class QPushButton;

// The box that tells why the gate stops before it could start anything: the
// reason, word for word as the console line gives it, and one button, quit.
class StopDialog : public QMessageBox
{
    Q_OBJECT

public:
    StopDialog(const QString& reason, const QString& quitText);

    QPushButton* quitButton() const { return m_quit; }

private:
    QPushButton* m_quit; // owned by the message box
};
