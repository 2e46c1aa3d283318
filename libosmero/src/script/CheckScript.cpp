/*
 * Runs a game's check script and turns its outcome into a Result. run() starts from the script in
 * the game; when it answers OwnersCopy, fetchPublished() can get the text that runPublished() then
 * runs. Both ways end in execute(), which makes a new script engine each time. The abort flag is
 * shared by them and is not reset, so an aborted object runs no further script.
 */
#include "script/CheckScript.h"

#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>
#include <bvo/osmero/RunRights.h>

#include "local/ProjectFileReader.h"
#include "script/ScriptEngine.h"

#include <vornik/ConfinedFilesystem.h>
#include <vornik/Logger.h>

#include <cerrno>

namespace bvo {
namespace osmero {

CheckScript::CheckScript(const OsmeroApi& api) : m_api(api)
{
}

CheckScript::~CheckScript() = default;

CheckScript::Result CheckScript::run(const Project& project)
{
    const QString path = project.systemDirectory().absoluteFilePath(QStringLiteral("script/check"));
    QByteArray script;
    ProjectFileReader reader(project, ProjectFileReader::Script);
    // The abort flag is looked at right after this read, ahead of the other outcomes: an aborted
    // object reports Failed even where no script exists.
    const bool read = reader.read(path, &script);
    // A folder there is no script, and nobody's code.
    if (m_aborted || (!read && reader.error() == EISDIR))
        return Result::Failed;
    if (!read && reader.missing())
        return Result::NoUpdateAsked;
    if (!read) {
        // Stored before the second read, so refusal() gives the first reader's reason for
        // OwnersCopy as well as for Refused.
        m_refusal = reader.refusal();
        // Not root's alone, but taken as the project's records are: the
        // owner's. Read as a script is, no larger.
        QByteArray owners;
        // Only the success of this read counts: the bytes are dropped and never run.
        return project.files().read(path, ProjectFileReader::MaxScriptSize, &owners,
                                    project.rights().trustedOwners(RunRights::Records))
                   ? Result::OwnersCopy
                   : Result::Refused;
    }
    return execute(project, script);
}

bool CheckScript::fetchPublished(RemoteProject& remote, const Project& project, QByteArray* script)
{
    *script = QByteArray();
    // The list names each version's scripts; its loader says why it failed.
    if (!remote.loadUpdates())
        return false;
    // A version the list does not name gives an empty list here, so the loop is skipped and the
    // call succeeds with a null script.
    for (const RemoteProject::Script& published : remote.scripts().value(project.version())) {
        if (published.name != QLatin1String("check"))
            continue;
        // This form is for messages only; the request uses the full URL.
        const QString url = NetworkAccessManager::loggableUrl(QUrl(published.url));
        NetworkAccessManager::HttpData data = m_api.networkManager()->getContent(QUrl(published.url));
        if (data.failed) {
            m_api.setError(OsmeroError::DownloadError, QStringLiteral("Can not download ") + url, data.cause());
            return false;
        }
        // Decoding comes first, as the CRC-32 is that of the decoded script. In the message it is
        // padded to eight hex digits: 0x1f shows as 0000001f.
        if (!data.uncompress(published.compression) || !data.check(published.crc, 0)) {
            m_api.setError(OsmeroError::InvalidRemoteData, QStringLiteral("Can not read the check script ") + url,
                           {{OsmeroError::CauseValue, QStringLiteral("it does not decode to what the update "
                                                                     "center lists (CRC-32 %1)")
                                                          .arg(published.crc, 8, 16, QLatin1Char('0'))}});
            return false;
        }
        *script = data.content;
        return true;
    }
    BV_LOG(3, QStringLiteral("The update center publishes no check script for version %1")
                  .arg(project.version().toString()));
    return true;
}

CheckScript::Result CheckScript::runPublished(const Project& project, const QByteArray& script)
{
    // The engine made by execute() knows nothing of an earlier abort, so the flag has to be tested
    // here.
    if (m_aborted)
        return Result::Failed;
    return execute(project, script);
}

CheckScript::Result CheckScript::execute(const Project& project, const QByteArray& script)
{
    // A member rather than a local, so that abort() can reach the engine while the script runs.
    m_engine.reset(new ScriptEngine(&m_api));
    m_engine->setProperty(QStringLiteral("PROJECT"), project.name());
    m_engine->setAbortable();
    const bool ran = m_engine->execute(script);
    // Has to be read before the reset, because the answer is a global variable of the engine.
    const bool asked = m_engine->forceUpdate();
    m_engine.reset();
    // A script that fails after setting FORCE_UPDATE still counts as Failed.
    if (!ran)
        return Result::Failed;
    return asked ? Result::UpdateAsked : Result::NoUpdateAsked;
}

void CheckScript::abort()
{
    // With no script running there is no engine to stop, and the flag alone makes the next run
    // fail.
    m_aborted = true;
    if (m_engine)
        m_engine->abort();
}

} // namespace osmero
} // namespace bvo
