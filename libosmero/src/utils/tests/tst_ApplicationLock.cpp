/*
 * Tests the lock between real processes, forking children that try or hold it while the test
 * process does the same. Every case runs in a temporary directory of its own: init() points TMPDIR
 * there before a lock is made, and cleanup() puts the old value back. Some cases prepare the lock
 * directory by hand with a link or loose permissions, and expect the lock to be refused without a
 * file appearing elsewhere.
 */
#include <bvo/osmero/utils/ApplicationLock.h>

#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using bvo::osmero::ApplicationLock;

namespace {

// Whether a fresh process can take the lock `name`: record locks belong to
// the process, so only another process sees this one's locks.
bool lockableByAnotherProcess(const QString& name)
{
    // A forked child does not inherit its parent's record locks, so it competes like a stranger.
    // It leaves through _exit, which skips the exit handlers and buffered output copied from the
    // test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ApplicationLock lock(name);
        ::_exit(lock.lock() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that crashed did not exit normally and counts as refused.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process that holds the lock `name` until its control pipe closes.
class LockHolder
{
public:
    // Returns once the child has reported its attempt, so locked() is final from then on. If a
    // pipe or the fork fails, locked() stays false.
    explicit LockHolder(const QString& name)
    {
        int ready[2];
        int control[2];
        if (::pipe(ready) != 0 || ::pipe(control) != 0)
            return;
        m_pid = ::fork();
        // The child has to close its copy of the control pipe's write end: while it kept one open,
        // its read below would never see end of file and it would not exit.
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(control[1]);
            ApplicationLock lock(name);
            const char answer = lock.lock() ? 'y' : 'n';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            char byte;
            while (::read(control[0], &byte, 1) > 0) {
            }
            // Exits without unlocking: the system releases the lock.
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(control[0]);
        m_control = control[1];
        // Stays 'n' when the child dies before answering: the parent has closed its own write end,
        // so the read returns 0 instead of blocking.
        char answer = 'n';
        m_locked = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }

    ~LockHolder() { exit(); }

    bool locked() const { return m_locked; }

    // Closing the control pipe ends the child's read loop, and waitpid returns after the child is
    // gone, so its lock is free by then. Clearing m_pid makes the destructor's second call do
    // nothing.
    void exit()
    {
        if (m_pid <= 0)
            return;
        ::close(m_control);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_control = -1;
    bool m_locked = false;
};

// Must match the path ApplicationLock builds under the temporary directory, since the cases below
// inspect it or create it beforehand.
QString lockDirectory(const QTemporaryDir& temp)
{
    return temp.filePath(QStringLiteral("osmero-locks-%1").arg(::getuid()));
}

} // namespace

class tst_ApplicationLock : public QObject
{
    Q_OBJECT

private:
    QString m_systemTemp;
    QScopedPointer<QTemporaryDir> m_temp;

private slots:
    void initTestCase()
    {
        // Saved before init() changes TMPDIR, so that each case's directory is made beside the
        // previous one and not inside it.
        m_systemTemp = QDir::tempPath();
    }

    void init()
    {
        m_temp.reset(new QTemporaryDir(m_systemTemp + QStringLiteral("/tst_ApplicationLock-XXXXXX")));
        QVERIFY(m_temp->isValid());
        // QDir::tempPath() follows TMPDIR: each case gets its own.
        qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
        QCOMPARE(QDir::tempPath(), QDir::cleanPath(m_temp->path()));
    }

    void cleanup()
    {
        m_temp.reset();
        qputenv("TMPDIR", QFile::encodeName(m_systemTemp));
    }

    void twoProcessesContend()
    {
        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY2(lock.lock(), "the first process takes the lock");
        QVERIFY2(!lockableByAnotherProcess(QStringLiteral("updater.lock")), "a second process must be refused");
        // Shows that the refusal above concerns this name and not the whole directory.
        QVERIFY2(lockableByAnotherProcess(QStringLiteral("other.lock")), "another name is free");
        QVERIFY(lock.unlock());
        QVERIFY2(lockableByAnotherProcess(QStringLiteral("updater.lock")), "free again after unlock");
    }

    void holderThatExitsReleases()
    {
        LockHolder holder(QStringLiteral("updater.lock"));
        QVERIFY2(holder.locked(), "the other process takes the lock");
        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY2(!lock.lock(), "held by another process");
        holder.exit();
        QVERIFY2(lock.lock(), "released when its holder exits");
    }

    void sameProcessLocksAgain()
    {
        ApplicationLock first(QStringLiteral("updater.lock"));
        ApplicationLock second(QStringLiteral("updater.lock"));
        QVERIFY(first.lock());
        QVERIFY(first.lock());
        // A second object in the same process is no rival, so this lock cannot keep two users
        // within one process apart.
        QVERIFY2(second.lock(), "record locks belong to the process");
    }

    void unlockWithoutLock()
    {
        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY(!lock.unlock());
    }

    // A name with a folder in it fails, because that folder is not created for the lock.
    void missingDirectoryPart()
    {
        ApplicationLock lock(QStringLiteral("missing/updater.lock"));
        QVERIFY(!lock.lock());
    }

    void lockFileIsPrivate()
    {
        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY(lock.lock());
        struct stat info;
        const QByteArray directory = QFile::encodeName(lockDirectory(*m_temp));
        // lstat does not follow links, so a link to a directory would fail the next check.
        QCOMPARE(::lstat(directory.constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(int(info.st_mode & 0777), 0700);
        QCOMPARE(::lstat((directory + "/updater.lock").constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        // The owner's bits are left open: 0600 passes, while 0644 leaves 044 and fails.
        QCOMPARE(int(info.st_mode & 077), 0);
    }

    void symlinkIsRefused()
    {
        const QString directory = lockDirectory(*m_temp);
        // The directory is made private first, so the link is what remains to be refused.
        QVERIFY(QDir().mkdir(directory));
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString target = m_temp->filePath(QStringLiteral("victim"));
        // The target does not exist: an open that followed the link and created the file would
        // make it appear, which the last check would notice.
        QVERIFY(QFile::link(target, directory + QStringLiteral("/updater.lock")));

        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY2(!lock.lock(), "a symbolic link in place of the lock file must be refused");
        QVERIFY2(!QFile::exists(target), "the link's target must not be created");
    }

    void sharedDirectoryIsRefused()
    {
        const QString directory = lockDirectory(*m_temp);
        QVERIFY(QDir().mkdir(directory));
        // Set by chmod because the mode given by mkdir is cut down by the umask.
        QCOMPARE(::chmod(QFile::encodeName(directory).constData(), 0777), 0);
        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY2(!lock.lock(), "a lock directory others can write to must be refused");
    }

    void symlinkedDirectoryIsRefused()
    {
        const QString elsewhere = m_temp->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // The real directory has the mode a lock directory should have, which leaves the link as
        // the reason for refusal.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QVERIFY(QFile::link(elsewhere, lockDirectory(*m_temp)));
        ApplicationLock lock(QStringLiteral("updater.lock"));
        QVERIFY(!lock.lock());
        QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/updater.lock")));
    }
};

QTEST_GUILESS_MAIN(tst_ApplicationLock)
#include "tst_ApplicationLock.moc"
