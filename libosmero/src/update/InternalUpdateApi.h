#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/OsmeroApi.h>

#include <QSharedPointer>

namespace bvo {
namespace osmero {

class RessourcesManager;
class UpdateProcess;

// The handle that a running update gives to its operations, its queue and
// its generators: the engine handle plus what only the update has.
class InternalUpdateApi : public OsmeroApi
{
public:
    // `process` is not owned and may be null where no process runs; the
    // resources manager is the update's own, shared with its operations.
    InternalUpdateApi(const OsmeroApi& api, UpdateProcess* process, QSharedPointer<RessourcesManager> cache);
    ~InternalUpdateApi() override;

    QSharedPointer<RessourcesManager> cache() const { return m_cache; }
    bool isInCache(const FileSignature& signature) const;

private:
    UpdateProcess* m_process; // not owned: the process owns this handle
    QSharedPointer<RessourcesManager> m_cache;
};

} // namespace osmero
} // namespace bvo
