#pragma once

#include <QByteArray>
#include <QString>

// A terminal of the test's own, as root's shell has one: a pseudo-terminal
// whose far side (the slave) a test's process takes as its controlling
// terminal, and whose near side (the master) the test reads what is shown
// on. The test keeps the slave open too, never as its own terminal, in raw
// mode: queuedInput() then returns whatever was typed into it, as a shell
// would read it, or injected there with TIOCSTI.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return m_slave >= 0; }
    QString errorString() const { return m_error; }
    // "/dev/pts/N".
    QString slavePath() const { return m_path; }
    // The test's own descriptor of the slave, which a child may inherit.
    int slave() const { return m_slave; }
    // The near side, to wait on with poll(); reading it is shown's.
    int master() const { return m_master; }

    // What waits to be read on the slave, read now without waiting.
    QByteArray queuedInput();
    // What was written to the terminal so far, read now without waiting.
    QByteArray shown();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_error;
};
