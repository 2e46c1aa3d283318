/*
 * Chooses the payload helper for a format version, creating a new one per call because the 1.0
 * helper keeps its component table as a member while it works. The choice is lenient for writing
 * and strict for reading: 3.0 is written as 2.0 but gets no reader.
 */
#include "remote/serialization/NextVersionTreeSerializationFactory.h"

#include "remote/serialization/NextVersionTreeV02Serialization.h"

namespace bvo {
namespace osmero {

AbstractSerializationHelper<NextVersionTree>* NextVersionTreeSerializationFactory::serializer(
    const bvo::VersionNumber& version)
{
    if (version == bvo::VersionNumber("1.0"))
        return new NextVersionTreeV01Serialization;
    return new NextVersionTreeV02Serialization;
}

AbstractUnSerializationHelper<NextVersionTree>* NextVersionTreeSerializationFactory::unserializer(
    const bvo::VersionNumber& version)
{
    if (version == bvo::VersionNumber("1.0"))
        return new NextVersionTreeV01Serialization;
    if (version == bvo::VersionNumber("2.0"))
        return new NextVersionTreeV02Serialization;
    return nullptr;
}

} // namespace osmero
} // namespace bvo
