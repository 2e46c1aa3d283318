/*
 * Wraps the xdelta3 program for tests: encode() and decode() write their inputs to a temporary
 * directory, let run() execute the program on them and read the result file back. The directory
 * goes when the call returns, so nothing is shared between calls. Errors travel through
 * failWith(), which accepts a null error pointer.
 */
#include "Xdelta3Runner.h"

#include "TestFiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdelta3"));
}

// Returns false so that a caller with a bool result can report and leave in one statement.
bool failWith(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool Xdelta3Runner::available()
{
    return !program().isEmpty();
}

QByteArray Xdelta3Runner::encode(const QByteArray& dictionary, const QByteArray& target,
                                 const QStringList& options, QString* error)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        failWith(error, QStringLiteral("no temporary directory"));
        return QByteArray();
    }
    const QString dictPath = dir.filePath("dict"), targetPath = dir.filePath("target"),
                  deltaPath = dir.filePath("delta");
    if (!writeFile(dictPath, dictionary) || !writeFile(targetPath, target)) {
        failWith(error, QStringLiteral("cannot write the inputs"));
        return QByteArray();
    }
    // The caller's options come before "-s" and the paths, because the two file names must stay
    // last: input, then output.
    const QStringList arguments = QStringList{"-e", "-f", "-S", "none", "-A"} + options
                                  + QStringList{"-s", dictPath, targetPath, deltaPath};
    return run(arguments, error) ? readFile(deltaPath) : QByteArray();
}

bool Xdelta3Runner::decode(const QByteArray& dictionary, const QByteArray& delta,
                           QByteArray* target, QString* error)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return failWith(error, QStringLiteral("no temporary directory"));
    const QString dictPath = dir.filePath("dict"), deltaPath = dir.filePath("delta"),
                  targetPath = dir.filePath("target");
    if (!writeFile(dictPath, dictionary) || !writeFile(deltaPath, delta))
        return failWith(error, QStringLiteral("cannot write the inputs"));
    // *target is assigned only after a successful run, so a refused delta leaves the caller's
    // bytes as they were.
    if (!run({"-d", "-f", "-s", dictPath, deltaPath, targetPath}, error))
        return false;
    *target = readFile(targetPath);
    return true;
}

bool Xdelta3Runner::run(const QStringList& arguments, QString* error)
{
    if (!available())
        return failWith(error, QStringLiteral("xdelta3 is not installed"));
    QProcess process;
    process.start(program(), arguments);
    // Also reached when the process could not be started; one that is still running after 60
    // seconds is killed by QProcess's destructor.
    if (!process.waitForFinished(60000))
        return failWith(error, QStringLiteral("xdelta3 did not finish"));
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return failWith(error, QString::fromLocal8Bit(process.readAllStandardError()));
    return true;
}
