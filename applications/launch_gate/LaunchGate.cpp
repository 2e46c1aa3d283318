/*
 * Carries one launch from the settings to an exit code. run loads the settings, prints the
 * machine's facts and compares its kernel with the range; control then passes to refuse or to the
 * updater, or to stop when the folder or settings fail. Both refuse and stop write to the console
 * and open a dialog only if the application object is a QApplication, so that object must be
 * created before run is called.
 */
#include "LaunchGate.h"

#include "GateSettings.h"
#include "RefusalDialog.h"
#include "StopDialog.h"
#include "SupportCode.h"
#include "UpdaterLauncher.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTextStream>

// The folder, facts and language are copied, but `out` is kept by reference and must outlive the
// gate.
LaunchGate::LaunchGate(const QString& directory, const MachineFacts& machine, const QString& language,
                       QTextStream& out)
    : m_directory(directory), m_machine(machine), m_language(language), m_out(out)
{
}

int LaunchGate::run()
{
    // An empty folder would make every path below relative to the current one.
    if (m_directory.isEmpty())
        return stop(QStringLiteral("Cannot find the folder of the running executable"));
    const QString settingsFile = settingsPath(m_directory);
    GateSettings settings;
    QString error;
    if (!settings.load(settingsFile, &error)) {
        // Without its range the gate cannot check the system, and without
        // its key it cannot write a support code: it starts nothing.
        return stop(QStringLiteral("Cannot use %1: %2").arg(settingsFile, error));
    }

    // One arg() call with four strings fills the places in a single pass, so a "%1" inside a value
    // is not taken for a placeholder.
    m_out << QStringLiteral("Running on %1 %2 - arch:%3 - serial:%4")
                 .arg(m_machine.systemName, m_machine.version.toString(), QString::fromUtf8(m_machine.arch),
                      QString::fromUtf8(m_machine.serial))
          << Qt::endl;
    // A release without leading numbers arrives as 0.0.0, which a range starting above that
    // refuses.
    if (!settings.isSupportedOS(m_machine.version))
        return refuse(settings);

    m_out << m_directory << Qt::endl;
    // The launcher's result is the exit code unchanged, its own 255 included.
    return UpdaterLauncher::run(updaterPath(m_directory), m_out);
}

int LaunchGate::refuse(const GateSettings& settings)
{
    // Built once, so the console line and the scrambled code carry the same time.
    const QByteArray record =
        SupportCode::record(m_machine.version, m_machine.arch, m_machine.serial,
                            static_cast<quint64>(QDateTime::currentSecsSinceEpoch()), m_machine.login);
    m_out << QString::fromUtf8(record) << Qt::endl;
    // The type of the application object stands for the display: widgets need a QApplication, and
    // under a plain QCoreApplication the console lines are all the user gets.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        RefusalDialog dialog(GateTexts::init_translations(m_language, m_machine.systemName),
                             SupportCode::scramble(record, settings.key), settings.supportUrl);
        // Blocks until the player ends the alert; the closing console line and the exit code
        // follow either way.
        dialog.run();
    }
    m_out << "System not supported" << Qt::endl;
    return 1;
}

int LaunchGate::stop(const QString& reason)
{
    m_out << reason << Qt::endl;
    // Started from an icon, the player sees no console.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Only the quit label is taken from the translations; the reason is shown as it was
        // printed.
        StopDialog dialog(reason, GateTexts::init_translations(m_language, m_machine.systemName).quitButtonText);
        dialog.exec();
    }
    return 255;
}

bool LaunchGate::hasDisplay(const QProcessEnvironment& environment)
{
    // These platforms draw nowhere a player looks: a window there waits
    // for a click that cannot come.
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM")).section(QLatin1Char(':'), 0, 0);
    // Tested before the display variables, so "offscreen" wins even where DISPLAY is set. The name
    // was cut at the first colon, so platform options do not hide a match.
    for (const char* unseen : {"offscreen", "minimal", "minimalegl"}) {
        if (platform == QLatin1String(unseen))
            return false;
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        // A variable that is set but empty names no display.
        if (!environment.value(QString::fromLatin1(name)).isEmpty())
            return true;
    }
    return false;
}

QString LaunchGate::ownDirectory()
{
    // The link names the resolved binary, so a start through a symbolic link still yields the
    // folder of the real file.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return executable.isEmpty() ? QString() : QFileInfo(executable).absolutePath();
}

bool LaunchGate::helpAsked(int argc, char** argv)
{
    // Starts at 1 because argv[0] is the program's name; the option may stand at any later
    // position but must match exactly.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

QString LaunchGate::usage()
{
    return QStringLiteral(
        "Usage: launchgate\n"
        "Checks that this system's kernel is one the game supports (launchgate.ini beside the\n"
        "program), then starts the updater of its folder and waits for it; a system outside\n"
        "that range is refused with a support code.\n"
        "\n"
        "Exit codes: 0 the updater ended, the signal's number when one killed it, 1 a refused\n"
        "system, 255 when the folder, its settings or the updater can not be used.\n");
}

QString LaunchGate::settingsPath(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("launchgate.ini"));
}

QString LaunchGate::updaterPath(const QString& directory)
{
    // The path contains a space, so it has to travel as one argument and never through something
    // that splits words.
    return QDir(directory).filePath(QStringLiteral("Data/Updater Halvir/osmero-updater"));
}
