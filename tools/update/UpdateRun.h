#pragma once

#include "ProgressLine.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>

#include <QObject>
#include <QString>
#include <QTextStream>
#include <QUrl>

namespace bvo {
namespace osmero {

// One check or update of the project in a directory, as osmero-update runs
// it: the engine root with its elevation chain (osmero-service started on
// the first privileged operation), its steps and progress written to the
// standard output, and the outcome as the process's exit code.
class UpdateRun : public QObject, public ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    enum ExitCode { Done = 0, Failed = 1, BadUsage = 2, UpdateAvailable = 10, Interrupted = 130 };

    // What the run may do with a directory: install into a missing or empty
    // one, update the project in one, nothing else.
    enum DirectoryUse { Refused, Install, Update };
    static DirectoryUse directoryUse(const QString& path, QString* reason);

    UpdateRun(const QUrl& center, const QString& project, const QString& directory, bool checkOnly);

    // Starts the run from the event loop; it ends with QCoreApplication::exit
    // and the run's exit code.
    void start();
    // Asks the engine to stop; the run ends with Interrupted once the engine
    // has unwound.
    void interrupt();

    Q_INVOKABLE void elevatedOperationsManager(bvo::osmero::ElevatedOperationsManager*& manager);

private:
    void onStep(OsmeroGlobalNS::Step step);
    void onProgress(const Progress& progress);
    void onFinished(const UpdateResultPtr& result);
    void end(int code);
    void print(const QString& line);

    QUrl m_center;
    QString m_project;
    QString m_directory;
    bool m_checkOnly;
    bool m_interrupted = false;
    bool m_ended = false;
    QTextStream m_out;
    ProgressLine m_progress;
    // Declared before the root, which may use them until it is gone.
    ProcessOsmeroServiceProvider m_serviceProvider;
    ElevatedOperationsManager m_elevation;
    Osmero m_root;
};

} // namespace osmero
} // namespace bvo
