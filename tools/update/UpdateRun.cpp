#include "UpdateRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

// Time the engine gets to unwind after stop() before the run ends anyway.
const int StopGraceMs = 30000;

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

} // namespace

UpdateRun::DirectoryUse UpdateRun::directoryUse(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Install;
    if (!info.isDir()) {
        *reason = QStringLiteral("%1 is not a directory").arg(path);
        return Refused;
    }
    const QDir dir(path);
    if (QFileInfo(dir.filePath(QStringLiteral(".osmero"))).isDir())
        return Update;
    if (dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return Install;
    *reason = QStringLiteral("%1 is not empty and holds no installed project").arg(path);
    return Refused;
}

UpdateRun::UpdateRun(const QUrl& center, const QString& project, const QString& directory, bool checkOnly)
    : m_center(center),
      m_project(project),
      m_directory(directory),
      m_checkOnly(checkOnly),
      m_out(stdout),
      m_progress(::isatty(STDOUT_FILENO) == 1)
{
    m_elevation.setProvider(&m_serviceProvider);
    m_root.setElevatedOperationsManagerProvider(this);
    connect(&m_root, &Osmero::step, this, &UpdateRun::onStep);
    connect(&m_root, &Osmero::progress, this, &UpdateRun::onProgress);
    connect(&m_root, &Osmero::finished, this, &UpdateRun::onFinished);
    connect(&m_root, &Osmero::stopped, this, [this] {
        QTimer::singleShot(StopGraceMs, this, [this] { end(Interrupted); });
    });
}

void UpdateRun::start()
{
    if (m_interrupted) {
        end(Interrupted);
        return;
    }
    m_root.setUpdateCenter(m_center);
    if (!m_root.loadProject(m_project, QDir(m_directory))) {
        const OsmeroError error = m_root.lastError();
        QTextStream(stderr) << "Can not load the project in " << m_directory
                            << (error.message().isEmpty() ? QString() : QStringLiteral(": ") + error.message())
                            << "\n";
        end(Failed);
        return;
    }
    if (m_checkOnly)
        m_root.checkUpdate();
    else
        m_root.update();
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
    const QString text = stepText(step);
    if (!text.isEmpty())
        print(text);
}

void UpdateRun::onProgress(const Progress& progress)
{
    if (progress.step() != OsmeroGlobalNS::Updating)
        return;
    m_out << m_progress.update(progress);
    m_out.flush();
}

void UpdateRun::onFinished(const UpdateResultPtr& result)
{
    const OsmeroError& error = result->error;
    if (m_interrupted) {
        print(QStringLiteral("Interrupted"));
        end(Interrupted);
        return;
    }
    if (error != OsmeroError::NoError) {
        m_out << m_progress.finish();
        m_out.flush();
        QTextStream(stderr) << "Error " << int(error) << ": " << error.message() << "\n";
        end(Failed);
        return;
    }
    const QString version = result->newVersion.toString();
    if (m_checkOnly) {
        print(result->needUpdate ? QStringLiteral("Update available (installed version: %1)").arg(version)
                                 : QStringLiteral("Up to date: version %1").arg(version));
        end(result->needUpdate ? UpdateAvailable : Done);
        return;
    }
    if (result->previousVersion.isValid() && result->modifications.isEmpty()) {
        print(QStringLiteral("Up to date: version %1").arg(version));
        end(Done);
        return;
    }
    int counts[3] = {0, 0, 0};
    for (ModificationType type : result->modifications)
        ++counts[type];
    print(QStringLiteral("Version %1: %2 added, %3 modified, %4 removed")
              .arg(version)
              .arg(counts[FileAdded])
              .arg(counts[FileModified])
              .arg(counts[FileRemoved]));
    end(Done);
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
    m_out << m_progress.finish() << line << "\n";
    m_out.flush();
}

} // namespace osmero
} // namespace bvo
