#pragma once

#include "remote/serialization/NextVersionTreeSerializationFactory.h"

#include <bvo/osmero/NextVersionNode.h>
#include <bvo/osmero/utils/SerializedContentManager.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

// The container of a published version's tree file (content type 11).
using NextVersionTreeContentManager =
    SerializedContentManager<NextVersionTree, bvo::AbstractDataSerializer::NextVersionTreeContent,
                             NextVersionTreeSerializationFactory>;

// A null tree when the data is not a sound tree file of a known version.
NextVersionTree bv_nextversiontree_from_data(const QByteArray& data);
NextVersionTree bv_nextversiontree_from_file(const QString& path);
// The whole file image in format 1.0 or 2.0 (any other version gives 2.0);
// *ok says whether the whole tree was written (a refused tree gives the
// header alone).
QByteArray bv_serialize_nextversiontree(const NextVersionTree& tree, const bvo::VersionNumber& format,
                                        bool* ok = nullptr);
// Replaces the file as a whole, only with an image that reads back: a
// failure leaves the old file as it was.
bool bv_nextversiontree_to_file(const NextVersionTree& tree, const QString& path,
                                const bvo::VersionNumber& format);

} // namespace osmero
} // namespace bvo
