#pragma once

#include "ProgressLine.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/ElevatedOperationsManagerProvider.h>
#include <bvo/osmero/Osmero.h>
#include <bvo/osmero/ProcessOsmeroServiceProvider.h>
#include <bvo/osmero/RunRights.h>
#include <vornik/VersionNumber.h>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace bvo {
namespace osmero {

// One check or update of the project in a directory, as osmero-update runs
// it: the engine root with its elevation chain (osmero-service started on
// the first privileged operation), its steps, progress and outcome written
// to the console, and the outcome as the process's exit code. The engine's
// own log lines are not the console's: the program sends them elsewhere.
class UpdateRun : public QObject, public ElevatedOperationsManagerProvider
{
    Q_OBJECT

public:
    enum ExitCode { Done = 0, Failed = 1, BadUsage = 2, UpdateAvailable = 10, Interrupted = 130 };
    // After SIGINT or SIGTERM the program is gone by then, whatever runs.
    static const int StopDeadlineMs = 2500;

    // What the run may do with a directory: install into a missing or empty
    // one, update the project of that name in one, nothing else. The
    // folder it opens there must be the one `rights` decided on.
    enum DirectoryUse { Refused, Install, Update };
    static DirectoryUse directoryUse(const QString& path, const QString& project, const RunRights& rights,
                                     QString* reason);

    // A center that anyone on the network path can impersonate: plain http
    // to another host than this one.
    static bool isUnprotectedCenter(const QUrl& center);

    // `rights`: whose the run has, decided at the program's start. Its own
    // may be raised to root's by osmero-service where they do not reach;
    // those root took from the game's owner are never raised: what that
    // user may not write, the run does not either.
    UpdateRun(const QUrl& center, const QString& project, const QString& directory, DirectoryUse use,
              bool checkOnly, const RunRights& rights);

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
    // What --check found, as one line.
    QString checkOutcome(const UpdateResult& result) const;
    // The installed version came from another center than this run's.
    bool centerMoved() const;
    // After "Up to date": a line saying so when the center (one rolled
    // back at its address) offers only versions older than the installed
    // one, which the run leaves as it is.
    void sayWhenCenterIsOlder();
    // After the version reached: a line naming the newest final version
    // when the center offers a newer one than that.
    void sayWhenNewerIsOffered();
    // The error, its cause and, where one is plain, what to do, as one line.
    QString failureLine(const OsmeroError& error) const;
    // `line`, then what to do about `error` where that is plain.
    QString withHint(const QString& line, const OsmeroError& error) const;
    // Every stop ends so, however early it came.
    void endInterrupted();
    void end(int code);
    void print(const QString& line);
    // A line on standard error, after the progress line is ended.
    void printError(const QString& line);

    QUrl m_center;
    QString m_project;
    QString m_directory;     // as given, for the lines said
    QString m_gameDirectory; // absolute, as decided: the working directory may have changed since
    DirectoryUse m_use;
    bool m_checkOnly;
    QUrl m_installedFrom; // the center recorded in the project, empty when none
    bvo::VersionNumber m_installedVersion; // the project's version before the run, none after a cut run
    bool m_interrupted = false;
    bool m_centerRead = false; // the center's state document was read
    bool m_ended = false;
    QTextStream m_out;
    QElapsedTimer m_clock;
    ProgressLine m_progress;
    QTimer m_redraw;
    // Where a check of a game not installed yet loads its empty project, so
    // that the check writes nothing in the directory it was given.
    std::unique_ptr<QTemporaryDir> m_checkDirectory;
    // Declared before the root, which may use them until it is gone.
    ProcessOsmeroServiceProvider m_serviceProvider;
    ElevatedOperationsManager m_elevation;
    Osmero m_root;
};

} // namespace osmero
} // namespace bvo
