/*
 * Adds a check box for the embedded Java runtime to options dialogs and supplies the game's window
 * to the common plug-in code. A dialog can arrive in two ways, picked up by init() or announced
 * later, and both pass through objectAdded(). The box starts from the stored setting and writes
 * each change back to it.
 */
#include "QuenzoUpdaterInterfacePlugin.h"

#include "QuenzoMainWindow.h"

#include <bvo/updater/IExtendablePanelProvider.h>
#include <bvo/updater/IOptionsDialog.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <QCheckBox>

namespace bvo {
namespace updater {

namespace {

const QString kForceEmbeddedJava = QStringLiteral("launcher.java.force_embedded_version");

} // namespace

bool QuenzoUpdaterInterfacePlugin::init()
{
    // With no dialog registered yet the argument is null; both casts then give null, no box is
    // made, and the null goes on to the base class.
    objectAdded(api->getQObject<IOptionsDialog>());
    return CommonUpdaterInterfacePlugin::init();
}

void QuenzoUpdaterInterfacePlugin::objectAdded(QObject* object)
{
    auto* panel = qobject_cast<IExtendablePanelProvider*>(object);
    if (panel && qobject_cast<IOptionsDialog*>(object)) {
        auto* box = new QCheckBox; // the panel takes it
        box->setToolTip(tr("Activate this option is the game fails to launch.\nIt will download a trusted Java "
                           "version (about 50MB)"));
        // Set before the connection below, so showing the stored value does not emit toggled()
        // into the slot and write the setting again.
        box->setChecked(api->getSetting(kForceEmbeddedJava, false).toBool());
        panel->addPanelWidget(box, tr("Use the Java version shipped by Brenvo"));
        connect(box, &QCheckBox::toggled, this, &QuenzoUpdaterInterfacePlugin::useEmbeddedJREOptionChanged);
    }
    CommonUpdaterInterfacePlugin::objectAdded(object);
}

CommonUpdaterWindow* QuenzoUpdaterInterfacePlugin::createWindow()
{
    return new QuenzoMainWindow(api);
}

void QuenzoUpdaterInterfacePlugin::useEmbeddedJREOptionChanged(bool use)
{
    api->setSetting(kForceEmbeddedJava, use, true);
}

} // namespace updater
} // namespace bvo
