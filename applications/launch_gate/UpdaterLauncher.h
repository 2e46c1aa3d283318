#pragma once

#include <QString>

class QTextStream;

// Starts the updater and waits for it to end.
class UpdaterLauncher
{
public:
    // Runs `program` with no argument but its own path, directly (an
    // argument vector, no shell, no PATH search), in the gate's environment,
    // and returns the gate's exit code: 0 when the updater ended normally
    // (whatever its own code), the signal number when a signal killed it,
    // 255 when it could not be started (`out` then says why).
    static int run(const QString& program, QTextStream& out);
};
