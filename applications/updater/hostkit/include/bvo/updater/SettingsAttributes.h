#pragma once

#include <QFlags>
#include <QMetaType>

namespace bvo {
namespace updater {

// Which stores a settings read may answer from. Every caller passes the
// default, all of them; the host's settings manager looks in the run's
// values, then the permanent ones, then the deployment's.
enum SettingsAttribute {
    RunSettings = 0x10,        // values set for this run only
    PermanentSettings = 0x20,  // values kept beyond the run
    DeploymentSettings = 0x40, // values the installation ships
    DefaultSettingsAttributes = 0xF0,
};
Q_DECLARE_FLAGS(SettingsAttributes, SettingsAttribute)

} // namespace updater
} // namespace bvo

Q_DECLARE_OPERATORS_FOR_FLAGS(bvo::updater::SettingsAttributes)
Q_DECLARE_METATYPE(bvo::updater::SettingsAttributes)
