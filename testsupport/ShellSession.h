#pragma once

#include "PseudoTerminal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

// A login session on a pseudo-terminal of the test's own, as a shell holds
// one: a session leader whose controlling terminal is the terminal runs one
// program with the terminal as its standard input, output and error, waits
// for it, and stays until end(), so that whatever the program left in the
// session keeps the terminal as its own. The test reads what the terminal
// shows and what waits on its input, typed for the shell to read next.
//
// The terminal's input is raw (no echo, no line editing): every byte typed
// waits there, whole lines or not. The session leader is forked and only
// makes system calls: the test's threads do not matter to it.
class ShellSession
{
public:
    // Opens the terminal; isReady() says whether it could.
    ShellSession();
    // Kills the program if it still runs, ends the session and waits.
    ~ShellSession();
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    bool isReady() const { return m_terminal.isOpen(); }
    QString errorString() const { return m_error; }

    // Runs `program` in the session with `environment` ("NAME=value"
    // entries, the whole of it); false with errorString() when the session
    // or the program could not start.
    bool start(const QString& program, const QStringList& arguments, const QStringList& environment);
    // The program's process id once started.
    pid_t pid() const { return m_pid; }
    // Reads what the terminal shows until the program has ended or
    // `milliseconds` have passed; true when it has ended.
    bool waitForFinished(int milliseconds);
    // Reads what the terminal shows for `milliseconds`, or until `done`
    // says so.
    void keepReading(int milliseconds, const std::function<bool()>& done);
    // Ends the program at once.
    void kill();
    // Its exit code; -1 while it runs, or when a signal ended it.
    int exitCode() const { return m_exitCode; }
    // Everything the terminal showed so far.
    QByteArray output() const { return m_output; }
    // What waits on the terminal's input, taken from it; before end().
    QByteArray takeTypedInput();
    // Ends the session: its leader leaves, the terminal hangs up on what
    // stayed in it.
    void end();

private:
    // Reads the terminal and the leader's reports for up to `milliseconds`.
    void readFor(int milliseconds);
    bool readReport();

    PseudoTerminal m_terminal;
    pid_t m_leader = -1;
    pid_t m_pid = -1;
    int m_control = -1; // closed to end the session
    int m_report = -1;  // the program's id, then its wait status
    bool m_ended = false;
    int m_exitCode = -1;
    QByteArray m_output;
    QString m_error;
};
