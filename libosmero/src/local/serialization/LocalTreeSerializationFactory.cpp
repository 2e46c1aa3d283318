/*
 * Hands out a new 0.1 object per call, for writing unconditionally, for reading on a version
 * match.
 */
#include "local/serialization/LocalTreeSerializationFactory.h"

#include "local/serialization/LocalTreeV01Serialization.h"

namespace bvo {
namespace osmero {

AbstractSerializationHelper<ProjectTree>* LocalTreeSerializationFactory::serializer(const bvo::VersionNumber&)
{
    // No pointer is kept here, so freeing the object falls to the caller.
    return new LocalTreeV01Serialization;
}

AbstractUnSerializationHelper<ProjectTree>* LocalTreeSerializationFactory::unserializer(
    const bvo::VersionNumber& version)
{
    if (version == bvo::VersionNumber("0.1"))
        return new LocalTreeV01Serialization;
    return nullptr;
}

} // namespace osmero
} // namespace bvo
