#include "ConsoleLogOutput.h"

#include "ConsoleLogFormatter.h"

#include <QFileInfo>

#include <cstdio>

namespace bvo {
namespace osmero {

namespace {

// A line of the engine by where it is written and a fixed part of its
// text: the engine's levels for these are its own, and stay so in the log
// file.
struct RoutineLine
{
    const char* file;
    const char* function;
    const char* text;
};

const RoutineLine RoutineLines[] = {
    // The update-group queue moving on to the next group or splitting an
    // operation: the order of the work.
    {"UpdateOperationQueue.cpp", "changeGroup", "CHANGING GROUP"},
    {"UpdateOperationQueue.cpp", "operationCanRunNow", "Splited"},
    // The chain from the installed version is looked for before the one
    // from nothing; the run's own error says when neither exists.
    {"RemoteProject.cpp", "mesh", "No patch from "},
    // A project without a file update policy, as most are.
    {"ModificationPass.cpp", "run", "Can't load file update policy"},
    // Every installation starts without a tree.
    {"ProjectLoader.cpp", "bv_load_project", "Project tree not found"},
};

} // namespace

ConsoleLogOutput::ConsoleLogOutput()
{
    setFormatter(QSharedPointer<ConsoleLogFormatter>::create());
}

bool ConsoleLogOutput::isRoutine(const bvo::LogRecord& record)
{
    const QString file = QFileInfo(record.file).fileName();
    for (const RoutineLine& line : RoutineLines) {
        if (file == QLatin1String(line.file) && record.function == QLatin1String(line.function)
            && record.message.contains(QLatin1String(line.text)))
            return true;
    }
    return false;
}

void ConsoleLogOutput::write(const bvo::LogRecord& record)
{
    if (isRoutine(record))
        return;
    const QByteArray line = formatter()->format(record).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

} // namespace osmero
} // namespace bvo
