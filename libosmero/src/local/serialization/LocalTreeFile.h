#pragma once

#include "local/serialization/LocalTreeSerializationFactory.h"

#include <bvo/osmero/ProjectTree.h>
#include <bvo/osmero/utils/SerializedContentManager.h>
#include <vornik/Filesystem.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

// The container of the "project_tree" file (content type 10).
using LocalTreeContentManager =
    SerializedContentManager<ProjectTree, bvo::AbstractDataSerializer::ProjectTreeContent, LocalTreeSerializationFactory>;

// The whole file image: content header, format version, nodes; *ok says
// whether the whole tree was written (a refused tree gives the header alone).
QByteArray bv_serialize_localtree(const ProjectTree& tree, bool* ok = nullptr);
// Replaces the file as a whole, only with an image that reads back: a
// failure leaves the old file as it was, and names the file and why in
// *reason when given. `ownership`: the bvo::Filesystem options that give
// the file its owner (RunRights::ownership).
bool bv_localtree_to_file(const ProjectTree& tree, const QString& path, bvo::FilesystemOptionsFlags ownership,
                          QString* reason = nullptr);
// An empty tree when the data is not a sound project tree.
ProjectTree bv_localtree_from_data(const QByteArray& data);
ProjectTree bv_localtree_from_file(const QString& path);

} // namespace osmero
} // namespace bvo
