#include "service/ElevatedOperationsThreadedRunner.h"

#include "service/ElevatedOperations.h"
#include "service/ElevatedProcess.h"

#include <vornik/Filesystem.h>
#include <vornik/SymlinkGate.h>
#include <vornik/Logger.h>

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <initializer_list>

namespace bvo {
namespace osmero {

namespace {

using bvo::SymlinkGate;

// Programs and paths the engine sends are absolute: anything else is a fault.
bool isAbsolute(const QString& path)
{
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        return true;
    BV_LOG(4, QStringLiteral("Refused path \"%1\": not absolute").arg(path));
    return false;
}

// One path an operation acts on, and whether it acts through a link at its
// end.
struct PathUse
{
    const QString& path;
    SymlinkGate::LastName last;
};

// The one rule for every path the service acts on: absolute, and inside an
// allowed directory once resolved on disk now. The service resolves paths
// itself; it does not take the engine's word for them. An allowed entry
// that became a link since it was given leads nowhere.
bool permitted(ElevatedOperation* operation, const QStringList& allowed, std::initializer_list<PathUse> uses)
{
    for (const PathUse& use : uses) {
        if (!isAbsolute(use.path)) {
            operation->setRefusal(QStringLiteral("the path \"%1\" is not absolute").arg(use.path));
            return false;
        }
    }
    for (const PathUse& use : uses) {
        const QString reason = SymlinkGate::check(use.path, allowed, use.last, SymlinkGate::KeepLast);
        if (!reason.isEmpty()) {
            BV_LOG(4, QStringLiteral("Refused path \"%1\": %2").arg(use.path, reason));
            operation->setRefusal(reason);
            return false;
        }
    }
    return true;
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

// A copy reads through a link at the source's end and writes through one at
// the destination's.
void doExecute(ElevatedCopyOperation* operation, const QStringList& allowed)
{
    if (!permitted(operation, allowed,
                   {{operation->source, SymlinkGate::FollowLast}, {operation->dest, SymlinkGate::FollowLast}}))
        return operation->setResult(false);
    BV_LOG(0, QStringLiteral("Copy %1 -> %2").arg(operation->source, operation->dest));
    operation->setResult(bvo::Filesystem::copy(operation->source, operation->dest,
                                               recursiveOption(operation->recursive) |
                                                   overwriteOption(operation->overwrite)));
}

// A move takes the source entry itself; across file systems it writes the
// destination through a link at its end.
void doExecute(ElevatedMoveOperation* operation, const QStringList& allowed)
{
    if (!permitted(operation, allowed,
                   {{operation->source, SymlinkGate::KeepLast}, {operation->dest, SymlinkGate::FollowLast}}))
        return operation->setResult(false);
    BV_LOG(0, QStringLiteral("Move %1 -> %2").arg(operation->source, operation->dest));
    operation->setResult(bvo::Filesystem::rename(operation->source, operation->dest,
                                                 bvo::Filesystem::InheritOwnership |
                                                     recursiveOption(operation->recursive) |
                                                     overwriteOption(operation->overwrite)));
}

// Removing a link removes the link, never its target.
void doExecute(ElevatedRemoveOperation* operation, const QStringList& allowed)
{
    if (!permitted(operation, allowed, {{operation->path, SymlinkGate::KeepLast}}))
        return operation->setResult(false);
    BV_LOG(1, QStringLiteral("Remove %1").arg(operation->path));
    operation->setResult(bvo::Filesystem::remove(operation->path, recursiveOption(operation->recursive)));
}

void doExecute(ElevatedExecuteOperation* operation)
{
    const int notStarted = operation->wait ? -2 : -1;
    if (operation->program.isEmpty() || !isAbsolute(operation->program.first()))
        return operation->setResult(notStarted);
    BV_LOG(1, QStringLiteral("Execute %1").arg(operation->program.join(QLatin1Char(' '))));
    operation->setResult(
        execute_elevated_process(operation->program.first(), operation->program.mid(1), operation->wait));
}

void doExecute(ElevatedWriteOperation* operation, const QStringList& allowed)
{
    if (!permitted(operation, allowed, {{operation->file, SymlinkGate::FollowLast}}))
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

void doExecute(ElevatedMkpathOperation* operation, const QStringList& allowed)
{
    if (!permitted(operation, allowed, {{operation->path, SymlinkGate::FollowLast}}))
        return operation->setResult(false);
    QDir root = QDir::root();
    root.mkpath(operation->path);
    operation->setResult(QFileInfo(operation->path).isDir());
}

void doExecute(ElevatedSetFileAttributesOperation* operation, const QStringList& allowed)
{
    if (!permitted(operation, allowed, {{operation->path, SymlinkGate::FollowLast}}))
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

void ElevatedOperationsThreadedRunner::setAllowedDirectories(const QStringList& directories)
{
    m_allowed = directories;
}

void ElevatedOperationsThreadedRunner::execute(ElevatedOperation* operation)
{
    const QStringList allowed = m_allowed;
    QThreadPool::globalInstance()->start([this, operation, allowed] { doExecuteOnThread(operation, allowed); });
}

void ElevatedOperationsThreadedRunner::doExecuteOnThread(ElevatedOperation* operation, const QStringList& allowed)
{
    switch (operation->type()) {
    case 1: doExecute(static_cast<ElevatedCopyOperation*>(operation), allowed); break;
    case 2: doExecute(static_cast<ElevatedMoveOperation*>(operation), allowed); break;
    case 3: doExecute(static_cast<ElevatedRemoveOperation*>(operation), allowed); break;
    case 4: doExecute(static_cast<ElevatedExecuteOperation*>(operation)); break;
    case 5: doExecute(static_cast<ElevatedWriteOperation*>(operation), allowed); break;
    case 6: doExecute(static_cast<ElevatedMkpathOperation*>(operation), allowed); break;
    case 7: doExecute(static_cast<ElevatedSetFileAttributesOperation*>(operation), allowed); break;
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
