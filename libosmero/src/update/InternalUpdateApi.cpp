#include "update/InternalUpdateApi.h"

#include "update/RessourcesManager.h"

namespace bvo {
namespace osmero {

InternalUpdateApi::InternalUpdateApi(const OsmeroApi& api, UpdateProcess* process,
                                     QSharedPointer<RessourcesManager> cache)
    : OsmeroApi(api), m_process(process), m_cache(std::move(cache))
{
}

InternalUpdateApi::~InternalUpdateApi() = default;

bool InternalUpdateApi::isInCache(const FileSignature& signature) const
{
    return m_cache && m_cache->exists(signature);
}

} // namespace osmero
} // namespace bvo
