#include "service/ElevatedOperationsThreadedRunner.h"

#include "service/ElevatedOperations.h"
#include "service/ElevatedProcess.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

#include <QDir>
#include <QFile>
#include <QThreadPool>

namespace bvo {
namespace osmero {

namespace {

// The one rule for every path the service acts on: the engine sends
// absolute paths, so anything else is a fault and is refused.
bool isUsablePath(const QString& path)
{
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        return true;
    BV_LOG(4, QStringLiteral("Refused path \"%1\": not absolute").arg(path));
    return false;
}

int recursiveOption(bool recursive)
{
    return recursive ? bvo::Filesystem::Recursive : 0;
}

int overwriteOption(bool overwrite)
{
    return overwrite ? bvo::Filesystem::Overwrite : 0;
}

} // namespace

void doExecute(ElevatedCopyOperation* operation)
{
    if (!isUsablePath(operation->source) || !isUsablePath(operation->dest))
        return operation->setResult(false);
    BV_LOG(0, QStringLiteral("Copy %1 -> %2").arg(operation->source, operation->dest));
    operation->setResult(bvo::Filesystem::copy(operation->source, operation->dest,
                                               recursiveOption(operation->recursive) |
                                                   overwriteOption(operation->overwrite)));
}

void doExecute(ElevatedMoveOperation* operation)
{
    if (!isUsablePath(operation->source) || !isUsablePath(operation->dest))
        return operation->setResult(false);
    BV_LOG(0, QStringLiteral("Move %1 -> %2").arg(operation->source, operation->dest));
    operation->setResult(bvo::Filesystem::rename(operation->source, operation->dest,
                                                 bvo::Filesystem::InheritOwnership |
                                                     recursiveOption(operation->recursive) |
                                                     overwriteOption(operation->overwrite)));
}

void doExecute(ElevatedRemoveOperation* operation)
{
    if (!isUsablePath(operation->path))
        return operation->setResult(false);
    BV_LOG(1, QStringLiteral("Remove %1").arg(operation->path));
    operation->setResult(bvo::Filesystem::remove(operation->path, recursiveOption(operation->recursive)));
}

void doExecute(ElevatedExecuteOperation* operation)
{
    const int notStarted = operation->wait ? -2 : -1;
    if (operation->program.isEmpty() || !isUsablePath(operation->program.first()))
        return operation->setResult(notStarted);
    BV_LOG(1, QStringLiteral("Execute %1").arg(operation->program.join(QLatin1Char(' '))));
    operation->setResult(
        execute_elevated_process(operation->program.first(), operation->program.mid(1), operation->wait));
}

void doExecute(ElevatedWriteOperation* operation)
{
    if (!isUsablePath(operation->file))
        return operation->setResult(false);
    BV_LOG(1, QStringLiteral("Write %2 bytes in %1").arg(operation->file).arg(operation->content.size()));
    QFile file(operation->file);
    if (operation->append && file.exists()) {
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
            return operation->setResult(false);
        operation->setResult(file.write(operation->content) == operation->content.size() && file.flush());
        return;
    }
    operation->setResult(bvo::Filesystem::saveContent(operation->content, operation->file, bvo::Filesystem::Overwrite));
}

void doExecute(ElevatedMkpathOperation* operation)
{
    if (!isUsablePath(operation->path))
        return operation->setResult(false);
    QDir root = QDir::root();
    root.mkpath(operation->path);
    operation->setResult(QFileInfo(operation->path).isDir());
}

void doExecute(ElevatedSetFileAttributesOperation* operation)
{
    if (!isUsablePath(operation->path))
        return operation->setResult(false);
    typedef ElevatedSetFileAttributesOperation Attributes;
    const QMap<int, int>& attributes = operation->attributes;
    const int options = attributes.value(Attributes::Options, 0);
    if (attributes.contains(Attributes::Executable))
        bvo::Filesystem::setExecutable(operation->path, attributes.value(Attributes::Executable) == 1);
    if (attributes.contains(Attributes::Hidden))
        bvo::Filesystem::setHidden(operation->path, attributes.value(Attributes::Hidden) == 1);
    if (!attributes.contains(Attributes::Permissions))
        return operation->setResult(true);
    // The service writes as root: nothing it sets may be writable by others.
    const QFile::Permissions permissions =
        QFile::Permissions(attributes.value(Attributes::Permissions)) & ~(QFile::WriteGroup | QFile::WriteOther);
    operation->setResult(bvo::Filesystem::setPermissions(operation->path, permissions, options));
}

ElevatedOperationsThreadedRunner::ElevatedOperationsThreadedRunner(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<bvo::osmero::ElevatedOperation*>("bvo::osmero::ElevatedOperation*");
}

void ElevatedOperationsThreadedRunner::execute(ElevatedOperation* operation)
{
    QThreadPool::globalInstance()->start([this, operation] { doExecuteOnThread(operation); });
}

void ElevatedOperationsThreadedRunner::doExecuteOnThread(ElevatedOperation* operation)
{
    switch (operation->type()) {
    case 1: doExecute(static_cast<ElevatedCopyOperation*>(operation)); break;
    case 2: doExecute(static_cast<ElevatedMoveOperation*>(operation)); break;
    case 3: doExecute(static_cast<ElevatedRemoveOperation*>(operation)); break;
    case 4: doExecute(static_cast<ElevatedExecuteOperation*>(operation)); break;
    case 5: doExecute(static_cast<ElevatedWriteOperation*>(operation)); break;
    case 6: doExecute(static_cast<ElevatedMkpathOperation*>(operation)); break;
    case 7: doExecute(static_cast<ElevatedSetFileAttributesOperation*>(operation)); break;
    default: break;
    }
    QMetaObject::invokeMethod(this, "onOperationFinished", Qt::QueuedConnection,
                              Q_ARG(bvo::osmero::ElevatedOperation*, operation));
}

void ElevatedOperationsThreadedRunner::onOperationFinished(ElevatedOperation* operation)
{
    emit operationFinished(operation);
}

} // namespace osmero
} // namespace bvo
