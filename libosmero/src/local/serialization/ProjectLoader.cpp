#include "local/serialization/ProjectLoader.h"

#include "local/FileActions.h"
#include "local/ProjectDirectory.h"
#include "local/ProjectFileReader.h"
#include "local/RunRecord.h"
#include "local/serialization/LocalTreeFile.h"

#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>
#include <vornik/Global.h>
#include <vornik/InMemorySettings.h>
#include <vornik/OpenedFolder.h>
#include <vornik/Logger.h>

#include <QFileInfo>
#include <QMetaEnum>
#include <QSettings>
#include <QTextCodec>
#include <QTemporaryFile>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

namespace {

// Component names are UTF-8 bytes. In a settings key "/" and "\\" open a
// group, so they are written as %2F and %5C, and "%" as %25; names of files
// written before hold none of them and read as they are.
QString componentKey(const QByteArray& name)
{
    QString key = QString::fromUtf8(name.constData(), int(qstrnlen(name.constData(), uint(name.size()))));
    key.replace(QLatin1Char('%'), QLatin1String("%25"));
    key.replace(QLatin1Char('/'), QLatin1String("%2F"));
    key.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return key;
}

QByteArray componentName(const QString& key)
{
    QString name;
    for (int i = 0; i < key.size(); ++i) {
        const QStringRef code = key.midRef(i, 3);
        if (code.compare(QLatin1String("%25"), Qt::CaseInsensitive) == 0)
            name += QLatin1Char('%');
        else if (code.compare(QLatin1String("%2F"), Qt::CaseInsensitive) == 0)
            name += QLatin1Char('/');
        else if (code.compare(QLatin1String("%5C"), Qt::CaseInsensitive) == 0)
            name += QLatin1Char('\\');
        else {
            name += key.at(i);
            continue;
        }
        i += 2;
    }
    // Files written before stored each UTF-8 byte as one character.
    const QByteArray bytes = name.toLatin1();
    bool wide = false;
    for (const QChar c : qAsConst(name))
        wide = wide || c.unicode() > 0xFF;
    QTextCodec::ConverterState state;
    if (!wide && bytes != name.toUtf8())
        QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return !wide && bytes != name.toUtf8() && state.invalidChars == 0 ? bytes : name.toUtf8();
}

struct StateKey
{
    const char* key;
    Project::ProjectStateFlag flag;
};

const StateKey StateKeys[] = {
    {"installed", Project::Installed},
    {"uninstalled", Project::Uninstalled},
    {"firstUpdateCompleted", Project::FirstUpdateCompleted},
    {"needUpdate", Project::NeedUpdate},
};

int osFromText(const QString& text)
{
    if (text.startsWith(QLatin1String("Windows"), Qt::CaseInsensitive))
        return Project::Windows;
    if (text.startsWith(QLatin1String("MacOs"), Qt::CaseInsensitive))
        return Project::MacOsX;
    if (text.startsWith(QLatin1String("Linux"), Qt::CaseInsensitive))
        return Project::Linux;
    return 0;
}

ProjectTree oneNodeTree()
{
    return ProjectTree(ProjectNode::createDirectory(QString()));
}

// A project that may not be taken fails the load, with `message`.
Project* refuse(OsmeroApi& api, Project* project, const QString& message)
{
    delete project;
    if (api.rootObject())
        api.setError(OsmeroError::WriteError, message);
    else
        BV_LOG(5, message);
    return nullptr;
}

// A project file that stands there but may not be read fails the load: it
// is never taken for a missing one, nor its content for the project's.
Project* refuseRead(OsmeroApi& api, Project* project, const QString& refusal)
{
    return refuse(api, project, QStringLiteral("Can not read ") + refusal);
}

} // namespace

namespace {

// What a project works from: whose the run is, the game folder opened and
// the files reached from it.
struct GameFolder
{
    RunRights rights;
    bvo::OpenedFolder folder;
    QSharedPointer<const bvo::ConfinedFilesystem> files;
    QString refusal; // why the project may not be taken
};

// The host's decision and the game folder it opened, else the one the
// project was loaded from before, else one of the process's own rights for
// the folder opened here, now: whatever its path leads to later, every
// check and action of the project starts from this folder. False when
// there is no project at `path` to load.
bool openGameFolder(const OsmeroApi& api, const QString& path, bool create, const RunRights& decided,
                    GameFolder* game)
{
    RunRights rights = api.runRights();
    if (rights.gameDirectory().isEmpty() && decided.gameDirectory() == path)
        rights = decided;
    bvo::OpenedFolder folder = rights.gameDirectory() == path ? rights.gameFolder() : bvo::OpenedFolder::open(path);
    if (rights.gameDirectory().isEmpty())
        rights = RunRights::keepOwn(folder);
    if (folder.state() == bvo::OpenedFolder::Missing && !create)
        return false;
    game->rights = rights;
    game->folder = folder;
    if (!rights.isValid()) {
        game->refusal = rights.why();
        return true;
    }

    // The game folder a run makes is its owner's as much as what it holds,
    // made below the folder the decision opened, one name at a time; never
    // over a name someone took first. One this process may not make (a
    // folder it may not write, a file in the way) waits for the update to
    // say why, or for osmero-service to make it, still reached from there.
    QString refusal;
    if (create && folder.state() == bvo::OpenedFolder::Missing
        && !folder.make((rights.ownership() & bvo::Filesystem::InheritOwnership) != 0, &refusal)) {
        if (folder.state() == bvo::OpenedFolder::Unreachable) {
            game->refusal = refusal;
            return true;
        }
        BV_LOG(4, QStringLiteral("Can not create ") + refusal);
    }
    const bool notThere = folder.state() == bvo::OpenedFolder::Missing
                                || folder.state() == bvo::OpenedFolder::NotAFolder;
    if (!notThere && !rights.acceptsFolder(folder, &game->refusal))
        return true;
    const uid_t owner = rights.knowsGameOwner() ? rights.gameOwner() : uid_t(-1);
    bvo::ConfinedFilesystem::Directories confined;
    confined << folder.confined(owner);
    if (const auto parent = folder.confinedParent(owner))
        confined << parent;
    game->files = QSharedPointer<const bvo::ConfinedFilesystem>::create(confined);
    return true;
}

} // namespace

