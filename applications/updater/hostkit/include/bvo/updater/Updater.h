#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QIcon>
#include <QString>
#include <QStringList>

// Process-wide support for the updater host: where it lives, the crash
// marker, storage locations, the process name and self-restart. GUI
// thread only.
namespace bvo {
namespace updater {

HOSTKIT_EXPORT extern const char* const UPDATER_VERSION;
HOSTKIT_EXPORT extern const int UPDATER_REVISION;
HOSTKIT_EXPORT extern const char* const UPSETTING_UPDATER_VERSION;
HOSTKIT_EXPORT extern const char* const UPSETTING_UPDATER_REVISION;
HOSTKIT_EXPORT extern const char* const UPSETTING_GAME_DATALOCATION;
HOSTKIT_EXPORT extern const char* const UPSETTING_DATALOCATION;
HOSTKIT_EXPORT extern const char* const UPSETTING_GAME_NAME;
HOSTKIT_EXPORT extern const char* const UPSETTING_ROOT;
// The run setting "GAME_USER_ID": the user id whose rights the games take,
// which root's updater sets in a game folder of another user's; unset, they
// take the updater's own.
HOSTKIT_EXPORT extern const char* const UPSETTING_GAME_USER_ID;
HOSTKIT_EXPORT extern const char* const BRENVO_ORGANISATION_NAME;

// The program a restart starts; the running executable when never set.
HOSTKIT_EXPORT void bv_set_application_path(const QString& path);
// Home of the crash marker; set it before bv_setup_crash_handler.
HOSTKIT_EXPORT void bv_set_user_preferences_path(const QString& path);
// Whether the run before this one ended without its normal teardown;
// meaningful after bv_setup_crash_handler.
HOSTKIT_EXPORT bool bv_previous_run_crashed();
// The name the system shows for this process.
HOSTKIT_EXPORT void bv_set_application_name(const QString& name);
// A QStandardPaths location without the organisation and application
// folders Qt would append.
HOSTKIT_EXPORT QString bv_default_path(int location);
// Creates the crash marker ".crash_handler_marker" in the preferences
// directory (noting one left by a previous run); a normal teardown removes
// it again. False when it could not be created.
HOSTKIT_EXPORT bool bv_setup_crash_handler();
// Removes the crash marker; runs by itself when the application object is
// destroyed.
HOSTKIT_EXPORT void bv_cleanup_crash_handler();
// The desktop theme's icon, or ":/icons/16x16/<name>.png" from the host's
// resources.
HOSTKIT_EXPORT QIcon bv_icon_from_theme(const QString& name);
// Prepares "<program> <own arguments> --restart <arguments>", to start when
// the application object is destroyed, and ends the event loop with code 0.
// Always true.
HOSTKIT_EXPORT bool bv_restart_updater(const QStringList& arguments);
// Starts the prepared restart command; runs by itself at teardown.
HOSTKIT_EXPORT void do_restart_updater();
// Sets the process name the system shows (truncated to 15 bytes).
HOSTKIT_EXPORT void setProcessTitle(const QString& title);

} // namespace updater
} // namespace bvo
