#pragma once

#include <bvo/osmero/ProjectTree.h>

#include <bvo/osmero/utils/SerializedContentManager.h>

namespace bvo {
namespace osmero {

// Picks the writer and reader of the "project_tree" payload by version.
class LocalTreeSerializationFactory
{
public:
    // Always the current writer (0.1), whatever the version asked.
    static AbstractSerializationHelper<ProjectTree>* serializer(const bvo::VersionNumber& version);
    // The reader of 0.1; null for any other version.
    static AbstractUnSerializationHelper<ProjectTree>* unserializer(const bvo::VersionNumber& version);
};

} // namespace osmero
} // namespace bvo
