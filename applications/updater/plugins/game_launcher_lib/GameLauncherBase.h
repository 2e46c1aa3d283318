#pragma once

#include "GameRights.h"

#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/UpdaterPlugin.h>

#include <QList>
#include <QProcess>

namespace bvo {
namespace updater {

// Starts game processes and watches them: tells the host's engine when a
// game started and when the last one ended, reports an abnormal end to the
// user, and ends the updater once the last game closed normally. Its own
// launch runs the command line of "launcher.command"; subclasses build
// another in doLaunchGame(). Registered with the API as the IGameLauncher.
class GameLauncherBase : public UpdaterPlugin, public IGameLauncher
{
    Q_OBJECT
    Q_INTERFACES(bvo::updater::IGameLauncher)

public:
    GameLauncherBase();
    // Running games keep running.
    ~GameLauncherBase() override;

    bool init() override;
    void objectAdded(QObject* object) override;

public slots:
    bool launchGame() override;

signals:
    // A game process has started.
    void gameLaunched();

protected:
    // exitCode and exitStatus of a finished game; lastInstance when no game
    // of this launcher runs any more.
    virtual void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus, bool lastInstance);
    virtual bool doLaunchGame();

    // Starts the program with an argument vector (no shell) and waits for it
    // to run, with the rights gameRights() gives; false, logged, when it did
    // not start.
    bool startCommand(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                      const QProcessEnvironment& environment);
    // Whose rights the games take, read fresh at each launch.
    GameRights gameRights() const;
    // One log entry under the source "GAME INSTANCE".
    void logGameOutput(const QByteArray& output, int level);
    // An error event of level Error: `text` plain, to be escaped wherever
    // it is shown as rich text.
    void postError(const QString& text, int errorCode = 0);
    // The same with HTML of the launcher's own (links the box lets the
    // player click); `text` says it without markup.
    void postError(const QString& text, const QString& html, int errorCode);

private slots:
    void onUpdateStateChanged(bvo::updater::IUpdateEngine::UpdateState state);
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void readyReadStandardOutput();
    void readyReadStandardError();

private:
    // startCommand(), the program made executable first when asked.
    bool startGame(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                   const QProcessEnvironment& environment, bool makeExecutable);

    QList<QProcess*> m_processes; // running games in start order; not owned (no parent)
};

} // namespace updater
} // namespace bvo
