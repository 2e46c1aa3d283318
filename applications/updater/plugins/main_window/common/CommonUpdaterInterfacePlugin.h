#pragma once

#include <bvo/osmero/Progress.h>
#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/UpdaterPlugin.h>

namespace bvo {
namespace updater {

class CommonUpdaterWindow;

// The main window plug-in, whatever the skin: it creates the window and
// shows it at once, feeds it the engine's states and progress, lets its play
// button start the game and its update button grant elevation, shows error
// events and asks the questions of question events. Other plug-ins find the
// window under the setting "MAIN_WINDOW".
class CommonUpdaterInterfacePlugin : public UpdaterPlugin
{
    Q_OBJECT

public:
    CommonUpdaterInterfacePlugin();
    // Deletes the window.
    ~CommonUpdaterInterfacePlugin() override;

    // Always true.
    bool init() override;
    // Wires an engine (states, progress, elevation) or a game launcher (the
    // window goes down when a game starts); anything else is ignored. Each
    // call connects anew.
    void objectAdded(QObject* object) override;

    // The skin's window, without parent; the plug-in owns it.
    virtual CommonUpdaterWindow* createWindow() = 0;

protected:
    CommonUpdaterWindow* window = nullptr; // owned; null until init()

private slots:
    void play();
    // Not connected here: a party that wants it invokes it by name.
    void onWindowInitialized();
    void showOptions();
    // Error events (1) show the error and bring the window up; question
    // events (6) ask the user, blocking until the answer; host events (3)
    // are taken as they are. Those three are accepted, no other.
    void updaterEvent(bvo::updater::UpdaterPluginEventPtr event) override;
    void onStateChanged(bvo::updater::IUpdateEngine::UpdateState state);
    void onProgress(bvo::osmero::Progress progress);
    // Called by name by the host when the error box's Details could not be
    // opened: `note` says where the log is instead, and why.
    void onDetailsNotOpened(const QString& note);
};

} // namespace updater
} // namespace bvo
