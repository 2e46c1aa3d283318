/*
 * Runs each operation on a worker of the global thread pool and hands its completion back to the
 * runner's own thread. The worker finishes run first and then posts a queued call, so a slot
 * reached through operationFinished finds the result already set.
 */
#include "service/ElevatedOperationsThreadedRunner.h"

#include "service/ElevatedOperations.h"

#include <QThreadPool>

namespace bvo {
namespace osmero {

ElevatedOperationsThreadedRunner::ElevatedOperationsThreadedRunner(QObject* parent) : QObject(parent)
{
    // The queued call in doExecuteOnThread stores its argument by type name, which Qt can do only
    // for a registered name.
    qRegisterMetaType<bvo::osmero::ElevatedOperation*>("bvo::osmero::ElevatedOperation*");
}

void ElevatedOperationsThreadedRunner::setAllowedDirectories(const ServiceFolders& directories)
{
    m_allowed = directories;
}

void ElevatedOperationsThreadedRunner::execute(ElevatedOperation* operation)
{
    // Copied on the calling thread, so a later setAllowedDirectories leaves operations already
    // queued with the folders they were given.
    const ServiceFolders allowed = m_allowed;
    QThreadPool::globalInstance()->start([this, operation, allowed] { doExecuteOnThread(operation, allowed); });
}

void ElevatedOperationsThreadedRunner::doExecuteOnThread(ElevatedOperation* operation, const ServiceFolders& allowed)
{
    operation->run(allowed);
    QMetaObject::invokeMethod(this, "onOperationFinished", Qt::QueuedConnection,
                              Q_ARG(bvo::osmero::ElevatedOperation*, operation));
}

void ElevatedOperationsThreadedRunner::onOperationFinished(ElevatedOperation* operation)
{
    emit operationFinished(operation);
}

} // namespace osmero
} // namespace bvo
