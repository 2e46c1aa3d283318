/*
 * Works out what an update must do to bring the installed files to the target version, and hands
 * the steps back in order without running them. treeOnDisk() gives the installed tree less what
 * the disk contradicts; that tree is the `disk` which createLazyCaches() offers as sources and
 * which run() compares. run() strings together the back-up, the patches, the file changes from
 * compare(), the space check and the scripts, and stops when one of them fails. compare() leaves
 * the decisions to ModificationPlan and turns its changes into operations.
 */
#include "update/ModificationPass.h"

#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>

#include "local/FileActions.h"
#include "local/FileUpdatePolicy.h"
#include "local/ProjectFileReader.h"
#include "local/ProjectDirectory.h"
#include "local/UpdateUtils.h"
#include "local/serialization/ProjectLoader.h"
#include "update/AddFileOperation.h"
#include "update/BackupProjectOperation.h"
#include "update/DeleteFileOperation.h"
#include "update/FakeUpdateOperation.h"
#include "update/FileSignatureSized.h"
#include "update/GetPatchResourcesOperation.h"
#include "update/InternalUpdateApi.h"
#include "update/ModificationPlan.h"
#include "update/PlannedPathCheck.h"
#include "update/RessourcesManager.h"
#include "update/UpdateFlagsOperation.h"
#include "update/UpdateGroupManager.h"
#include "update/UpdateGroupNumber.h"
#include "update/UpdateScriptPhases.h"

#include <vornik/ConfinedDirectory.h>
#include <vornik/DataSize.h>
#include <vornik/DiskUsage.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

namespace {

QString friendlySize(quint64 bytes)
{
    return bvo::DataSize::fromBytes(bytes).toUserFriendlyString(-1);
}

// "needs 30 MB free on /games, 8 MB free": whole units, unless the two
// would then read alike.
QString spaceShortage(quint64 required, quint64 available, const QString& folder)
{
    QString needs = bvo::DataSize::fromBytes(required).toUserFriendlyString(0);
    QString free = bvo::DataSize::fromBytes(available).toUserFriendlyString(0);
    // 8.4 MB needed against 8.1 MB free would give "8 MB" twice and a message that contradicts
    // itself, hence the finer figures for both sides.
    if (needs == free) {
        needs = friendlySize(required);
        free = friendlySize(available);
    }
    return QStringLiteral("needs %1 free on %2, %3 free").arg(needs, folder, free);
}

// Wraps an operation that is ready now: the empty signature and the null maker tell it apart from
// the files that compare() leaves to be made later. deleteLater lets the object die in the event
// loop of its own thread, whichever thread drops the last reference.
void add(ModificationPass::Result& result, UpdateOperation* operation, int group = -1)
{
    result.operations.append({UpdateOperationPtr(operation, &QObject::deleteLater), group, FileSignature(), nullptr});
}

} // namespace

ModificationPass::ModificationPass(InternalUpdateApi* api, const RemoteProject::Update& update,
                                   const std::optional<QSet<QString>>& besideNamedByCenter)
    : m_api(api), m_update(update), m_besideNamedByCenter(besideNamedByCenter)
{
}

