#pragma once

#include <bvo/osmero/RemoteProject.h>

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
    bool queuePhases(int stage, bool uninstall) const;

private:
    InternalUpdateApi* m_api; // not owned
    QMap<QString, RemoteProject::Script> m_scripts;
    Queue m_queue;
};

} // namespace osmero
} // namespace bvo
