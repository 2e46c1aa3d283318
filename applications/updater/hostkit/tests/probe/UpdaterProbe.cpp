// A stand-in updater for the support functions' tests:
//   updater_probe DIR normal    set up the crash marker in DIR, end normally
//   updater_probe DIR abort     set it up, then abort
//   updater_probe DIR restart   set it up, then restart itself with
//                               "--load-configuration-from-backup"
// A run that finds "--restart" among its arguments writes them to
// DIR/restarted-arguments and ends. Prints "crashed=true|false".
#include <bvo/updater/Updater.h>

#include <vornik/Filesystem.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace bvo::updater;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    const QString dir = arguments.at(0);
    if (arguments.contains(QStringLiteral("--restart"))) {
        const bool written = bvo::Filesystem::saveContent(arguments.join(QLatin1Char('\n')).toUtf8(),
                                                          dir + QStringLiteral("/restarted-arguments"));
        return written ? 0 : 3;
    }
    bv_set_user_preferences_path(dir);
    if (!bv_setup_crash_handler())
        return 4;
    std::printf("crashed=%s\n", bv_previous_run_crashed() ? "true" : "false");
    std::fflush(stdout);
    const QString mode = arguments.at(1);
    if (mode == QLatin1String("abort"))
        std::abort();
    if (mode == QLatin1String("restart"))
        QTimer::singleShot(0, [] { bv_restart_updater({QStringLiteral("--load-configuration-from-backup")}); });
    else
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