Project* bv_load_project(OsmeroApi api, const QString& name, QDir directory, const QDir& cacheDirectory, bool create,
                         const RunRights& decided)
{
    const QString path = directory.absolutePath();
    GameFolder game;
    if (!openGameFolder(api, path, create, decided, &game))
        return nullptr;
    auto* project = new Project;
    project->m_name = name;
    project->m_projectDirectory = QDir(path);
    project->m_cacheDirectory = cacheDirectory;
    project->m_rights = game.rights;
    project->m_folder = game.folder;
    if (!game.refusal.isEmpty())
        return refuse(api, project, game.refusal);
    project->m_files = game.files;
    const QDir system = project->systemDirectory();
    if (create && !system.exists() && !project->files().mkpath(system.absolutePath(), game.rights.ownership()))
        BV_LOG(4, QStringLiteral("Can not create .osmero"));

    // Read as the project's own files are, then parsed from those bytes:
    // QSettings would open the game's file by its path.
    QByteArray stored;
    ProjectFileReader reader(*project, ProjectFileReader::Settings);
    if (!reader.read(ProjectDirectory::projectSettingsFilePath(*project), &stored) && !reader.missing())
        return refuseRead(api, project, reader.refusal());
    const bvo::InMemorySettings settings(stored);
    const QString storedId = settings.value(QStringLiteral("project_id")).toString();
    const bool sameProject = storedId.isEmpty() || storedId.simplified() == name.simplified();

    const QString components = QStringLiteral("components/");
    for (const QString& key : settings.childKeys(components)) {
        Component component(componentName(key));
        const QString value = settings.value(components + key).toString();
        if (value == QLatin1String("installed")) {
            component.activate(true);
        } else if (value == QLatin1String("empty")) {
            component.activate(true);
            component.setIsEmpty(true);
        }
        project->addComponent(component);
    }

    const QString extra = QStringLiteral("extra_settings/");
    for (const QString& key : settings.childKeys(extra))
        project->m_settings.insert(key, settings.value(extra + key));

    const QVariant os = settings.value(QStringLiteral("os"));
    const QString osName = os.isNull() ? QString::fromLatin1(QMetaEnum::fromType<bvo::Global::OS>().valueToKey(2))
                                       : os.toString();
    project->setInstalledOs(osFromText(osName));

    for (const StateKey& s : StateKeys) {
        if (settings.value(QLatin1String(s.key)).toBool())
            project->setState(s.flag, true);
    }
    project->m_savedState = project->m_state;

    // After the state: whether an earlier build's record is this folder's
    // depends on it.
    const RunRecord record(*project);
    if (!record.refusal().isEmpty())
        return refuseRead(api, project, record.refusal());

    const bool ignoreTree = api.env()->isTrue(QStringLiteral("IGNORE_LOCAL_TREE"));
    const QString treePath = ProjectDirectory::projectTreeFilePath(*project);
    QByteArray treeData;
    // A tree follows the game's size, far past a settings file's bound.
    ProjectFileReader treeReader(*project, ProjectFileReader::Record);
    const bool treeRead = !ignoreTree && treeReader.read(treePath, &treeData);
    if (!ignoreTree && !treeRead && !treeReader.missing())
        return refuseRead(api, project, treeReader.refusal());
    if (!treeRead) {
        BV_LOG(4, QStringLiteral("Project tree not found (or, IGNORE_LOCAL_TREE) - creating it"));
        project->m_tree = oneNodeTree();
    } else {
        project->m_tree = bv_localtree_from_data(treeData);
        if (project->m_tree.isNull()) {
            BV_LOG(6, QStringLiteral("bv_load_project() : loading project tree failed"));
            project->m_tree = oneNodeTree();
        } else if (!sameProject) {
            BV_LOG(4, QStringLiteral("Not the same project, seting project version to 0"));
            for (auto it = project->m_tree.begin(); it != project->m_tree.end(); ++it)
                it->setVersion(bvo::VersionNumber(0));
        }
    }

    // What a run that did not complete placed is in its journals, read over
    // the saved tree here; the next run's first save takes it in.
    if (sameProject && !ignoreTree)
        record.replayOver(project->m_tree);
    project->rememberDiskState();
    return project;
}

