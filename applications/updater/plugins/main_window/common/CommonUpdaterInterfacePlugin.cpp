#include "CommonUpdaterInterfacePlugin.h"

#include "CommonUpdaterWindow.h"

#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/IOptionsDialog.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginAskToUserEvent.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <QMessageBox>

namespace bvo {
namespace updater {

CommonUpdaterInterfacePlugin::CommonUpdaterInterfacePlugin() = default;

CommonUpdaterInterfacePlugin::~CommonUpdaterInterfacePlugin()
{
    delete window;
}

bool CommonUpdaterInterfacePlugin::init()
{
    window = createWindow();
    window->setVisible(true);
    connect(window, &CommonUpdaterWindow::play, this, &CommonUpdaterInterfacePlugin::play);
    connect(window, &CommonUpdaterWindow::showOptions, this, &CommonUpdaterInterfacePlugin::showOptions);
    objectAdded(api->getObject<IUpdateEngine>());
    objectAdded(dynamic_cast<QObject*>(api->getObject<IGameLauncher>()));
    // The host's settings forget the window once it is deleted.
    api->setSetting(QStringLiteral("MAIN_WINDOW"), QVariant::fromValue<QWidget*>(window), false);
    return true;
}

void CommonUpdaterInterfacePlugin::objectAdded(QObject* object)
{
    // Before the window exists there is nothing to wire: init() announces
    // the engine and the launcher once it does.
    if (!window)
        return;
    if (qobject_cast<IUpdateEngine*>(object)) {
        // By signature: the host's engine object is only known through its
        // meta-object, and it offers elevationGranted() as a slot.
        connect(object, SIGNAL(stateChanged(bvo::updater::IUpdateEngine::UpdateState)), this,
                SLOT(onStateChanged(bvo::updater::IUpdateEngine::UpdateState)));
        connect(object, SIGNAL(progress(bvo::osmero::Progress)), this, SLOT(onProgress(bvo::osmero::Progress)));
        connect(window, SIGNAL(startUpdate()), object, SLOT(elevationGranted()));
    } else if (object && object->qt_metacast(IGameLauncher_iid)) {
        connect(object, SIGNAL(gameLaunched()), window, SLOT(minimize()));
    }
}

void CommonUpdaterInterfacePlugin::play()
{
    if (IGameLauncher* launcher = api->getObject<IGameLauncher>())
        launcher->launchGame();
}

void CommonUpdaterInterfacePlugin::onWindowInitialized()
{
    api->call("onMainWindowInitialized");
}

void CommonUpdaterInterfacePlugin::showOptions()
{
    if (IOptionsDialog* options = api->getObject<IOptionsDialog>())
        options->showDialog();
}

void CommonUpdaterInterfacePlugin::updaterEvent(UpdaterPluginEventPtr event)
{
    // The type says which class the event is; one that is not (a bare event
    // posted with a type of its own) is left alone rather than misread.
    switch (event->type()) {
    case UpdaterPluginEvent::Error: {
        const auto* error = dynamic_cast<const UpdaterPluginErrorEvent*>(event.data());
        if (!error)
            break;
        window->showError(error->error());
        window->showNormal();
        window->raise();
        window->activateWindow();
        event->accept();
        break;
    }
    case UpdaterPluginEvent::HostEvent:
        event->accept();
        break;
    case UpdaterPluginEvent::AskToUser: {
        auto* question = dynamic_cast<UpdaterPluginAskToUserEvent*>(event.data());
        if (!question)
            break;
        const QMessageBox::StandardButton answer = QMessageBox::question(
            nullptr, QString(), question->message(), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        event->accept();
        question->setUserAccept(answer == QMessageBox::Yes);
        break;
    }
    default:
        break;
    }
}

void CommonUpdaterInterfacePlugin::onStateChanged(IUpdateEngine::UpdateState state)
{
    window->setState(state);
}

void CommonUpdaterInterfacePlugin::onProgress(osmero::Progress progress)
{
    window->setProgress(progress);
}

void CommonUpdaterInterfacePlugin::onDetailsNotOpened(const QString& note)
{
    if (window)
        window->showErrorNote(note);
}

} // namespace updater
} // namespace bvo
