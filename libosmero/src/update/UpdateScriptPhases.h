#pragma once

#include <bvo/osmero/RemoteProject.h>

#include "update/UpdateStage.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

namespace bvo {
namespace osmero {

class InternalUpdateApi;
class UpdateOperation;

// The scripts of an update's phases ("install", "preupdate", "postupdate",
// "uninstall", and "check", which is only fetched): local files named by
// the environment key PHASE_SCRIPTS, then the update center's script of the
// target version. A downloaded script is code: it is used only when its
// CRC-32 matches the update list, and kept in the system directory's
// "script/" while it still does.
class UpdateScriptPhases
{
public:
    // Hands a new operation (owned by the receiver) to its group.
    using Queue = std::function<void(UpdateOperation* operation, int group)>;

    // A phase whose scripts an update runs: their group, and the stage the
    // run reaches when they succeeded.
    struct Phase
    {
        const char* name;
        int group;
        UpdateStage reached;
    };
    // The phase of that name; null for any other ("check" is only fetched).
    static const Phase* phase(const QString& name);

    // api is not owned and must outlive this object.
    UpdateScriptPhases(InternalUpdateApi* api, const QMap<QString, RemoteProject::Script>& scripts, Queue queue);

    // The contents of the phase's scripts, local ones first. *ok (when
    // given) becomes false when the remote script was needed and could not
    // be obtained whole.
    QList<QByteArray> getScriptDatas(const QString& phase, bool* ok) const;
    // One script operation per non-empty script of the phase, in order;
    // true when one was queued.
    bool queueScripts(const QString& phase, int group, bool* ok) const;

    // The script step of the modification pass at update stage `stage`;
    // false, with error 37 set, when a script could not be fetched.
    bool queuePhases(UpdateStage stage, bool uninstall) const;

private:
    // Queues the phase's scripts unless the run has passed it.
    bool queuePhase(const Phase& phase, UpdateStage stage, bool* ok) const;

    InternalUpdateApi* m_api; // not owned
    QMap<QString, RemoteProject::Script> m_scripts;
    Queue m_queue;
};

} // namespace osmero
} // namespace bvo
