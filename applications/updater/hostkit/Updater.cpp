/*
 * Holds the updater's process-wide state and the functions for default paths, crash detection and
 * restart. The user preferences path has to be set before bv_setup_crash_handler(), which leaves a
 * marker file there for normal teardown to remove; a marker found at startup means the last run
 * did not get that far. A restart is prepared in bv_restart_updater() and carried out by
 * do_restart_updater(). Both teardown steps are Qt post routines, run when the QCoreApplication is
 * destroyed.
 */
#include <bvo/updater/Updater.h>

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace bvo {
namespace updater {

const char* const UPDATER_VERSION = "3.8";
const int UPDATER_REVISION = 0;
const char* const UPSETTING_UPDATER_VERSION = "UPDATER_VERSION";
const char* const UPSETTING_UPDATER_REVISION = "UPDATER_REVISION";
const char* const UPSETTING_GAME_DATALOCATION = "game_datadir";
const char* const UPSETTING_DATALOCATION = "data_dir";
const char* const UPSETTING_GAME_NAME = "game_name";
const char* const UPSETTING_ROOT = "root";
const char* const UPSETTING_GAME_USER_ID = "GAME_USER_ID";
const char* const BRENVO_ORGANISATION_NAME = "Brenvo";

namespace {

// Bit flags that combine in CRASH_HANDLER_STATUS: 3 means the handler is installed and the
// previous run left its marker.
enum CrashHandlerBits {
    PreviousRunCrashed = 1,
    CrashHandlerInstalled = 2,
};

// While this is empty, bv_restart_updater() starts the running executable's own path instead.
QString UPDATER_BINARY;
QString USER_PREFERENCES_PATH;
int CRASH_HANDLER_STATUS = 0;
// Program first, then its arguments; consumed at teardown.
std::unique_ptr<QStringList> RESTART_UPDATER_PLACEHOLDER;

// Setup and cleanup both build the path here, so the preferences path must stay the same between
// them.
QString crashMarkerPath()
{
    return USER_PREFERENCES_PATH + QStringLiteral("/.crash_handler_marker");
}

} // namespace

void bv_set_application_path(const QString& path)
{
    UPDATER_BINARY = path;
}

void bv_set_user_preferences_path(const QString& path)
{
    USER_PREFERENCES_PATH = path;
}

// Meaningful only after bv_setup_crash_handler() has looked for the marker; until then the status
// is 0 and the answer false.
bool bv_previous_run_crashed()
{
    return CRASH_HANDLER_STATUS & PreviousRunCrashed;
}

void bv_set_application_name(const QString& name)
{
    setProcessTitle(name);
}

QString bv_default_path(int location)
{
    // Qt names the executable when the application has no name: ask for the
    // generic location behind each per-application one instead.
    switch (location) {
    case QStandardPaths::AppDataLocation:
    case QStandardPaths::AppLocalDataLocation:
        location = QStandardPaths::GenericDataLocation;
        break;
    case QStandardPaths::CacheLocation:
        location = QStandardPaths::GenericCacheLocation;
        break;
    case QStandardPaths::AppConfigLocation:
        location = QStandardPaths::GenericConfigLocation;
        break;
    default:
        break;
    }
    // Both names are process-wide: they are saved, emptied while the path is looked up, and
    // restored so later callers see them unchanged.
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    const QString path = QStandardPaths::writableLocation(static_cast<QStandardPaths::StandardLocation>(location));
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    return path;
}

bool bv_setup_crash_handler()
{
    // A repeated call stops here, before it could take this run's own marker for a crash or
    // register the cleanup twice.
    if (CRASH_HANDLER_STATUS & CrashHandlerInstalled)
        return true;
    if (USER_PREFERENCES_PATH.isEmpty()) {
        BV_LOG(4, QStringLiteral("bv_setup_crash_handler() : call bv_set_user_preferences_path() first"));
        return false;
    }
    const QString marker = crashMarkerPath();
    // Checked before touch() creates the marker; the other way round, every run would seem to
    // follow a crash.
    if (QFileInfo::exists(marker)) {
        BV_LOG(4, QStringLiteral("Previous execution crashed"));
        CRASH_HANDLER_STATUS |= PreviousRunCrashed;
    }
    // On failure the crash bit set above stays, so bv_previous_run_crashed() can be true with no
    // handler installed.
    if (!bvo::Filesystem::touch(marker)) {
        BV_LOG(4, QStringLiteral("bv_setup_crash_handler() : initialization failed"));
        return false;
    }
    bvo::Filesystem::setHidden(marker, true);
    qAddPostRoutine(bv_cleanup_crash_handler);
    CRASH_HANDLER_STATUS |= CrashHandlerInstalled;
    return true;
}

void bv_cleanup_crash_handler()
{
    BV_LOG(1, QStringLiteral("bv_cleanup_crash_handler()"));
    if (!bvo::Filesystem::remove(crashMarkerPath()))
        BV_LOG(4, QStringLiteral("bv_cleanup_crash_handler() : failed"));
}

QIcon bv_icon_from_theme(const QString& name)
{
    // If the theme has no "edit", the icon comes from :/icons/16x16/edit.png.
    return QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/16x16/%1.png").arg(name)));
}

bool bv_restart_updater(const QStringList& arguments)
{
    if (!RESTART_UPDATER_PLACEHOLDER)
        RESTART_UPDATER_PLACEHOLDER.reset(new QStringList);
    QStringList& command = *RESTART_UPDATER_PLACEHOLDER;
    // Dropping the first entry removes the program name. Run with --a and asked to add --b, the
    // command becomes program, --a, --restart, --b.
    command = QCoreApplication::arguments().mid(1);
    command << QStringLiteral("--restart") << arguments;
    // Started directly, never through a shell: no argument is interpreted.
    command.prepend(UPDATER_BINARY.isEmpty() ? QCoreApplication::applicationFilePath() : UPDATER_BINARY);
    BV_LOG(3, command.join(QStringLiteral("   ")));
    // exit(0) only ends the event loop; the new process starts later, from this post routine.
    qAddPostRoutine(do_restart_updater);
    QCoreApplication::exit(0);
    return true;
}

void do_restart_updater()
{
    // Moving the list out empties the global, so if two requests registered this routine twice,
    // the second call finds null and returns.
    const std::unique_ptr<QStringList> command = std::move(RESTART_UPDATER_PLACEHOLDER);
    if (!command || command->isEmpty())
        return;
    // Removing the program leaves only its arguments for setArguments().
    const QString program = command->takeFirst();
    // The new updater reads and writes nothing of this one's: never the
    // terminal root started it from.
    QProcess restart;
    restart.setProgram(program);
    restart.setArguments(*command);
    restart.setStandardInputFile(QProcess::nullDevice());
    restart.setStandardOutputFile(QProcess::nullDevice());
    restart.setStandardErrorFile(QProcess::nullDevice());
    if (!restart.startDetached())
        BV_LOG(5, QStringLiteral("Could not restart the updater: %1 did not start").arg(program));
}

} // namespace updater
} // namespace bvo
