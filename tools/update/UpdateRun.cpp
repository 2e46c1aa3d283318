#include "UpdateRun.h"

#include "ProxyEnvironment.h"

#include <bvo/osmero/FailureText.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/EscapedText.h>
#include <vornik/Filesystem.h>
#include <vornik/InMemorySettings.h>
#include <vornik/OpenedFolder.h>
#include <vornik/PathWalk.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkReply>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace bvo {
namespace osmero {

namespace {

// Time the engine gets to unwind after stop() before the run ends anyway:
// it aborts what it waits for, so what is still running then ignored it.
const int StopGraceMs = 1500;
// How often a terminal's progress line is drawn again while no report
// comes, so that its speed stays recent.
const int RedrawMs = 1000;

QString stepText(OsmeroGlobalNS::Step step)
{
    switch (step) {
    case OsmeroGlobalNS::CheckingUpdate:
        return QStringLiteral("Checking for updates");
    case OsmeroGlobalNS::RemoteProjectLoaded:
        return QStringLiteral("Update center read");
    case OsmeroGlobalNS::Updating:
        return QStringLiteral("Updating");
    default:
        return QString();
    }
}

// Whether a network failure happened before any HTTP answer: no
// connection, or one that broke.
bool isConnectionFailure(int code)
{
    return (code >= QNetworkReply::ConnectionRefusedError && code <= QNetworkReply::TimeoutError)
           || code == QNetworkReply::TemporaryNetworkFailureError || code == QNetworkReply::NetworkSessionFailedError
           || code == QNetworkReply::UnknownNetworkError
           || (code >= QNetworkReply::ProxyConnectionRefusedError && code <= QNetworkReply::ProxyTimeoutError);
}

// What to do when the requests went through `proxy` and the proxy itself
// may be what failed; empty when the failure says nothing of it.
QString proxyHint(const OsmeroError& error, const ProxyEnvironment::Route& proxy)
{
    const QVariant network = error.get(OsmeroError::NetworkErrorValue);
    const int code = network.isValid() ? network.toInt() : -1;
    if (code == QNetworkReply::ProxyAuthenticationRequiredError)
        return proxy.withCredentials
                   ? QStringLiteral("The proxy refused the user name and password of %1.").arg(proxy.variable)
                   : QStringLiteral("The proxy asks for a user name and password: give them in %1, as "
                                    "http://user:password@host:port/.")
                         .arg(proxy.variable);
    if (isConnectionFailure(code))
        return QStringLiteral("The proxy is not reachable: is it running, and is %1 its URL?").arg(proxy.variable);
    return QString();
}

// How osmero-update's failure lines name the program and the center.
const FailureText::Host CommandLine{QStringLiteral("osmero-update"), QStringLiteral("--center")};

// The project the settings in `directory` name; empty when they name none
// or can not be read as the engine reads a project's own files (through no
// link, never a FIFO, for root none that another user may write), which
// the engine's load then says.
QString installedProject(const bvo::ConfinedFilesystem& files, const QString& directory, const RunRights& rights)
{
    QByteArray content;
    if (!files.read(directory + QStringLiteral("/.osmero/project_settings"), bvo::InMemorySettings::MaxSize, &content,
                    rights.trustedOwners(RunRights::Records)))
        return QString();
    // Parsed in memory: a check writes nothing, not even a temporary file.
    return bvo::InMemorySettings(content).value(QStringLiteral("project_id")).toString().simplified();
}

} // namespace

UpdateRun::DirectoryUse UpdateRun::directoryUse(const QString& path, const QString& project, const RunRights& rights,
                                                QString* reason)
{
    // The folder the run's decision opened, looked at through its
    // descriptor: never by its path again.
    const bvo::OpenedFolder game = rights.gameFolder();
    switch (game.state()) {
    case bvo::OpenedFolder::Missing:
        return Install;
    case bvo::OpenedFolder::Opened:
        break;
    default:
        *reason = game.why();
        return Refused;
    }
    if (!rights.acceptsFolder(game, reason))
        return Refused;
    const QString folder = game.path();
    bvo::ConfinedFilesystem::Directories confined;
    confined << game.confined();
    const bvo::ConfinedFilesystem files(confined);
    // A folder, or a link to one wherever it leads: the engine's load then
    // refuses what it may not read there, saying why.
    const bvo::PathWalk system(game.descriptor(), game.resolved(), QByteArrayLiteral(".osmero"),
                               bvo::LinkRule::asSystem());
    const bool linked = system.steps().size() > 1 && S_ISLNK(system.steps().at(1).status.st_mode);
    if (system.reached() && S_ISDIR(system.steps().last().status.st_mode)) {
        const QString installed = installedProject(files, folder, rights);
        if (!installed.isEmpty() && installed != project.simplified()) {
            *reason = QStringLiteral("%1 holds the project \"%2\", not \"%3\"").arg(path, installed, project);
            return Refused;
        }
        return Update;
    }
    // By the names' bytes: one that is not UTF-8 counts as any other.
    bool empty = false;
    if (!game.holdsNothing(&empty, reason))
        return Refused;
    if (empty)
        return Install;
    if (linked)
        *reason = QStringLiteral("%1 holds no installed project: its .osmero is a symbolic link to no folder this run "
                                 "may open").arg(path);
    else if (system.steps().size() > 1)
        *reason = QStringLiteral("%1 holds no installed project: its .osmero is not a folder").arg(path);
    else
        *reason = QStringLiteral("%1 is not empty and holds no installed project").arg(path);
    return Refused;
}

bool UpdateRun::isUnprotectedCenter(const QUrl& center)
{
    if (center.scheme() != QLatin1String("http"))
        return false;
    const QString host = center.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 && !QHostAddress(host).isLoopback();
}

UpdateRun::UpdateRun(const QUrl& center, const QString& project, const QString& directory, DirectoryUse use,
                     bool checkOnly, const RunRights& rights)
    : m_center(center),
      m_project(project),
      m_directory(directory),
      m_gameDirectory(rights.gameDirectory().isEmpty() ? directory : rights.gameDirectory()),
      m_use(use),
      m_checkOnly(checkOnly),
      m_out(stdout),
      m_progress(::isatty(STDOUT_FILENO) == 1),
      m_serviceProvider(rights)
{
    m_clock.start();
    m_redraw.setInterval(RedrawMs);
    connect(&m_redraw, &QTimer::timeout, this, [this] {
        m_out << m_progress.redraw(m_clock.elapsed());
        m_out.flush();
    });
    if (rights.mayAskForAdministrator())
        m_elevation.setProvider(&m_serviceProvider);
    m_root.setRunRights(rights);
    m_root.setElevatedOperationsManagerProvider(this);
    connect(&m_root, &Osmero::step, this, &UpdateRun::onStep);
    connect(&m_root, &Osmero::progress, this, &UpdateRun::onProgress);
    connect(&m_root, &Osmero::waitingForAnotherRun, this, [this](const QString& lock) {
        print(QStringLiteral("Waiting for another run to finish with %1 (it holds %2)").arg(m_project, lock));
    });
    connect(&m_root, &Osmero::finished, this, &UpdateRun::onFinished);
    connect(&m_root, &Osmero::stopped, this,
            [this] { QTimer::singleShot(StopGraceMs, this, &UpdateRun::endInterrupted); });
}

void UpdateRun::start()
{
    if (m_interrupted) {
        endInterrupted();
        return;
    }
    if (isUnprotectedCenter(m_center))
        printError(QStringLiteral("Warning: %1 is plain http: anyone on the network path can change the game it "
                                  "sends, programs and update scripts included. Serve update centers over https.")
                       .arg(m_center.toString()));
    m_root.setUpdateCenter(m_center);
    QString directory = m_gameDirectory;
    if (m_checkOnly && m_use == Install) {
        m_checkDirectory.reset(new QTemporaryDir);
        directory = m_checkDirectory->path();
    }
    if (!m_root.loadProject(m_project, QDir(directory),
                            m_checkOnly ? Osmero::LoadFor::Check : Osmero::LoadFor::Update)) {
        const OsmeroError error = m_root.lastError();
        const QString why = error.message().isEmpty() ? QString() : QStringLiteral(": ") + error.message();
        printError(withHint(QStringLiteral("Can not load the project in %1%2").arg(m_directory, why), error));
        end(Failed);
        return;
    }
    // The center the installed version came from, before the run records
    // this one.
    m_installedFrom = m_root.project()->setting(QStringLiteral("uc_url")).toUrl();
    // What a cut run left is no installed version: resuming it repairs nothing.
    if (!m_root.project()->hasInterruptedUpdate())
        m_installedVersion = m_root.project()->version();
    if (m_checkOnly)
        m_root.checkUpdate();
    else
        m_root.update();
}

bool UpdateRun::centerMoved() const
{
    const QSharedPointer<RemoteProject> remote = m_root.remoteProject();
    return !m_installedFrom.isEmpty() && remote && remote->rootUrl() != m_installedFrom;
}

void UpdateRun::interrupt()
{
    if (m_interrupted)
        return;
    m_interrupted = true;
    print(QStringLiteral("Stopping"));
    m_root.stop();
}

void UpdateRun::elevatedOperationsManager(ElevatedOperationsManager*& manager)
{
    manager = &m_elevation;
}

void UpdateRun::onStep(OsmeroGlobalNS::Step step)
{
    if (step == OsmeroGlobalNS::RemoteProjectLoaded)
        m_centerRead = true;
    const QString text = stepText(step);
    if (!text.isEmpty())
        print(text);
    if (step == OsmeroGlobalNS::Updating)
        m_progress.begin(m_clock.elapsed());
}

void UpdateRun::onProgress(const Progress& progress)
{
    if (progress.step() != OsmeroGlobalNS::Updating)
        return;
    m_out << m_progress.update(progress, m_clock.elapsed());
    m_out.flush();
    if (!m_redraw.isActive())
        m_redraw.start();
}

QString UpdateRun::checkOutcome(const UpdateResult& result) const
{
    const bvo::VersionNumber installed = result.newVersion;
    if (!result.needUpdate)
        return QStringLiteral("Up to date: version %1").arg(installed.toString());
    const QSharedPointer<RemoteProject> remote = m_root.remoteProject();
    const bvo::VersionNumber target = remote ? remote->nextVersion() : installed;
    // Version 0 is where the patches of a first installation start.
    const bool nothing = !installed.isValid() || installed == bvo::VersionNumber(0);
    const QSharedPointer<Project> project = m_root.project();
    if (project && project->hasInterruptedUpdate()) {
        // What an interrupted or failed run left is never reported as installed.
        const QString was = nothing ? QStringLiteral("an interrupted install")
                                    : QStringLiteral("an interrupted update from version %1").arg(installed.toString());
        return target.isValid() ? QStringLiteral("Update needed: version %1 (%2)").arg(target.toString(), was)
                                : QStringLiteral("Update needed (%1)").arg(was);
    }
    // What another center publishes as the installed version may differ.
    if (!nothing && target == installed && centerMoved())
        return QStringLiteral("Update needed: version %1 checked against the new update center")
            .arg(installed.toString());
    const QString was = !nothing ? QStringLiteral("installed: %1").arg(installed.toString())
                                 : QStringLiteral("nothing installed");
    if (!target.isValid())
        return QStringLiteral("Update needed (%1)").arg(was);
    if (target > installed)
        return QStringLiteral("Update available: version %1 (%2)").arg(target.toString(), was);
    // A repair or a forced update goes to the installed version again.
    const bool damaged = !nothing && project && project->state().testFlag(Project::Corrupted);
    return QStringLiteral("Update needed: version %1 (%2%3)")
        .arg(target.toString(), was, damaged ? QStringLiteral(", files missing or damaged") : QString());
}

QString UpdateRun::failureLine(const OsmeroError& error) const
{
    const FailureText text(error, m_centerRead);
    const ProxyEnvironment::Route proxy = ProxyEnvironment::routeOf(m_center);
    if (proxy.hostAndPort.isEmpty() || !error.get(OsmeroError::NetworkErrorValue).isValid())
        return text.line(CommandLine);
    // Through a proxy, the cause names it, and the proxy may be what failed.
    QString summary = text.summary();
    if (!text.cause().isEmpty())
        summary += QStringLiteral(" (through the proxy %1 from %2)").arg(proxy.hostAndPort, proxy.variable);
    const QString hint = proxyHint(error, proxy);
    return hint.isEmpty() ? text.withHint(summary, CommandLine) : summary + QStringLiteral(". ") + hint;
}

QString UpdateRun::withHint(const QString& line, const OsmeroError& error) const
{
    return FailureText(error, m_centerRead).withHint(line, CommandLine);
}

void UpdateRun::onFinished(const UpdateResultPtr& result)
{
    m_redraw.stop();
    const OsmeroError& error = result->error;
    if (m_interrupted) {
        endInterrupted();
        return;
    }
    if (error != OsmeroError::NoError) {
        printError(failureLine(error));
        end(Failed);
        return;
    }
    if (m_checkOnly) {
        print(checkOutcome(*result));
        sayWhenCenterIsOlder();
        end(result->needUpdate ? UpdateAvailable : Done);
        return;
    }
    const QString version = result->newVersion.toString();
    if (result->previousVersion.isValid() && result->modifications.isEmpty()) {
        print(QStringLiteral("Up to date: version %1").arg(version));
        sayWhenCenterIsOlder();
        end(Done);
        return;
    }
    if (result->modifications.isEmpty() && centerMoved()) {
        print(QStringLiteral("Up to date: version %1, checked against the new update center").arg(version));
        end(Done);
        return;
    }
    quint64 fetched = 0;
    for (const DownloadResult& download : result->downloads) {
        if (download.url.path().endsWith(QLatin1String(".ozpc")))
            fetched += download.size;
    }
    m_out << m_progress.complete(m_clock.elapsed(), fetched);
    int counts[3] = {0, 0, 0};
    for (ModificationType type : result->modifications)
        ++counts[type];
    // The installed version brought again, its files restored.
    const bool repaired = m_installedVersion.isValid() && m_installedVersion != bvo::VersionNumber(0)
                          && m_installedVersion == result->newVersion && !result->modifications.isEmpty()
                          && !centerMoved();
    print(QStringLiteral("Version %1%2: %3 added, %4 modified, %5 removed")
              .arg(version, repaired ? QStringLiteral(" repaired") : QString())
              .arg(counts[FileAdded])
              .arg(counts[FileModified])
              .arg(counts[FileRemoved]));
    sayWhenNewerIsOffered();
    end(Done);
}

void UpdateRun::sayWhenNewerIsOffered()
{
    // One final version a run: the next run goes on from the one reached.
    const QSharedPointer<RemoteProject> remote = m_root.remoteProject();
    if (remote && remote->hasUpdate())
        print(QStringLiteral("version %1 is offered: run osmero-update again to go on")
                  .arg(remote->newestFinalVersion().toString()));
}

void UpdateRun::sayWhenCenterIsOlder()
{
    const QSharedPointer<Project> project = m_root.project();
    const QSharedPointer<RemoteProject> remote = m_root.remoteProject();
    if (!project || !remote)
        return;
    const bvo::VersionNumber installed = project->version();
    const bvo::VersionNumber newest = remote->newestFinalVersion();
    if (installed.isValid() && newest.isValid() && newest < installed)
        print(FailureText::olderCenter(remote->rootUrl(), installed.toString(), newest.toString()));
}

void UpdateRun::endInterrupted()
{
    if (m_ended)
        return;
    print(QStringLiteral("Interrupted"));
    end(Interrupted);
}

void UpdateRun::end(int code)
{
    if (m_ended)
        return;
    m_ended = true;
    QCoreApplication::exit(code);
}

void UpdateRun::print(const QString& line)
{
    m_out << m_progress.finish() << EscapedText::of(line) << "\n";
    m_out.flush();
}

void UpdateRun::printError(const QString& line)
{
    m_out << m_progress.finish();
    m_out.flush();
    QTextStream(stderr) << EscapedText::of(line) << "\n";
}

} // namespace osmero
} // namespace bvo
