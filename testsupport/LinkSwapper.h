#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A process of another user that exchanges two names of one file system (a
// folder of a game and a symbolic link of its own) over and over, as fast
// as the system lets it, with renameat2's RENAME_EXCHANGE: what a player on
// a shared machine can do to a privileged process that acts on a path a
// moment after it checked it. Either name is there at every instant, and
// the process leaves both as they were. With a trigger, it makes one
// exchange instead, right after the privileged process first opens that
// file (inotify tells the player as soon as anyone opens a file in a folder
// the player may read), and holds it until that run ends.
//
// Toggled instead, it makes a symbolic link at a name where nothing stands
// and removes it again, a few tens of microseconds apart, over and over:
// what a player does at the path of a folder a privileged process is about
// to make in a folder anyone may write (/tmp). A name taken meanwhile by
// anything else is left alone.
//
// The process is forked before it is needed and only makes system calls:
// the test's threads do not matter to it.
class LinkSwapper
{
public:
    enum Mode {
        Exchange, // `first` and `second` exchanged
        Toggle,   // a link at `first` to `second`, made and removed
    };
    // Forks the process, which becomes `uid`:`gid` (no other group), watches
    // `trigger`'s folder when given, and waits for start(). Needs root.
    LinkSwapper(const QString& first, const QString& second, uid_t uid, gid_t gid,
                const QString& trigger = QString(), Mode mode = Exchange);
    // Stops the process and waits for it.
    ~LinkSwapper();
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;

    // False with errorString() when the process could not start or become
    // the user.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

    // Starts the exchanges, for `milliseconds` at most; with a `run`, they
    // end once that process has ended too. The exchange at a trigger waits
    // for the trigger and lasts until the run ends, whatever `milliseconds`.
    void start(int milliseconds, pid_t run = 0);
    bool started() const { return m_started; }
    // Ends the exchanges and waits for the process: false with
    // errorString() when an exchange failed or the names could not be put
    // back as they were.
    bool stop();
    // The exchanges made (links made, toggled), once stopped.
    qint64 exchanges() const { return m_exchanges; }
    // Of those, the ones made while start()'s `run` still ran, once stopped.
    qint64 exchangesDuringRun() const { return m_exchangesDuringRun; }

private:
    // What the process tells, once ready and once at its end.
    struct Report
    {
        int error = 0;        // errno of what failed, 0 when nothing did
        int restored = 1;     // both names are as they were
        qint64 exchanges = 0; // made so far
        qint64 duringRun = 0; // made before a look that found the run still there
    };
    // What start() tells the process.
    struct Order
    {
        int milliseconds = 0;
        pid_t run = 0;
    };
    // One exchange, or one link made and removed; false with errno when it
    // failed.
    using Step = bool (*)(const QByteArray& first, const QByteArray& second, qint64* made);

    // The names exchanged, and the trigger's folder and name, if any.
    struct Names
    {
        QByteArray first;
        QByteArray second;
        QByteArray triggerFolder;
        QByteArray triggerName;
    };

    [[noreturn]] static void swap(int control, int report, const Names& names, uid_t uid, gid_t gid, Mode mode);
    static void overAndOver(int control, int run, const Order& order, const Names& names, Step step, Report* state);
    static void onceAtOpen(int control, int run, int watch, const Names& names, Report* state);
    bool readReport(Report* report);

    pid_t m_pid = -1;
    int m_control = -1; // closed to end the exchanges
    int m_report = -1;
    bool m_ready = false;
    bool m_started = false;
    qint64 m_exchanges = 0;
    qint64 m_exchangesDuringRun = 0;
    QString m_first;
    QString m_error;
};
