#include "script/ScriptNamespace.h"

#include "local/FileUpdatePolicy.h"
#include "local/ProjectDirectory.h"
#include "local/ProjectFileReader.h"
#include "net/FileDownloadWorker.h"
#include "script/NetworkReplyScriptProgressMonitor.h"
#include "script/ScriptEngine.h"
#include "script/ScriptOutput.h"

#include <bvo/osmero/ElevatedOperationsManager.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>
#include <bvo/osmero/utils/JavaVersionDetection.h>

#include <vornik/DiskName.h>
#include <vornik/Filesystem.h>
#include <vornik/KeptEnvironment.h>
#include <vornik/Logger.h>
#include <vornik/OpenedFolder.h>
#include <vornik/OsArchitecture.h>
#include <vornik/Path.h>
#include <vornik/PathWalk.h>
#include <vornik/VersionNumber.h>

#include <QDir>
#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QProcess>
#include <QRegExp>
#include <QFile>
#include <QFileInfo>
#include <QScriptEngine>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

// Bytes handed to scripts end at their first NUL byte.
QString scriptText(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
}

constexpr int ProgramPollMs = 100;
// What a program stopped by an aborted script gets to end by itself.
constexpr int ProgramTerminateGraceMs = 1000;

// Waits for a started program to end, without a time limit unless the
// script's engine is aborted: the program is then asked to end, killed
// when it does not, and the wait is false. `relay`, when given, takes what
// the program writes as it comes.
bool waitForProgram(QProcess& process, const QScriptEngine* engine, ScriptOutput::Relay* relay = nullptr)
{
    ScriptEngine* owner = ScriptEngine::of(engine);
    for (;;) {
        // Read as it comes, the output never piles up in memory. A program
        // that closed its output and goes on makes waitForReadyRead return
        // at once: then its end is waited for.
        const bool ended = relay ? !process.waitForReadyRead(ProgramPollMs)
                                       && (process.state() == QProcess::NotRunning
                                           || process.waitForFinished(ProgramPollMs))
                                 : process.waitForFinished(ProgramPollMs);
        if (relay)
            relay->take(process.readAll());
        if (ended || process.state() == QProcess::NotRunning)
            break;
        if (owner && owner->isAborted()) {
            process.terminate();
            if (!process.waitForFinished(ProgramTerminateGraceMs)) {
                process.kill();
                process.waitForFinished(ProgramTerminateGraceMs);
            }
            BV_LOG(4, QStringLiteral("Script aborted: %1 stopped").arg(process.program()));
            owner->endAbortedEvaluation();
            return false;
        }
    }
    if (relay) {
        relay->take(process.readAll());
        relay->end();
    }
    return true;
}

// What a script starts reads nothing: never a terminal, nor a pipe that
// nobody writes.
void readsNothing(QProcess& process)
{
    process.setStandardInputFile(QProcess::nullDevice());
}

