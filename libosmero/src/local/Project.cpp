/*
 * Keeps the in-memory picture of one installed project: its components, its file tree, its
 * settings and what was last seen on disk. state() draws these together with the run marker to
 * tell whether the project is corrupted or needs an update. A disk scan, run here or on another
 * thread, fills m_diskContent, and UnknownDiskState stays set until a scan has been kept for a
 * project with a tree. m_mutex guards the component list alone, so the tree, the settings and the
 * scan results must not be changed from several threads at once.
 */
#include <bvo/osmero/Project.h>

#include "local/FileUpdatePolicy.h"
#include "local/ProjectFileReader.h"
#include "local/ProjectDirectory.h"
#include "local/serialization/ProjectLoader.h"
#include "local/RunRecord.h"
#include "local/UpdateUtils.h"
#include "local/WriteAccess.h"

#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>
#include <vornik/Logger.h>
#include <vornik/Path.h>
#include <vornik/PathGate.h>

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtConcurrent>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

Project::Project() = default;

// The components are read through components(), which takes the other project's lock. A background
// scan still running is shared: the copy can take its result as well.
Project::Project(const Project& other)
    : QObject(),
      m_installedOs(other.m_installedOs),
      m_components(other.components()),
      m_tree(other.m_tree),
      m_projectDirectory(other.m_projectDirectory),
      m_files(other.m_files),
      m_folder(other.m_folder),
      m_rights(other.m_rights),
      m_backgroundScan(other.m_backgroundScan),
      m_state(other.m_state),
      m_savedState(other.m_savedState)
{
}

Project::~Project() = default;

QDir Project::systemDirectory() const
{
    return ProjectDirectory::projectSystemDirectory(*this);
}

QVariant Project::setting(const QString& key, const QVariant& defaultValue) const
{
    return m_settings.value(key, defaultValue);
}

void Project::setSetting(const QString& key, const QVariant& value)
{
    m_settings.insert(key, value);
}

void Project::setState(ProjectStateFlag flag, bool on)
{
    m_state.setFlag(flag, on);
}

bool Project::save(ElevatedOperationsManager* manager, QString* reason) const
{
    // The tree goes first, and the settings are not written when it fails. Only when both are
    // saved do the saved state and the disk stamp move on, so a half-done save is not remembered
    // as complete.
    const bool saved =
        bv_save_project_tree(*this, manager, reason) && bv_save_project_settings(*this, manager, reason);
    if (saved) {
        m_savedState = m_state;
        rememberDiskState();
    }
    return saved;
}

bool Project::saveSettings(ElevatedOperationsManager* manager) const
{
    const bool saved = bv_save_project_settings(*this, manager);
    if (saved)
        m_savedState = m_state;
    return saved;
}

bool Project::installedAsRoot() const
{
    // Any non-empty value counts, "0" included, and it is looked at on each call, ahead of the
    // remembered answer.
    if (!qgetenv("BV_INSTALL_AS_ROOT").isEmpty())
        return true;
    // A negative value means not asked yet. Afterwards 0 says that the process may write to and
    // enter the folder, 1 that it may not, and the folder's rights are not checked again for this
    // object.
    if (m_installedAsRoot < 0)
        m_installedAsRoot = files().permits(m_projectDirectory.absolutePath(), W_OK | X_OK) ? 0 : 1;
    return m_installedAsRoot == 1;
}

bool Project::closedToItsOwner() const
{
    QString advice;
    return WriteAccess::closedByItsMode(m_projectDirectory.absolutePath(), &advice);
}

QList<Component> Project::components() const
{
    QMutexLocker lock(&m_mutex);
    return m_components;
}

Component Project::componentByName(const QByteArray& name) const
{
    QMutexLocker lock(&m_mutex);
    for (const Component& c : m_components) {
        if (c == name)
            return c;
    }
    return Component();
}

bool Project::isEnabled(const Component& component) const
{
    QMutexLocker lock(&m_mutex);
    const int i = m_components.indexOf(component);
    return i >= 0 && m_components.at(i).isActivated();
}

