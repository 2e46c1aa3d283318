#pragma once

#include "CommonUpdaterInterfacePlugin.h"

namespace bvo {
namespace updater {

// The main window plug-in of Quenzo (libquenzointerface): the game's window,
// and a check box in the host's options panel that asks for the Java runtime
// the maker ships ("launcher.java.force_embedded_version").
class QuenzoUpdaterInterfacePlugin : public CommonUpdaterInterfacePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public:
    // An options dialog registered before the plug-ins were loaded gets its
    // check box first, then the window is made.
    bool init() override;
    // Every options dialog that also has an extendable panel gets a check
    // box (one per announcement), then the common wiring runs.
    void objectAdded(QObject* object) override;
    CommonUpdaterWindow* createWindow() override;

private slots:
    void useEmbeddedJREOptionChanged(bool use);
};

} // namespace updater
} // namespace bvo
