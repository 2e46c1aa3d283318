#pragma once

#include "GameRights.h"

#include <QProcess>

namespace bvo {
namespace updater {

// One game's process, started with the rights a GameRights gives: by the
// updater itself with its own, or through osmero-game-start with another
// user's, which says why over a pipe of this process's when the game could
// not be started (the pipe closes as the game's program runs). Either way
// the game reads nothing of the updater's: its standard input is /dev/null.
class GameProcess : public QProcess
{
    Q_OBJECT

public:
    explicit GameProcess(const GameRights& rights, QObject* parent = nullptr);
    ~GameProcess() override;

    // Starts `program` with an argument vector in `workingDirectory` (the
    // updater's own when empty), made executable first when asked, and
    // waits up to `timeoutMs` for it to run. False with why() when it did
    // not; a starter that still runs then is killed.
    bool startGame(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                   bool makeExecutable, int timeoutMs);
    QString why() const { return m_why; }

protected:
    // In the child, before osmero-game-start runs: the status pipe is
    // handed to it alone, no other child of the updater's gets it.
    void setupChildProcess() override;

private:
    bool startAsOwn(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                    bool makeExecutable, int timeoutMs);
    bool startThroughStarter(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                             bool makeExecutable, int timeoutMs);
    // What the starter wrote before the pipe closed; false when it neither
    // wrote nor closed it within `timeoutMs`.
    bool readStatus(int descriptor, int timeoutMs, QByteArray* said);

    const GameRights m_rights;
    int m_statusWrite = -1; // the status pipe's end for the starter, open while it starts
    QString m_why;
};

} // namespace updater
} // namespace bvo