bool Project::activateComponent(const Component& component, bool activate)
{
    QMutexLocker lock(&m_mutex);
    const int i = m_components.indexOf(component);
    return i >= 0 && m_components[i].activate(activate);
}

void Project::addComponent(const Component& component)
{
    QMutexLocker lock(&m_mutex);
    const int i = m_components.indexOf(component);
    if (i < 0) {
        m_components.append(component);
        return;
    }
    // Adding a known component again updates whether it is optional but can only switch it on. One
    // that is already active stays so, even when the added copy is not.
    Component& stored = m_components[i];
    stored.setOptional(component.isOptional());
    if (component.isActivated())
        stored.activate(true);
}

void Project::removeComponent(const Component& component)
{
    QMutexLocker lock(&m_mutex);
    m_components.removeAll(component);
}

void Project::updateComponentsState()
{
    // The names are collected from the tree before the lock is taken, so the lock is held only
    // while the components are marked.
    QSet<QByteArray> used;
    const ProjectTree& tree = m_tree;
    for (auto it = tree.begin(); it != tree.end(); ++it)
        used.insert(it->componentName());
    QMutexLocker lock(&m_mutex);
    for (Component& c : m_components)
        c.setIsEmpty(!used.contains(c.name()));
}

QSet<bvo::VersionNumber> Project::versions() const
{
    // With an interrupted update from 1.0 and files at 1.1 and 1.2, the set is 1.0, 1.1 and 1.2:
    // isConsistent() is then false and version() gives 1.0. Extra files carry no version of the
    // project and are left out.
    QSet<bvo::VersionNumber> result;
    const bvo::VersionNumber base = marker().base();
    if (base.isValid()) {
        bvLog(3) << "Reloading base version of previous update :" << base.toString();
        result.insert(base);
    }
    bool anyFile = false;
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
        if (it->isFile() && !it->flags().testFlag(ProjectNode::FileIsExtra)) {
            result.insert(it->version());
            anyFile = true;
        }
    }
    // A version that carries no file is known by the root, which a
    // completed update marks with the version it reached.
    if (!anyFile && !m_tree.isNull() && m_tree.root()->version().isValid())
        result.insert(m_tree.root()->version());
    return result;
}

bvo::VersionNumber Project::version() const
{
    // Files an install cut short has written do not make a version.
    if (marker().isInstall())
        return bvo::VersionNumber();
    const QSet<bvo::VersionNumber> all = versions();
    if (all.isEmpty())
        return bvo::VersionNumber();
    // The lowest version counts, so a partly updated project is taken to be at the version it is
    // leaving.
    return *std::min_element(all.cbegin(), all.cend());
}

bool Project::isConsistent() const
{
    // An empty set is not consistent either, so a project without any known version makes state()
    // report NeedUpdate.
    return versions().size() == 1;
}

UpdateMarker Project::marker() const
{
    return RunRecord(*this).marker();
}

bool Project::hasInterruptedUpdate() const
{
    return marker().exists();
}

bvo::VersionNumber Project::interruptedTarget() const
{
    return marker().target();
}

bool Project::reload(const OsmeroApi& api)
{
    // Everything is loaded into a second project first, so a failed load leaves this one as it
    // was.
    const std::unique_ptr<Project> loaded(
        bv_load_project(api, m_name, m_projectDirectory, m_cacheDirectory, false, m_rights));
    if (!loaded)
        return false;
    m_installedOs = loaded->m_installedOs;
    // Copied under the loaded project's lock before this project's own is taken, so the two are
    // not held together.
    const QList<Component> components = loaded->components();
    {
        QMutexLocker lock(&m_mutex);
        m_components = components;
    }
    m_tree = loaded->m_tree;
    m_settings = loaded->m_settings;
    m_state = loaded->m_state;
    m_savedState = loaded->m_savedState;
    m_diskStamp = loaded->m_diskStamp;
    // A scan begun before the reload was made for the old tree, so it is dropped along with the
    // content already kept.
    m_backgroundScan = {};
    m_diskContent.clear();
    // Must follow the copy of m_state above, which would otherwise overwrite the flag.
    m_state.setFlag(UnknownDiskState, true);
    return true;
}

