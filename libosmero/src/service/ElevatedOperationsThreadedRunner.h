#pragma once

#include <bvo/osmero/ServiceFolder.h>

#include <QObject>

namespace bvo {
namespace osmero {

class ElevatedOperation;

// Carries out elevated operations inside the service, each on a worker of
// Qt's global thread pool, and reports each one back on the runner's thread
// with its result set: a bool for every kind but execute, whose result is
// the program's exit code (-2 when it cannot be started, -1 when it
// crashes; without waiting 0 when started, -1 when not). Paths must be
// absolute and programs given by absolute path: anything else is refused
// (false, or -2 / -1 for execute). A path must also lie, resolved on disk
// when the operation runs (symbolic links followed), inside one of the
// allowed directories; a refused operation reports false with the reason
// as its refusal. No file is made writable by group or others through
// set-permissions.
class ElevatedOperationsThreadedRunner : public QObject
{
    Q_OBJECT

public:
    explicit ElevatedOperationsThreadedRunner(QObject* parent = nullptr);

    // The folders operations may act in; none until set. Each is taken as
    // it stands: a link at its place is not followed, so the engine hands
    // them resolved.
    void setAllowedDirectories(const ServiceFolders& directories);

    // Returns at once. The operation is not taken; it must live until
    // operationFinished has been emitted for it. The runner must outlive the
    // operations it runs.
    void execute(bvo::osmero::ElevatedOperation* operation);

signals:
    void operationFinished(bvo::osmero::ElevatedOperation* operation);

private slots:
    void onOperationFinished(bvo::osmero::ElevatedOperation* operation);

private:
    void doExecuteOnThread(ElevatedOperation* operation, const ServiceFolders& allowed);

    ServiceFolders m_allowed;
};

} // namespace osmero
} // namespace bvo
