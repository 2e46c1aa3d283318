#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for a program the launcher starts: a shell script in a private
// folder that answers "-version" with success, records the arguments and the
// working directory of every other run, writes the text of "stderr" to its
// standard error, waits while "hold" exists, then exits with the code in
// "code" (0 without it), or with SIGSEGV when "code" says "crash".
class FakeJava
{
public:
    explicit FakeJava(const QString& name = QStringLiteral("java"));

    QString path() const { return m_path; }
    QString dir() const { return m_dir.path(); }

    void setExitCode(const QString& code);
    void setStandardError(const QByteArray& text);
    void hold(bool held);
    // The program deletes itself when it first runs: later starts fail.
    void removeAfterFirstRun();

    struct Run
    {
        QStringList arguments;
        QString workingDirectory;
    };
    // Runs recorded so far, in no particular order.
    QList<Run> runs() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