QString bv_os_text(int os)
{
    switch (os) {
    case Project::Windows:
        return QStringLiteral("Windows");
    case Project::Linux:
        return QStringLiteral("Linux");
    case Project::MacOsX:
        return QStringLiteral("MacOsX");
    default:
        return QString();
    }
}

bool bv_save_project_tree(const Project& project, ElevatedOperationsManager* manager, QString* reason)
{
    const std::unique_ptr<FileActions> files = FileActions::forProject(project, manager);
    const QString target = ProjectDirectory::projectTreeFilePath(project);
    const QString written = files->stagingPath(target, ProjectDirectory::projectTreeCachedFilePath(project));
    QString why;
    if (!bv_localtree_to_file(project.tree(), written, project.rights().ownership(), &why)) {
        BV_LOG(5, QStringLiteral("Can not save project content to %1").arg(written));
        if (reason)
            *reason = why;
        return false;
    }
    if (written != target && !files->rename(written, target)) {
        BV_LOG(5, QStringLiteral("Can not save project content to %1").arg(target));
        if (reason)
            *reason = files->lastRefusal().isEmpty() ? target : files->lastRefusal();
        return false;
    }
    // The saved tree holds everything the journals recorded.
    const QString journal = ProjectDirectory::projectCachedNodesFilePath(project);
    bool there = false;
    if (project.files().exists(journal, &there) && there && !files->remove(journal, false))
        BV_LOG(4, QStringLiteral("Can not remove ") + journal);
    return true;
}

bool bv_save_project_settings(const Project& project, ElevatedOperationsManager* manager, QString* reason)
{
    const std::unique_ptr<FileActions> files = FileActions::forProject(project, manager);
    const QString target = ProjectDirectory::projectSettingsFilePath(project);
    // Written to a copy of the old file renamed over it: a failed save
    // leaves the previous settings whole, keys of others included, and the
    // copy takes its place with the owner the file actions give. Beside the
    // target, or in the private cache directory for the service; the copy's
    // name is unpredictable.
    const QString base = files->stagingPath(target, ProjectDirectory::projectSettingsCachedFilePath(project));
    if (!bvo::Filesystem::mkpathForFile(base, project.rights().ownership())) {
        if (reason)
            *reason = bvo::Filesystem::lastError().isEmpty() ? base : bvo::Filesystem::lastError();
        return false;
    }
    QTemporaryFile copy(base + QStringLiteral(".XXXXXX"));
    // The old settings as the project's own file is read: a link, a FIFO
    // or another user's file there is never copied into the game.
    QByteArray previous;
    ProjectFileReader reader(project, ProjectFileReader::Settings);
    if (!reader.read(target, &previous) && !reader.missing()) {
        if (reason)
            *reason = reader.refusal();
        return false;
    }
    // QSettings reads every section of the old settings before it writes:
    // a damaged "@Variant" there is written as no value, never allocated.
    previous = bvo::InMemorySettings(previous).contentForQSettings();
    if (!copy.open() || copy.write(previous) != previous.size() || !copy.flush()) {
        if (reason)
            *reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(copy.fileName().isEmpty() ? base : copy.fileName()), copy.errorString());
        return false;
    }
    copy.close();
    const QString written = copy.fileName();

    {
        QSettings settings(written, QSettings::IniFormat);
        const Project::ProjectState state = project.storedState();
        settings.setValue(QStringLiteral("project_id"), project.name());
        settings.setValue(QStringLiteral("os"), bv_os_text(project.installedOs()));
        for (const StateKey& s : StateKeys)
            settings.setValue(QLatin1String(s.key), state.testFlag(s.flag));
        settings.beginGroup(QStringLiteral("extra_settings"));
        const QMap<QString, QVariant> extra = project.settings();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.endGroup();
        settings.beginGroup(QStringLiteral("components"));
        for (const Component& c : project.components()) {
            const QString key = componentKey(c.name());
            if (!c.isActivated())
                settings.remove(key);
            else
                settings.setValue(key, c.isEmpty() ? QStringLiteral("empty") : QStringLiteral("installed"));
        }
        settings.endGroup();
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            // QSettings keeps no reason of its own.
            if (reason)
                *reason = QStringLiteral("%1: the settings could not be written").arg(QDir::toNativeSeparators(written));
            return false;
        }
    }
    // Readable like any settings file once it is in the installation.
    QFile::setPermissions(written, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (files->rename(written, target))
        return true;
    if (reason)
        *reason = files->lastRefusal().isEmpty() ? target : files->lastRefusal();
    return false;
}

} // namespace osmero
} // namespace bvo
