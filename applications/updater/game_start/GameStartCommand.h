#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace bvo {
namespace updater {

// The command line of osmero-game-start, written by the game launcher and
// read by the program, here alone:
//   --uid=UID        the user whose rights the game takes
//   --status-fd=FD   an open descriptor above standard error where a start
//                    that fails says why (optional)
//   --directory=DIR  the game's working directory, entered with those
//                    rights (optional: the starter's own)
//   --executable     the program is made executable first, with those rights
//   --               then the program and its arguments, as they are
class GameStartCommand
{
public:
    // No program: arguments() then ends with "--", for a caller that adds
    // the program and its arguments itself.
    explicit GameStartCommand(uid_t user = 0, const QString& program = QString(),
                              const QStringList& arguments = QStringList());

    // The command line after the program's own name; not valid, with why(),
    // when an option is unknown, given twice or has no value that reads,
    // when --uid is missing, or when no program follows "--".
    static GameStartCommand parse(const QStringList& commandLine);
    QStringList arguments() const;

    bool isValid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

    uid_t user() const { return m_user; }
    QString program() const { return m_program; }
    QStringList programArguments() const { return m_arguments; }
    // -1 for none.
    int statusDescriptor() const { return m_status; }
    void setStatusDescriptor(int descriptor) { m_status = descriptor; }
    // Empty for the starter's own.
    QString directory() const { return m_directory; }
    void setDirectory(const QString& directory) { m_directory = directory; }
    bool makesExecutable() const { return m_executable; }
    void setMakesExecutable(bool executable) { m_executable = executable; }

private:
    uid_t m_user;
    QString m_program;
    QStringList m_arguments;
    int m_status = -1;
    QString m_directory;
    bool m_executable = false;
    QString m_why;
};

} // namespace updater
} // namespace bvo