bool Project::changedOnDisk() const
{
    // The remembered stamp dates from the last load or the last complete save().
    return RunRecord(*this).stamp() != m_diskStamp;
}

void Project::rememberDiskState() const
{
    m_diskStamp = RunRecord(*this).stamp();
}

namespace {

// What the scan records of an entry beside the project, `file` on disk,
// from its status.
ProjectNodeInfoLight besideEntry(const QString& path, const QString& file, const struct stat& status)
{
    ProjectNodeInfoLight entry;
    entry.path = path;
    // 2 stands for a directory and 1 for anything else. The execute bits are read only for the
    // latter, since on a directory they mean the right to enter it.
    entry.type = S_ISDIR(status.st_mode) ? 2 : 1;
    entry.size = quint64(status.st_size);
    entry.modificationDate = bvo::Filesystem::modificationTime(status);
    if (!S_ISDIR(status.st_mode) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        entry.flags |= _ProjectNodeBase::FileIsExecutable;
    // Uses the name on disk, not the recorded path: for the entry ".." this is the parent folder's
    // real name, so its dots do not make it hidden.
    if (file.section(QLatin1Char('/'), -1).startsWith(QLatin1Char('.')))
        entry.flags |= _ProjectNodeBase::FileIsHidden;
    return entry;
}

// What is on disk of the project and of the entries it keeps beside it;
// reads nothing of a Project, so that it may run on another thread. The
// project's own entries are read from the game folder the run opened.
QHash<QString, ProjectNodeInfoLight> scanDisk(const QSharedPointer<const bvo::ConfinedFilesystem>& files,
                                              const QDir& directory, const QStringList& besidePaths,
                                              const QSet<QString>& deepFolders)
{
    const QString root = directory.absolutePath();
    BV_LOG(3, QStringLiteral("Exploring %1").arg(root));
    QHash<QString, ProjectNodeInfoLight> content;
    // If the game folder is not open, none of its entries are recorded, and matchesDisk() then
    // fails for each file of the tree inside it.
    if (const bvo::ConfinedDirectory* game = files->directory(root))
        content = update_utils::explore_project_directory(*game, {QStringLiteral(".osmero/*")}, deepFolders);
    for (const QString& path : besidePaths) {
        // Reached as the update operations reach it, from the folder that
        // holds the game as its load opened it, or nothing: a link there
        // is followed only where it stays inside that folder.
        const QString file = path == QLatin1String("..") ? QFileInfo(root).absolutePath()
                                                         : update_utils::project_file_path(directory, path);
        struct stat status;
        // An entry that can't be reached is left out, which later reads as missing from the disk.
        if (!file.isEmpty() && files->status(file, &status, bvo::PathWalk::FollowLast))
            content.insert(path, besideEntry(path, file, status));
    }
    BV_LOG(3, QStringLiteral("Exploring %1 - Done").arg(root));
    return content;
}

} // namespace

QStringList Project::besidePaths() const
{
    QStringList paths;
    if (m_tree.isNull())
        return paths;
    // Files kept beside the project are recorded below a top-level "..".
    const ProjectNode* up = m_tree.root()->child(QStringLiteral(".."));
    if (!up || !up->firstChild())
        return paths;
    for (ProjectNode::const_recurse_iterator it(up->firstChild()); it != ProjectNode::const_recurse_iterator(); ++it)
        paths << it->path();
    return paths;
}

void Project::loadDiskContent() const
{
    // Drops a pending background scan first; taken later, its older result would replace the one
    // made here.
    m_backgroundScan = {};
    keepScan(scanDisk(m_files, m_projectDirectory, besidePaths(), update_utils::deep_folders(m_tree)));
}

void Project::scanDiskInBackground()
{
    // A QDir of its own: copies share the one that caches its absolute path.
    m_backgroundScan = QtConcurrent::run(scanDisk, m_files, QDir(m_projectDirectory.absolutePath()), besidePaths(),
                                         update_utils::deep_folders(m_tree));
}

// Called by state() and diskContent() before they use the scan, so a background result reaches the
// members on the caller's thread and the worker never writes to them.
void Project::takeBackgroundScan() const
{
    // An empty future is a cancelled one.
    if (m_backgroundScan.isCanceled())
        return;
    // Waits here until the scan is done if it is still running.
    const QHash<QString, ProjectNodeInfoLight> content = m_backgroundScan.result();
    // Reset so that the same result is not taken twice, which could bring back old content after
    // an invalidation.
    m_backgroundScan = {};
    keepScan(content);
}

void Project::keepScan(const QHash<QString, ProjectNodeInfoLight>& content) const
{
    m_diskContent = content;
    // Without a tree, there is nothing the scan could be compared with.
    if (!m_tree.isNull())
        m_state.setFlag(UnknownDiskState, false);
}

const QHash<QString, ProjectNodeInfoLight>& Project::diskContent() const
{
    // Comes before the emptiness check, so a scan already under way is used instead of starting a
    // second one. If the result is empty, the disk is scanned on this thread. The returned
    // reference is to the member, so its content changes with the next scan, reload or
    // invalidation.
    takeBackgroundScan();
    if (m_diskContent.isEmpty())
        loadDiskContent();
    return m_diskContent;
}

void Project::invalidateDiskCache()
{
    // The pending scan has to go too: it may have read the disk before the change that made the
    // content stale.
    m_backgroundScan = {};
    m_diskContent.clear();
    m_state.setFlag(UnknownDiskState, true);
}

bool Project::matchesDisk(const ProjectNode* node, const QString& pathOnDisk) const
{
    const auto& disk = diskContent();
    const auto it = disk.constFind(pathOnDisk);
    // A file matches by size and approximate date; its content is not hashed, so a change that
    // keeps both goes unseen. A file absent from the scan does not match.
    return it != disk.cend() && update_utils::size_matches(it->size, *node)
           && update_utils::date_approximately_equals(it->modificationDate, node->modificationDate());
}

bool Project::isCorrupted() const
{
    diskContent();
    FileUpdatePolicy policy(ProjectDirectory::projectUpdatePolicyFilePath(*this));
    ProjectFileReader reader(*this, ProjectFileReader::Record);
    // The result is not needed: when the file can't be read, the table stays empty and the default
    // Restore applies, so each file is compared with the disk.
    policy.load(&reader);
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
        if (!it->isFile())
            continue;
        const QString onDisk = it->pathOnDisk();
        const FileUpdatePolicy::Policy p = policy.policy(onDisk);
        // Under the other three policies a file may differ from the tree, or be gone, without
        // making the project corrupted.
        if ((p == FileUpdatePolicy::Restore || p == FileUpdatePolicy::NeverRemove) && !matchesDisk(it.node(), onDisk))
            return true;
    }
    return false;
}

