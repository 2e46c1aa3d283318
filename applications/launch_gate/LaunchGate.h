#pragma once

#include "MachineFacts.h"

#include <QString>

class GateSettings;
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
    // be used.
    int run();

    // The folder of the running executable, from /proc/self/exe: neither
    // argv[0] nor PATH can point the gate at another updater. Empty when the
    // link cannot be read; run() then starts nothing.
    static QString ownDirectory();

    static QString settingsPath(const QString& directory);
    static QString updaterPath(const QString& directory);

private:
    int refuse(const GateSettings& settings);

    QString m_directory;
    MachineFacts m_machine;
    QString m_language;
    QTextStream& m_out;
};