// Registers one lazy cache per directory. With maps.pak installed at digest A and targeted at
// digest B, the project's own directory gets A among the candidates and B among the files to
// check; an additional directory gets both as files to check, since no scan vouches for its
// content.
void ModificationPass::createLazyCaches(const Project& project, const ProjectTree& disk) const
{
    // The scan's text of a path where it has one, and the size the tree
    // tells, which a file must hold to be read: the caches keep these
    // signatures for the whole run, one a file.
    const QHash<QString, ProjectNodeInfoLight>& scanned = project.diskContent();
    QSet<FileSignatureSized> candidates;
    candidates.reserve(scanned.size());
    for (auto it = disk.begin(); it != disk.end(); ++it) {
        if (!it->isFile())
            continue;
        const QString path = it->path();
        const auto found = scanned.constFind(path);
        // Taking the key of the scan's hash shares its string data; the text from path() may be a
        // separate copy, and one would then stay in memory for each file.
        candidates.insert(FileSignatureSized(found == scanned.cend() ? path : found.key(), it->hash(), it->size()));
    }

    const QString projectPath = project.projectDirectory().absolutePath();
    QStringList directories = m_api->env()->get(QStringLiteral("OZ_ADDITIONAL_CACHES")).toStringList();
    // The variable takes out the project's directory only; the additional caches are still used.
    if (!m_api->env()->isTrue(QStringLiteral("OZ_NO_LOCAL_CACHE")))
        directories.append(projectPath);

    for (const QString& directory : directories) {
        const bool own = directory == projectPath;
        // Another cache folder is opened once, link by link, and read from
        // there.
        const QHash<QString, ProjectNodeInfoLight> content =
            own ? project.diskContent()
                : update_utils::explore_project_directory(bvo::ConfinedDirectory(QDir(directory).absolutePath()),
                                                          QStringList());
        // The next version's digest where the directory has the file: it
        // may be in place already. In the project's own directory, beside
        // the candidates, which most of them are.
        QSet<FileSignatureSized> files = own ? QSet<FileSignatureSized>() : candidates;
        for (auto it = m_update.tree.begin(); it != m_update.tree.end(); ++it) {
            if (!it->isFile())
                continue;
            const QString path = it->path();
            // A target file that the directory does not hold gets no entry, so the set grows with
            // what is there, not with the size of the target tree.
            if (!content.contains(path))
                continue;
            const FileSignatureSized signature(path, it->hash(), it->size());
            // Path, digest and size must all match to count as a candidate already. An unchanged
            // file is skipped here, while a file whose digest changes is added with its new one.
            if (!own || !candidates.contains(signature))
                files.insert(signature);
        }
        // The scan compared the project's files with the tree, by size and
        // date: their digests are checked when a delta is decoded against
        // them, not before the first download.
        // The game's files are read through the game's folder.
        m_api->cache()->createLazyCache(QDir(directory), files, own ? candidates : QSet<FileSignatureSized>(),
                                        own ? &project.files() : nullptr);
    }
}

// Compares by size and date alone and reads no content, so a file altered with both kept still
// counts as matching. A path left out of the result is what ModificationPlan::make() later sees as
// modified on disk.
ProjectTree ModificationPass::treeOnDisk(const Project& project)
{
    const QHash<QString, ProjectNodeInfoLight>& disk = project.diskContent();
    QStringList mismatches;
    for (auto it = project.tree().begin(); it != project.tree().end(); ++it) {
        if (!it->isFile())
            continue;
        const QString path = it->path();
        // Looked up where the file lies: a node's path on disk may differ
        // from its tree path.
        const auto found = disk.constFind(it->pathOnDisk(path));
        // This test comes first because the two after it read through `found`. Each branch adds
        // the path once, so a file wrong in both size and date is listed a single time.
        if (found == disk.cend()) {
            BV_LOG(4, QStringLiteral("%1 : File missing").arg(path));
            mismatches.append(path);
        } else if (!update_utils::size_matches(found->size, *it)) {
            BV_LOG(4, QStringLiteral("%1 : size mismatch (disk: %2 - tree : %3)")
                          .arg(path)
                          .arg(found->size)
                          .arg(it->size()));
            mismatches.append(path);
        } else if (!update_utils::date_approximately_equals(found->modificationDate, it->modificationDate())) {
            BV_LOG(4, QStringLiteral("%1 : modificationDate mismatch").arg(path));
            mismatches.append(path);
        }
    }
    return update_utils::copy_tree(project.tree(), mismatches);
}

ModificationPass::Result ModificationPass::run(const ProjectTree& disk, UpdateStage stage, bool uninstall) const
{
    // `result` is filled step by step and returned early on failure, so the back-up and patch
    // operations already added are still in it when `ok` is false.
    Result result;
    const QString backup = m_api->env()->get(QStringLiteral("BACKUP_DIRECTORY"), QString()).toString();
    // A run resumed after its back-up has ended must not make another: by then the project may
    // hold files of the target version, and the copy would no longer be the old state.
    if (stage < UpdateStage::BackedUp && !backup.isEmpty())
        add(result, new BackupProjectOperation(m_api, backup));
    for (const RemoteProject::Patch& patch : m_update.patches) {
        bvLog(3) << "Installing patch " << patch.origin.toString() << patch.destination.toString();
        add(result, new GetPatchResourcesOperation(m_api, patch));
    }

    const QSharedPointer<Project> project = m_api->project();
    FileUpdatePolicy policy(ProjectDirectory::projectUpdatePolicyFilePath(*project));
    ProjectFileReader reader(*project, ProjectFileReader::Record);
    if (!policy.load(&reader))
        BV_LOG(4, QStringLiteral("Can't load file update policy"));
    // A failed load alone is only logged, but a refusal stops the update: going on would plan the
    // files without the rules that the policy file holds, and could replace files that it keeps.
    if (!policy.refusal().isEmpty()) {
        m_api->setError(OsmeroError::WriteError, QStringLiteral("Can not read ") + policy.refusal());
        result.ok = false;
        return result;
    }
    // The tree compared as installed is the project's own, not a copy, so the versions and
    // components that the plan gives to kept files land in the project.
    const Result files = compare(project->tree(), disk, m_update.tree, m_update.version, policy);
    result.operations += files.operations;
    result.inputGroups = files.inputGroups;
    result.neededSize = files.neededSize;
    if (!files.ok) {
        result.ok = false;
        return result;
    }

    const bool preInstallation = !m_api->env()->isTrue(QStringLiteral("FORCE_INSTALL")) && m_update.preInstall;
    if (preInstallation)
        BV_LOG(2, QStringLiteral("PRE-INSTALLATION MODE"));
    // The check has to follow compare(), which is where the needed size becomes known, and comes
    // before the scripts are queued.
    if (!enoughSpace(result.neededSize, disk, preInstallation)) {
        result.ok = false;
        return result;
    }

    // The phases append to the same list through the callback, so their operations come after
    // those of the files. `result` is captured by reference, which holds because `phases` does not
    // outlive this call.
    const UpdateScriptPhases phases(m_api, m_update.scripts,
                                    [&result](UpdateOperation* operation, int group) { add(result, operation, group); });
    result.ok = phases.queuePhases(stage, uninstall);
    return result;
}