QStringList Project::corruptedFiles() const
{
    // Policies play no part here, unlike in isCorrupted(), so files can be listed while that
    // returns false. The lookup uses the path on disk, but the list holds the path in the tree.
    QStringList result;
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
        if (!it->isFile())
            continue;
        const QString path = it->path();
        if (!matchesDisk(it.node(), it->pathOnDisk(path)))
            result << path;
    }
    return result;
}

bool Project::hasNewComponentToUpdate() const
{
    // Works on a copy, so the lock is free when componentByName() takes it below.
    const QList<Component> all = components();
    QSet<QByteArray> activated;
    QSet<QByteArray> installed;
    for (const Component& c : all) {
        if (!c.isActivated())
            continue;
        activated.insert(c.name());
        // An active component marked empty has no files that could appear in the tree, so it
        // counts as installed; otherwise it would ask for an update forever.
        if (c.isEmpty())
            installed.insert(c.name());
    }
    QSet<QByteArray> inTree;
    for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
        if (!it->componentName().isEmpty())
            inTree.insert(it->componentName().simplified());
    }
    for (const QByteArray& name : inTree) {
        if (componentByName(name).isValid())
            installed.insert(name);
    }
    // With A active and present in the tree and B active but empty, both sets are A and B and
    // nothing is new. Activating C, which has no files yet and is not marked empty, makes them
    // differ. So does switching A off while its files are still in the tree.
    if (activated == installed)
        return false;
    qDebug() << "Activated components : " << activated << "Installed components : " << installed;
    return true;
}

