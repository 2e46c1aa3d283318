#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A stand-in for a program the launcher starts: a shell script in a private
// folder that records the user id of every run, answers "-version" with
// success, records the arguments and the working directory of every other
// run, writes the text of "stderr" to its
// standard error, waits while "hold" exists, then exits with the code in
// "code" (0 without it), or with SIGSEGV when "code" says "crash".
class FakeJava : public QObject
{
    Q_OBJECT

public:
    explicit FakeJava(const QString& name = QStringLiteral("java"));

    QString path() const { return m_path; }
    QString dir() const { return m_dir.path(); }

    void setExitCode(const QString& code);
    void setStandardError(const QByteArray& text);
    void hold(bool held);

    struct Run
    {
        QStringList arguments;
        QString workingDirectory;
    };
    // Runs recorded so far, in no particular order.
    QList<Run> runs() const;
    // The user id of every run so far, probes included, in start order.
    QStringList users() const;
    // The folder and the program become `user`'s, as a game's own runtime
    // is its owner's.
    bool giveTo(uid_t user);

public slots:
    // Later starts fail: the program loses its execute permission. Runs
    // already started go on, the shell only reads the script.
    void refuseStarts();

private:
    QTemporaryDir m_dir;
    QString m_path;
};