ModificationPass::Result ModificationPass::compare(const ProjectTree& installed, const ProjectTree& disk,
                                                   const NextVersionTree& target, const bvo::VersionNumber& version,
                                                   const FileUpdatePolicy& policy) const
{
    const QSharedPointer<Project> project = m_api->project();
    BV_LOG(3, QStringLiteral("Computing modifications..."));
    BV_LOG(2, QStringLiteral("Installing files for os ") + bv_os_text(project->installedOs()));

    ModificationPlan::Context context;
    context.installedOs = project->installedOs();
    for (const Component& component : project->components()) {
        // A component left out here is as good as absent from the target: the plan skips its
        // files, and those already installed become candidates for removal.
        if (!component.isActivated())
            continue;
        BV_LOG(2, QStringLiteral("Installing files for component ") + QString::fromUtf8(component.name()));
        context.activatedComponents.insert(component.name());
    }
    context.preInstallation = m_update.preInstall;
    context.removalAllowed = !m_api->env()->isTrue(QStringLiteral("NO_REMOVE"));
    context.besideNamedByCenter = m_besideNamedByCenter;

    Result result;
    // The plan's changes point to nodes of `installed` and `target` instead of copying them, so
    // both trees must stay alive for as long as the plan is read.
    const ModificationPlan plan = ModificationPlan::make(installed, disk, target, version, policy, context);
    result.neededSize = plan.neededSize;
    // These files are neither removed nor treated as an error: the update goes on and the log
    // names them. The recorded path is logged as it stands when no full path can be made of it.
    for (const QString& path : plan.besideNotNamed) {
        const QString file = update_utils::project_file_path(project->projectDirectory(), path);
        BV_LOG(4, QStringLiteral("Refusing to remove \"%1\" beside the game folder: no tree of the update center "
                                 "names it, only the game's record")
                      .arg(file.isEmpty() ? path : file));
    }
    // Files of the tree that the disk scan did not find (a cut run of
    // another user, or of an earlier build, removed them or put a folder of
    // the target there): their removal only drops their nodes, and nothing
    // on the disk is checked for it.
    QSet<QString> missing;
    const QHash<QString, ProjectNodeInfoLight>& scanned = project->diskContent();
    for (const ModificationPlan::Change& change : plan.changes) {
        if (change.kind != ModificationPlan::Change::Remove)
            continue;
        const auto found = scanned.constFind(change.installed->pathOnDisk());
        if (found == scanned.cend() || found->type == 2)
            missing.insert(change.path);
    }
    // The whole plan is checked before the first operation is built, so a refused path gives an
    // empty list and not half of an update.
    if (!allowedOnDisk(plan, quint16(context.installedOs), missing)) {
        result.ok = false;
        return result;
    }
    const QSharedPointer<UpdateGroupManager> groups = m_api->updateGroups();
    for (const ModificationPlan::Change& change : plan.changes) {
        switch (change.kind) {
        case ModificationPlan::Change::Fetch: {
            const FileSignature input(change.path, change.target->hash());
            // The tree is held so that its node outlives the pass.
            InternalUpdateApi* api = m_api;
            const NextVersionNode* node = change.target;
            // Everything is captured by value because the maker runs after this call has returned:
            // `version` is copied, and `node` stays valid through the copy of `target`. `api` is a
            // bare pointer and must outlive the queue.
            const auto make = [api, node, target, version](const FileSignature& queued) {
                return new AddFileOperation(api, *node, queued, version);
            };
            result.operations.append({UpdateOperationPtr(), -1, input, make});
            const UpdateGroupPtr group =
                groups ? groups->fromComponent(QString::fromUtf8(change.target->component())) : UpdateGroupPtr();
            // A negative id means no group of its own: the file then stays with the group of its
            // operation's type, as the -1 queued above says.
            if (group && group->id() >= 0)
                result.inputGroups.append({input, group->id()});
            break;
        }
        case ModificationPlan::Change::UpdateFlags:
            // The target's attributes, recorded once applied.
            add(result, new UpdateFlagsOperation(m_api, *change.installed, change.target->flags()));
            break;
        // A removal that must clear the way for a write goes in a separate group; the others keep
        // the group of their type. A file missing from the disk is passed as such, so that its
        // node goes without the file being looked for.
        case ModificationPlan::Change::Remove:
            add(result,
                new DeleteFileOperation(m_api, change.path, change.installed->pathOnDisk(),
                                        missing.contains(change.path) ? DeleteFileOperation::Found::Missing
                                                                      : DeleteFileOperation::Found::OnDisk),
                change.beforeWrites ? UpdateGroupNumber::ReplacedEntries : -1);
            break;
        }
    }
    // In a pre-installation the plan has no changes, only files to prefetch. They are all attached
    // as inputs to one placeholder, since no operation that writes a file is there to ask for
    // them.
    if (context.preInstallation) {
        auto* placeholder = new FakeUpdateOperation(m_api);
        for (const FileSignature& signature : plan.prefetch)
            placeholder->addInput(signature);
        add(result, placeholder);
    }
    return result;
}