Project::ProjectState Project::state() const
{
    // Must come first: keeping the scan may clear UnknownDiskState, which decides below whether
    // corruption is checked.
    takeBackgroundScan();
    ProjectState result;
    for (ProjectStateFlag f : {Installed, Uninstalled, FirstUpdateCompleted}) {
        if (m_state.testFlag(f))
            result |= f;
    }
    // While the disk state is unknown, corruption is not reported and no scan is started for it. A
    // caller that needs the answer calls isCorrupted(), which scans if it has to.
    if (!m_state.testFlag(UnknownDiskState) && isCorrupted())
        result |= Corrupted;
    // NeedUpdate is worked out afresh from these conditions, so it can be reported even when the
    // stored flag is clear.
    if (m_state.testFlag(NeedUpdate) || hasNewComponentToUpdate() || !isConsistent() || result.testFlag(Corrupted)
        || hasInterruptedUpdate())
        result |= NeedUpdate;
    return result;
}

void Project::addExtraNode(const QString& path)
{
    // Scripts name the path: it must lie inside the project, so not in the
    // top-level ".." either, whose files the project does not own.
    const bvo::PathGate::Rule rule = bvo::PathGate::check(path);
    if (rule != bvo::PathGate::Accepted) {
        BV_LOG(4, QStringLiteral("Can't add an extra node outside the project: %1 (%2)")
                      .arg(path, bvo::PathGate::ruleText(rule)));
        return;
    }
    const ProjectNode* node = m_tree.find(path);
    // A file already recorded as extra passes, and its record is refreshed with the current size,
    // date and hash.
    if (node && !node->flags().testFlag(ProjectNode::FileIsExtra)) {
        BV_LOG(4, QStringLiteral("Can't add an extra node which is already a regular node"));
        return;
    }
    const QString file = m_projectDirectory.absoluteFilePath(path);
    const QFileInfo info(file);
    if (!info.exists() || !info.isFile())
        return;
    ProjectNodeInfo record;
    record.path = path;
    record.type = 1;
    // Keeps the low 32 bits of the size: a file of 5368709120 bytes is recorded as 1073741824.
    record.size = quint32(quint64(info.size()) & 0xFFFFFFFFu);
    record.modificationDate = bvo::Filesystem::modificationTime(file);
    record.flags = ProjectNode::FileIsExtra;
    if (info.isExecutable())
        record.flags |= ProjectNode::FileIsExecutable;
    if (info.isHidden())
        record.flags |= ProjectNode::FileIsHidden;
    // Read as the update reads the game's files: a FIFO is never waited on,
    // a link that leads out never followed.
    if (!files().md5(file, &record.hash)) {
        BV_LOG(4, QStringLiteral("Can't add the extra node %1: %2").arg(path, bvo::Filesystem::lastError()));
        return;
    }
    // Reached only with a complete record, hash included, so a failed read leaves the tree
    // unchanged.
    update_utils::update_tree(record, m_tree);
}

void Project::removeExtraNode(const QString& path)
{
    // Only the record goes from the tree; the file on disk is not touched.
    const ProjectNode* node = m_tree.find(path);
    if (!node)
        return;
    if (node->flags().testFlag(ProjectNode::FileIsExtra))
        m_tree.remove(path);
    else
        BV_LOG(4, QStringLiteral("Can't remove a regular node"));
}

} // namespace osmero
} // namespace bvo
