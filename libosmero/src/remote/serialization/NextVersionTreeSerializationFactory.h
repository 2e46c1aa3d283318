#pragma once

#include <bvo/osmero/NextVersionNode.h>

#include <bvo/osmero/utils/SerializedContentManager.h>

namespace bvo {
namespace osmero {

// Picks the writer and reader of the next-version tree payload by version.
class NextVersionTreeSerializationFactory
{
public:
    // 1.0 for version 1.0, 2.0 for any other version.
    static AbstractSerializationHelper<NextVersionTree>* serializer(const bvo::VersionNumber& version);
    // The reader of 1.0 or 2.0; null for any other version.
    static AbstractUnSerializationHelper<NextVersionTree>* unserializer(const bvo::VersionNumber& version);
};

} // namespace osmero
} // namespace bvo
