/*
 * Gathers the script contents of an update phase and queues them as operations, each phase in its
 * own group. queuePhases() picks the phases from the project's state and the stage already
 * reached, and queuePhase() drops those the run has passed. For the rest, queueScripts() turns
 * what getScriptDatas() returns into operations. A failed fetch travels back through the `ok`
 * flag, not through the returned values, so callers must test the flag.
 */
#include "update/UpdateScriptPhases.h"

#include "local/FileActions.h"
#include "local/ProjectFileReader.h"
#include "update/InternalUpdateApi.h"
#include "update/UpdateGroupNumber.h"
#include "update/operations/ExecuteScriptOperation.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/utils/Environnement.h>

#include <vornik/Filesystem.h>
#include <vornik/HashCrc32.h>
#include <vornik/Logger.h>


namespace bvo {
namespace osmero {

namespace {

// phase() hands out the addresses of these four, so they must live as long as the program. The
// name is also the key into m_scripts, the file name in the cache and, in upper case, part of the
// environment keys: changing it changes all of these.
const UpdateScriptPhases::Phase Install{"install", UpdateGroupNumber::InstallScripts, UpdateStage::Installed};
const UpdateScriptPhases::Phase PreUpdate{"preupdate", UpdateGroupNumber::PreUpdateScripts, UpdateStage::PreUpdated};
const UpdateScriptPhases::Phase PostUpdate{"postupdate", UpdateGroupNumber::PostUpdateScripts,
                                           UpdateStage::PostUpdated};
const UpdateScriptPhases::Phase Uninstall{"uninstall", UpdateGroupNumber::UninstallScripts, UpdateStage::Uninstalled};

} // namespace

const UpdateScriptPhases::Phase* UpdateScriptPhases::phase(const QString& name)
{
    for (const Phase* phase : {&Install, &PreUpdate, &PostUpdate, &Uninstall}) {
        if (name == QLatin1String(phase->name))
            return phase;
    }
    return nullptr;
}

UpdateScriptPhases::UpdateScriptPhases(InternalUpdateApi* api, const QMap<QString, RemoteProject::Script>& scripts,
                                       Queue queue)
    : m_api(api), m_scripts(scripts), m_queue(std::move(queue))
{
}

QList<QByteArray> UpdateScriptPhases::getScriptDatas(const QString& phase, bool* ok) const
{
    // Reset on each call, so a caller that passes the same flag twice must test it in between, or
    // a later success hides an earlier failure.
    if (ok)
        *ok = true;
    QList<QByteArray> contents;
    const QString upper = phase.toUpper();
    // For "install" the key is INSTALL_SCRIPTS. A path that can't be read is skipped and leaves
    // *ok true.
    for (const QString& path : m_api->env()->get(upper + QStringLiteral("_SCRIPTS")).toStringList()) {
        QByteArray content;
        if (Filesystem::readContent(path, content))
            contents << content;
    }

    // A phase without a remote script is no failure: the local ones are then the whole answer.
    const auto remote = m_scripts.constFind(phase);
    if (remote == m_scripts.constEnd()
        || m_api->env()->isTrue(QStringLiteral("IGNORE_REMOTE_") + upper + QStringLiteral("_SCRIPT")))
        return contents;

    const QSharedPointer<Project> project = m_api->project();
    const QString cache = project->systemDirectory().absoluteFilePath(QStringLiteral("script/") + phase);
    // Kept while its CRC-32 matches, and only while no one else may have
    // written it: a CRC is no proof, anyone may make one match.
    QByteArray cached;
    ProjectFileReader reader(*project, ProjectFileReader::Script);
    if (reader.read(cache, &cached) && HashCrc32::crc(cached) == remote->crc) {
        contents << cached;
        return contents;
    }
    if (!reader.missing() && !reader.refusal().isEmpty())
        BV_LOG(4, QStringLiteral("Cached script not taken, fetched again: ") + reader.refusal());

    NetworkAccessManager::HttpData data = m_api->networkManager()->getContent(QUrl(remote->url));
    // The CRC is that of the uncompressed script, so decoding comes first; the cached copy, stored
    // uncompressed, is compared with the same value.
    const bool decoded = !data.failed && data.uncompress(remote->compression);
    if (decoded && data.check(remote->crc, 0)) {
        // Written by this process first: the system directory may be ours
        // even in root's installation.
        if (!m_api->files().writeOwnFirst(cache, data.content))
            BV_LOG(5, QStringLiteral("Can not cache script data"));
        // A failed cache write doesn't matter here: the content in hand has matched its CRC.
        contents << data.content;
        return contents;
    }
    if (ok)
        *ok = false;
    // Only a fetch the update needs says why it failed: a check script's is
    // fetched in passing.
    if (data.failed && ok)
        m_api->setError(OsmeroError::DownloadError,
                        QStringLiteral("Can not download ") + NetworkAccessManager::loggableUrl(QUrl(remote->url)),
                        data.cause());
    else if (data.failed)
        BV_LOG(5, QStringLiteral("Can not download ") + remote->url);
    else if (!decoded)
        BV_LOG(5, QStringLiteral("Can not decode script (compression \"%1\")").arg(QString::fromLatin1(remote->compression)));
    if (!data.check(remote->crc, 0))
        bvLog(5) << "script crc mismatch";
    return contents;
}

bool UpdateScriptPhases::queueScripts(const QString& phase, int group, bool* ok) const
{
    bool queued = false;
    for (const QByteArray& content : getScriptDatas(phase, ok)) {
        // Empty scripts don't count: with one empty and one filled script a single operation is
        // queued, and with only empty ones the result is false.
        if (content.isEmpty())
            continue;
        m_queue(new ExecuteScriptOperation(m_api, phase, content), group);
        queued = true;
    }
    return queued;
}

bool UpdateScriptPhases::queuePhase(const Phase& phase, UpdateStage stage, bool* ok) const
{
    // A run resumed at PreUpdated skips the pre-update scripts, since PreUpdated < PreUpdated is
    // false. Nothing is fetched then, and *ok keeps its value.
    return stage < phase.reached && queueScripts(QLatin1String(phase.name), phase.group, ok);
}

bool UpdateScriptPhases::queuePhases(UpdateStage stage, bool uninstall) const
{
    bool ok = true;
    if (uninstall) {
        queuePhase(Uninstall, stage, &ok);
    } else {
        const QSharedPointer<Project> project = m_api->project();
        // The stage is tested here too because queuePhase() also returns false for a phase already
        // passed, which would otherwise read as having no install script to queue.
        if (!(project->state() & Project::Installed) && stage < Install.reached
            && !queuePhase(Install, stage, &ok)) {
            project->setState(Project::Installed, true);
            project->save(m_api->elevatedOperations());
        }
        if (!(project->state() & Project::Uninstalled)) {
            if (ok)
                queuePhase(PreUpdate, stage, &ok);
            if (ok)
                queuePhase(PostUpdate, stage, &ok);
        }
        // Called for its side effect of filling the cache: the contents are dropped, and with a
        // null flag a failed fetch doesn't fail the update.
        if (ok)
            getScriptDatas(QStringLiteral("check"), nullptr);
        BV_LOG(3, QStringLiteral("Found some check scripts"));
    }
    if (!ok)
        m_api->setError(OsmeroError::InvalidRemoteData, QStringLiteral("Can not fetch update scripts"));
    return ok;
}

} // namespace osmero
} // namespace bvo
