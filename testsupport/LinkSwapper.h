#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A process of another user that exchanges two names of one file system (a
// folder of a game and a symbolic link of its own) over and over, as fast
// as the system lets it, with renameat2's RENAME_EXCHANGE: what a player on
// a shared machine can do to a privileged process that acts on a path a
// moment after it checked it. Either name is there at every instant, and
// the process leaves both as they were.
//
// The process is forked before it is needed and only makes system calls:
// the test's threads do not matter to it.
class LinkSwapper
{
public:
    // Forks the process, which becomes `uid`:`gid` (no other group) and
    // waits for start(). Needs root.
    LinkSwapper(const QString& first, const QString& second, uid_t uid, gid_t gid);
    // Stops the process and waits for it.
    ~LinkSwapper();
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;

    // False with errorString() when the process could not start or become
    // the user.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

    // Starts the exchanges, for `milliseconds` at most.
    void start(int milliseconds);
    bool started() const { return m_started; }
    // Ends the exchanges and waits for the process: false with
    // errorString() when an exchange failed or the names could not be put
    // back as they were.
    bool stop();
    // The exchanges made, once stopped.
    qint64 exchanges() const { return m_exchanges; }

private:
    // What the process tells, once ready and once at its end.
    struct Report
    {
        int error = 0;        // errno of what failed, 0 when nothing did
        int restored = 1;     // both names are as they were
        qint64 exchanges = 0; // made so far
    };

    [[noreturn]] static void swap(int control, int report, const QByteArray& first, const QByteArray& second,
                                  uid_t uid, gid_t gid);
    bool readReport(Report* report);

    pid_t m_pid = -1;
    int m_control = -1; // closed to end the exchanges
    int m_report = -1;
    bool m_ready = false;
    bool m_started = false;
    qint64 m_exchanges = 0;
    QString m_first;
    QString m_error;
};
