#pragma once

#include <bvo/updater/HostkitExport.h>

#include <bvo/osmero/Progress.h>
#include <bvo/osmero/UpdateResult.h>

#include <QFlags>
#include <QObject>
#include <QString>

namespace bvo {
namespace updater {

// The host's update engine as the plug-ins see it. Connect to its signals
// by the fully qualified signatures, for example
// "stateChanged(bvo::updater::IUpdateEngine::UpdateState)" and
// "progress(bvo::osmero::Progress)". The object also offers the slot
// elevationGranted(): the user agreed to an update that needs privileges.
class HOSTKIT_EXPORT IUpdateEngine : public QObject
{
    Q_OBJECT

public:
    enum UpdateStateE {
        Initializing = 0,
        CheckingUpdates = 2,
        ElevationRequested = 4,
        Updating = 8,
        UpToDate = 16,
        Executable = 32,
        UpdatePending = 64,
        UpdateBlockedByProcess = UpdatePending | Executable,
        UpdateFailed = 256,
    };
    Q_DECLARE_FLAGS(UpdateState, UpdateStateE)
    Q_FLAG(UpdateState)

    // What gameStarted and gamesEnded report; the game launcher passes
    // GameInstance.
    enum GameEventFlag {
        GameInstance = 1,
    };
    Q_DECLARE_FLAGS(GameEventFlags, GameEventFlag)

    explicit IUpdateEngine(QObject* parent = nullptr);
    ~IUpdateEngine() override;

    virtual UpdateState state() const = 0;
    virtual QString projectName() const = 0;
    // Starts checking for (and applying) updates.
    virtual void start() = 0;
    // A game process the launcher started is running.
    virtual void gameStarted(GameEventFlags flags) = 0;
    // The launcher's last running game process has ended.
    virtual void gamesEnded(GameEventFlags flags) = 0;

signals:
    void projectChanged(const QString& project);
    void stateChanged(bvo::updater::IUpdateEngine::UpdateState state);
    void stateChanged(const QString& project, bvo::updater::IUpdateEngine::UpdateState state);
    void progress(bvo::osmero::Progress progress);
    void computationProgress(double value);
    void projectUpdated(bvo::osmero::UpdateResultPtr result);
};

} // namespace updater
} // namespace bvo

Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::updater::IUpdateEngine::UpdateState)
Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::updater::IUpdateEngine::GameEventFlags)
Q_DECLARE_METATYPE(bvo::updater::IUpdateEngine::UpdateState)
