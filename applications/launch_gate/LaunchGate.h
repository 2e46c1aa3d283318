#pragma once

#include "MachineFacts.h"

#include <QString>

class GateSettings;
class QProcessEnvironment;
class QTextStream;

// The gate's one pass: reads its settings, checks the machine's system and
// either refuses it with the refusal dialog or starts the updater that lies
// in its folder and waits for it.
class LaunchGate
{
public:
    // `directory` is the gate's own folder, holding its settings and the
    // updater; console lines go to `out`. The refusal needs a QApplication.
    LaunchGate(const QString& directory, const MachineFacts& machine, const QString& language, QTextStream& out);

    // The gate's exit code: 1 for a refused system, the updater's outcome
    // otherwise (UpdaterLauncher), 255 when the folder or its settings cannot
    // be used. The refusal and the reason for 255 also show on screen when
    // the application is a QApplication (a display is available).
    int run();

    // The folder of the running executable, from /proc/self/exe: neither
    // argv[0] nor PATH can point the gate at another updater. Empty when the
    // link cannot be read; run() then starts nothing.
    static QString ownDirectory();

    // Whether the gate's windows would show where the player sees them: an
    // X11 or Wayland display is named, and no Qt platform that draws
    // nowhere (offscreen, minimal) is chosen.
    static bool hasDisplay(const QProcessEnvironment& environment);

    // Whether the gate is asked for its usage (--help or -h): it then prints
    // usage() and ends with 0, checking and starting nothing.
    static bool helpAsked(int argc, char** argv);
    static QString usage();

    static QString settingsPath(const QString& directory);
    static QString updaterPath(const QString& directory);

private:
    int refuse(const GateSettings& settings);
    // Prints `reason` and, on a display, shows it until the player quits.
    int stop(const QString& reason);

    QString m_directory;
    MachineFacts m_machine;
    QString m_language;
    QTextStream& m_out;
};