// Runs a program with its arguments and waits for it: its exit code, -2
// when it cannot start, -1 when it crashed or was stopped. What it writes
// goes to the log as the script's output, line by line, never straight to
// the updater's own output (a terminal that escape sequences would drive).
int runAndWait(const QStringList& args, const QScriptEngine* engine)
{
    QProcess process;
    readsNothing(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(args.first(), args.mid(1));
    if (!process.waitForStarted(-1))
        return -2;
    ScriptEngine* owner = ScriptEngine::of(engine);
    ScriptOutput unowned;
    ScriptOutput::Relay relay(owner ? &owner->output() : &unowned);
    if (!waitForProgram(process, engine, &relay))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

ScriptNamespace::ScriptNamespace(QScriptEngine* engine, OsmeroApi* api) : m_engine(engine), m_api(api)
{
}

QScriptValue ScriptNamespace::download(const QString& url)
{
    // A client of its own: this download counts in no statistics.
    NetworkAccessManager client(nullptr);
    const NetworkAccessManager::HttpData data = client.getContent(QUrl(url));
    QScriptValue result = m_engine->newObject();
    result.setProperty(QStringLiteral("failed"), data.failed);
    result.setProperty(QStringLiteral("data"), scriptText(data.content));
    return result;
}

bool ScriptNamespace::download(const QString& url, const QString& path, const QScriptValue& function)
{
    NetworkAccessManager* client = m_api ? m_api->networkManager() : nullptr;
    if (!client)
        return false;
    // The file at path is replaced only by a whole download, written
    // through the game's folder: never through a link that leads out.
    bool started = false;
    const auto fetch = [&](int descriptor, const QString&) {
        started = true;
        QFile file;
        return file.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
               && fetchInto(client, url, &file, path, function);
    };
    const bool saved = files().save(fetch, QFileInfo(path).absoluteFilePath(),
                                    Filesystem::Overwrite | ScriptEngine::rightsOf(m_engine).ownership());
    if (!started)
        BV_LOG(5, QStringLiteral("can not create file ") + path);
    return saved;
}

bool ScriptNamespace::fetchInto(NetworkAccessManager* client, const QString& url, QFile* file, const QString& path,
                                const QScriptValue& function)
{
    QNetworkReply* reply = client->get(QNetworkRequest(QUrl(url)));
    FileDownloadWorker worker(reply, file, path);
    NetworkReplyScriptProgressMonitor monitor(function);
    connect(reply, &QNetworkReply::downloadProgress, &monitor, &NetworkReplyScriptProgressMonitor::onDownloadProgress);
    bool success = false;
    connect(&worker, &FileDownloadWorker::finished, &worker,
            [&success](const QUrl&, const QString&, bool ok) { success = ok; });
    // An aborted script fails its download; the file stays as it was.
    if (const ScriptEngine* owner = ScriptEngine::of(m_engine)) {
        connect(owner, &ScriptEngine::aborting, reply, &QNetworkReply::abort);
        if (owner->isAborted())
            reply->abort();
    }
    if (!worker.isFinished()) {
        QEventLoop loop;
        connect(&worker, &FileDownloadWorker::finished_, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    reply->deleteLater();
    return success;
}

bvo::ConfinedFilesystem ScriptNamespace::files() const
{
    const QSharedPointer<Project> project = m_api ? m_api->project() : QSharedPointer<Project>();
    return project ? project->files() : bvo::ConfinedFilesystem();
}

bool ScriptNamespace::download(const QString& url, const QString& path)
{
    return download(url, path, QScriptValue());
}

int ScriptNamespace::execute(const QStringList& args, bool asAdmin)
{
    if (args.isEmpty())
        return -1;
    // A run with root's rights runs it itself; one that took the game
    // owner's rights asks nobody for more.
    const RunRights rights = ScriptEngine::rightsOf(m_engine);
    if (!asAdmin || rights.isRoot())
        return runAndWait(args, m_engine);
    ElevatedOperationsManager* manager =
        rights.mayAskForAdministrator() && m_api ? m_api->elevatedOperations() : nullptr;
    // The service gets the argument vector as it is.
    return manager ? manager->execute(args) : -1;
}

int ScriptNamespace::execute(const QStringList& args)
{
    return execute(args, false);
}

int ScriptNamespace::execute(const QString& program)
{
    // Split by Qt's rules (blanks separate, double quotes group), no shell.
    const QStringList args = QProcess::splitCommand(program);
    return args.isEmpty() ? -2 : runAndWait(args, m_engine);
}

bool ScriptNamespace::launch(const QStringList& args)
{
    if (args.isEmpty())
        return false;
    // Nobody reads what a detached program writes.
    QProcess process;
    process.setProgram(args.first());
    process.setArguments(args.mid(1));
    readsNothing(process);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

bool ScriptNamespace::launch(const QString& program)
{
    return launch(QProcess::splitCommand(program));
}

QScriptValue ScriptNamespace::executeEx(const QStringList& args)
{
    bool error = true;
    int exitCode = 0;
    QByteArray out, err;
    if (!args.isEmpty()) {
        QProcess process;
        readsNothing(process);
        process.start(args.first(), args.mid(1));
        if (process.waitForStarted(-1)) {
            const bool finished = waitForProgram(process, m_engine);
            error = !finished || process.exitStatus() != QProcess::NormalExit;
            exitCode = process.exitCode();
            out = process.readAllStandardOutput();
            err = process.readAllStandardError();
        }
    }
    QScriptValue result = m_engine->newObject();
    result.setProperty(QStringLiteral("error"), error);
    result.setProperty(QStringLiteral("exitCode"), exitCode);
    result.setProperty(QStringLiteral("stdout"), scriptText(out));
    result.setProperty(QStringLiteral("stderr"), scriptText(err));
    return result;
}

int ScriptNamespace::compareVersions(const QString& v1, const QString& v2)
{
    const int order = VersionNumber(v1).compare(VersionNumber(v2));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QScriptValue ScriptNamespace::env(const QString& key)
{
    // Settings root's environment gave the engine stay the engine's once
    // the run was handed to another user: the script sees that user's.
    const bool handedOver = bvo::KeptEnvironment::isKept() && m_api && m_api->env()->cameFromProcess(key);
    const QVariant value = m_api && !handedOver ? m_api->env()->get(key) : QVariant();
    if (!value.isNull())
        return value.toString();
    const QByteArray name = key.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(name.constData())) {
        BV_LOG(4, QStringLiteral("ScriptNamespace::env(%1) is null").arg(key));
        return m_engine->undefinedValue();
    }
    return scriptText(qgetenv(name.constData()));
}

void ScriptNamespace::setSystemEnv(const QString& key, const QString& value)
{
    if (m_api)
        m_api->setSystemEnv(key.toLocal8Bit(), value.toLocal8Bit());
}

QString ScriptNamespace::ossep() const
{
    return QStringLiteral(":");
}

QScriptValue ScriptNamespace::explore(const QString& path, const QString& regex, bool recursive)
{
    const QRegExp pattern(regex, Qt::CaseSensitive, QRegExp::WildcardUnix);
    QStringList found;
    // Opened link by link as the system resolves the path, then walked
    // from that folder.
    Filesystem::explore(
        OpenedFolder::open(path).descriptor(),
        [&](const Filesystem::ExploredEntry& entry) {
            // A script reaches files by their text: one whose name is no
            // text it could only mistake for another.
            const QByteArray bytes = entry.relativePath();
            if (!S_ISREG(entry.status.st_mode) || !DiskName::isText(bytes))
                return true;
            const QString relative = QFile::decodeName(bytes);
            if (regex.isEmpty() || pattern.exactMatch(relative))
                found << relative;
            return true;
        },
        recursive ? Filesystem::Recursive : Filesystem::NoOptions);
    QScriptValue result = m_engine->newArray(static_cast<uint>(found.size()));
    for (int i = 0; i < found.size(); ++i)
        result.setProperty(static_cast<quint32>(i), found[i]);
    return result;
}

QString ScriptNamespace::osname() const
{
    const QSharedPointer<Project> project = m_api ? m_api->project() : QSharedPointer<Project>();
    switch (project ? project->installedOs() : 0) {
    case 1:
        return QStringLiteral("windows");
    case 2:
        return QStringLiteral("linux");
    case 4:
        return QStringLiteral("macosx");
    default:
        return QString("");
    }
}

QString ScriptNamespace::osarch() const
{
    return system::osArchitectureToString(system::osArchitecture());
}

QString ScriptNamespace::tempDir() const
{
    return QDir::tempPath();
}

void ScriptNamespace::requestRestart()
{
    if (m_api)
        m_api->restartAfterUpdate();
}

bool ScriptNamespace::activate_component(const QString& component, bool activate)
{
    return m_api && m_api->activateComponent(component.toLocal8Bit(), activate);
}

bool ScriptNamespace::activate_component(const QString& component)
{
    return activate_component(component, true);
}

QScriptValue ScriptNamespace::components()
{
    QScriptValue result = m_engine->newArray();
    const QSharedPointer<Project> project = m_api ? m_api->project() : QSharedPointer<Project>();
    if (!project)
        return result;
    quint32 index = 0;
    for (const Component& component : project->components()) {
        if (component.name().isEmpty())
            continue;
        QScriptValue item = m_engine->newObject();
        item.setProperty(QStringLiteral("activated"), component.isActivated());
        item.setProperty(QStringLiteral("name"), scriptText(component.name()));
        item.setProperty(QStringLiteral("optional"), component.isOptional());
        result.setProperty(index++, item);
    }
    return result;
}

void ScriptNamespace::declareUpdateGroup(int priority, const QString& label, const QStringList& components)
{
    if (!m_api)
        return;
    if (!m_api->addUpdateGroup(priority, label)) {
        BV_LOG(4, QStringLiteral("Can not create update group \"%1\" with id %2 ").arg(label).arg(priority));
        return;
    }
    const QSharedPointer<Project> project = m_api->project();
    for (const QString& name : components) {
        if (project && project->componentByName(name.toLocal8Bit()).isValid())
            m_api->addUpdateGroupComponent(priority, name);
        else
            BV_LOG(4, QStringLiteral("Component \"%1\" does not exist").arg(name));
    }
}

void ScriptNamespace::setProgress(double value, const QString& message)
{
    if (m_api)
        m_api->setProgress(value, message);
}

void ScriptNamespace::setProgress(double value)
{
    setProgress(value, QString());
}

void ScriptNamespace::addNode(const QString& path)
{
    if (m_api)
        m_api->addExtraNode(path);
}

void ScriptNamespace::removeNode(const QString& path)
{
    if (m_api)
        m_api->removeExtraNode(path);
}

void ScriptNamespace::setFilePolicy(const QString& path, const QString& policy)
{
    const QSharedPointer<Project> project = m_api ? m_api->project() : QSharedPointer<Project>();
    if (!project)
        return;
    const QMetaEnum policies = QMetaEnum::fromType<FileUpdatePolicy::Policy>();
    for (int i = 0; i < policies.keyCount(); ++i) {
        if (policy.compare(QLatin1String(policies.key(i)), Qt::CaseInsensitive) != 0)
            continue;
        FileUpdatePolicy file(ProjectDirectory::projectUpdatePolicyFilePath(*project));
        ProjectFileReader reader(*project, ProjectFileReader::Record);
        // What is read is written back into the game: a refused file never.
        if (!file.load(&reader) && !file.refusal().isEmpty()) {
            BV_LOG(5, QStringLiteral("Can't save update policy: ") + file.refusal());
            return;
        }
        file.setPolicy(path, static_cast<FileUpdatePolicy::Policy>(policies.value(i)));
        if (!file.save(project->files(), project->rights().ownership(), m_api->elevatedOperations()))
            BV_LOG(4, QStringLiteral("Can't save update policy"));
        return;
    }
}

bool ScriptNamespace::installedAsRoot()
{
    const QSharedPointer<Project> project = m_api ? m_api->project() : QSharedPointer<Project>();
    return project && project->installedAsRoot();
}

bool ScriptNamespace::hasWritePermissions(const QString& path)
{
    // Only looks, through the game's folder: a link that leads out answers
    // false.
    const bvo::ConfinedFilesystem files = this->files();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    struct stat found;
    if (files.status(absolute, &found, PathWalk::FollowLast))
        return !S_ISDIR(found.st_mode) || files.permits(QFileInfo(absolute).path(), W_OK | X_OK);
    // Missing: whether the nearest folder that stands lets it be made.
    for (QString above = QFileInfo(absolute).path(); Filesystem::lastErrorNumber() == ENOENT;
         above = QFileInfo(above).path()) {
        if (files.status(above, &found, PathWalk::FollowLast))
            return S_ISDIR(found.st_mode) && files.permits(above, W_OK | X_OK);
        if (above == QLatin1String("/"))
            break;
    }
    return false;
}

bool ScriptNamespace::modified(const QString& file)
{
    return m_api && m_api->isModified(file);
}

QScriptValue ScriptNamespace::javaVersion(const QString& path)
{
    const JavaVersionDetection::JavaVersion version =
        path.isNull() ? JavaVersionDetection().defaultVersion() : JavaVersionDetection::fromPath(path);
    if (version.isNull())
        return m_engine->undefinedValue();
    QScriptValue result = m_engine->newObject();
    result.setProperty(QStringLiteral("isServer"), version.isServer);
    result.setProperty(QStringLiteral("version"), version.version);
    result.setProperty(QStringLiteral("arch"), version.arch);
    result.setProperty(QStringLiteral("path"), version.path);
    return result;
}

QScriptValue ScriptNamespace::javaVersion()
{
    return javaVersion(QString());
}

} // namespace osmero
} // namespace bvo
