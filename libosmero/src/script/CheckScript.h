#pragma once

#include <bvo/osmero/OsmeroApi.h>

#include <QString>

#include <memory>

namespace bvo {
namespace osmero {

class Project;
class RemoteProject;
class ScriptEngine;

// The project's check script, "script/check" in its system directory as
// the last update left it: it may ask for an update that nothing else sees,
// never take one away. It runs on the calling thread, which serves all its
// events every 100 ms meanwhile so that abort() can end it.
class CheckScript
{
public:
    enum class Result {
        NoUpdateAsked, // no script, or it did not ask
        UpdateAsked,   // it left FORCE_UPDATE as the boolean true
        Failed,        // it failed or was aborted, or a folder stands there
        Refused,       // there, but not read: see refusal()
        OwnersCopy,    // there, the game's owner's: see runPublished()
    };

    // `api` gives the script the engine's services.
    explicit CheckScript(const OsmeroApi& api);
    ~CheckScript();

    // A script that can not be read as the project's own scripts are (a
    // regular file; for a process of root, root's alone) is never run. One
    // the game's owner may have written in their game, which a process of
    // root keeps as the owner's (RunRights::ownership()), is left for the
    // update center's copy.
    Result run(const Project& project);
    // The update center's copy of the check script of the installed
    // version, checked against the CRC-32 its update list gives; null when
    // it publishes none. False, the engine's error set, when it can not be
    // had.
    bool fetchPublished(RemoteProject& remote, const Project& project, QByteArray* script);
    // Runs `script`, the update center's copy of the project's check script,
    // in place of the one in the game.
    Result runPublished(const Project& project, const QByteArray& script);
    // The script's path and why it was refused.
    QString refusal() const { return m_refusal; }
    // Ends a running script (from a nested event loop of its thread); a
    // later run() fails at once.
    void abort();

private:
    Result execute(const Project& project, const QByteArray& script);

    OsmeroApi m_api;
    std::unique_ptr<ScriptEngine> m_engine; // while run() runs
    bool m_aborted = false;
    QString m_refusal;
};

} // namespace osmero
} // namespace bvo
