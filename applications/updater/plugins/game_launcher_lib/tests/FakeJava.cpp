/*
 * Stands in for a Java runtime in tests: a shell script that records how it was called and ends as
 * the test wishes. Test and script talk through files in the script's own folder: "code", "stderr"
 * and "hold" steer it, while "users" and the "run." files report back.
 */
#include "FakeJava.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

FakeJava::FakeJava(const QString& name) : m_path(m_dir.filePath(name))
{
    // The user is noted before the check for "-version", so probes show up in users() but not in
    // runs(). The process id in the file names keeps parallel runs apart. Without a "code" file
    // the script exits with 0; with "crash" in it, it kills itself with SIGSEGV.
    writeFile(m_path, "#!/bin/sh\n"
                      "d=$(dirname \"$0\")\n"
                      "id -u >> \"$d/users\"\n"
                      "case \" $* \" in *\" -version \"*) exit 0;; esac\n"
                      "printf '%s\\n' \"$@\" > \"$d/run.$$.args\"\n"
                      "pwd > \"$d/run.$$.cwd\"\n"
                      "[ -f \"$d/stderr\" ] && cat \"$d/stderr\" >&2\n"
                      "while [ -f \"$d/hold\" ]; do sleep 0.02; done\n"
                      "code=$(cat \"$d/code\" 2>/dev/null || echo 0)\n"
                      "[ \"$code\" = crash ] && kill -SEGV $$\n"
                      "exit \"$code\"\n");
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FakeJava::setExitCode(const QString& code)
{
    writeFile(m_dir.filePath(QStringLiteral("code")), code.toUtf8());
}

void FakeJava::setStandardError(const QByteArray& text)
{
    writeFile(m_dir.filePath(QStringLiteral("stderr")), text);
}

// Without the execute permission the system refuses to run the script, so the start itself fails.
void FakeJava::refuseStarts()
{
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

// A held run has already written its files, so runs() lists it while it waits. Removing the file
// frees all waiting runs, which look for it every 0.02 seconds.
void FakeJava::hold(bool held)
{
    const QString file = m_dir.filePath(QStringLiteral("hold"));
    if (held)
        writeFile(file, QByteArray());
    else
        QFile::remove(file);
}

// Runs come in the order of their file names, not of their starts. The arguments were written one
// per line, so one that contains a line break comes back as two.
QList<FakeJava::Run> FakeJava::runs() const
{
    QList<Run> runs;
    const QDir dir(m_dir.path());
    // The working directory is written last: a run is complete with it.
    for (const QString& name : dir.entryList({QStringLiteral("run.*.cwd")})) {
        Run run;
        run.workingDirectory = QString::fromUtf8(readFile(dir.filePath(name))).trimmed();
        QString argsFile = name;
        argsFile.replace(QLatin1String(".cwd"), QLatin1String(".args"));
        run.arguments = QString::fromUtf8(readFile(dir.filePath(argsFile))).split(QLatin1Char('\n'));
        run.arguments.removeLast(); // after the last newline
        runs.append(run);
    }
    return runs;
}

QStringList FakeJava::users() const
{
    return QString::fromUtf8(readFile(m_dir.filePath(QStringLiteral("users")))).split('\n', Qt::SkipEmptyParts);
}

// The script writes its records beside itself, so the new user needs the folder as well as the
// script. The group stays as it is, and mode 0755 lets other users into the folder. False when the
// system refuses a change.
bool FakeJava::giveTo(uid_t user)
{
    for (const QString& path : {m_dir.path(), m_path}) {
        if (::chown(QFile::encodeName(path).constData(), user, gid_t(-1)) != 0)
            return false;
    }
    return ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0;
}