bool ModificationPass::allowedOnDisk(const ModificationPlan& plan, quint16 os, const QSet<QString>& missing) const
{
    const QSharedPointer<Project> project = m_api->project();
    // The paths removed before the writes are given to the check because they still stand on the
    // disk now, where a later write needs their place.
    PlannedPathCheck paths(project->projectDirectory(), m_api->files().isElevated(), plan.removedBeforeWrites);
    for (const ModificationPlan::Change& change : plan.changes) {
        switch (change.kind) {
        case ModificationPlan::Change::Fetch:
            // A fetched file may have no installed node, so its path comes from the target for the
            // installed system. The other two kinds act on what is installed and take the path
            // recorded there.
            paths.check(change.target->pathOnDisk(os), PlannedPathCheck::Write);
            break;
        case ModificationPlan::Change::UpdateFlags:
            paths.check(change.installed->pathOnDisk(), PlannedPathCheck::SetAttributes);
            break;
        case ModificationPlan::Change::Remove:
            if (!missing.contains(change.path))
                paths.check(change.installed->pathOnDisk(), PlannedPathCheck::Remove);
            break;
        }
    }
    if (!paths.refused())
        return true;
    OsmeroError::Values values{{OsmeroError::RefusedPathsValue, paths.refusedPaths()}};
    // The hint is put in only when there is one, so a reader of the error can go by the presence
    // of the key.
    const QString hint = paths.hint();
    if (!hint.isEmpty())
        values.insert(OsmeroError::HintValue, hint);
    m_api->setError(paths.errorType(), paths.refusals().join(QStringLiteral("; ")), values);
    return false;
}

bool ModificationPass::enoughSpace(quint64 needed, const ProjectTree& disk, bool preInstallation) const
{
    BV_LOG(1, QStringLiteral("Checking disk size..."));
    const quint64 total = disk.totalSize();
    // Past this return `needed` is greater than `total`, so the unsigned subtraction below can not
    // wrap around.
    if (needed <= total)
        return true;
    const QSharedPointer<Project> project = m_api->project();
    const QString folder = project->projectDirectory().absolutePath();
    const quint64 available = bvo::DiskUsage::getFreeSpace(folder);
    // With 100 MB in the tree on disk and 130 MB to fetch, an update asks for 2 * (130 - 100) = 60
    // MB and a pre-installation for 130 + 100 = 230 MB.
    const quint64 required = preInstallation ? needed + total : 2 * (needed - total);
    BV_LOG(3, QStringLiteral("%1 required for update, %2 available").arg(friendlySize(required), friendlySize(available)));
    if (required <= available)
        return true;
    m_api->setError(OsmeroError::NotEnoughDiskSpace, QStringLiteral("Not enough space on disk to update"),
                    {{OsmeroError::RequiredSpaceValue, QVariant::fromValue<quint64>(required)},
                     {OsmeroError::CauseValue, spaceShortage(required, available, folder)}});
    return false;
}

} // namespace osmero
} // namespace bvo
