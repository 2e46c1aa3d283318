#include "local/serialization/LocalTreeFile.h"

#include <vornik/Filesystem.h>

namespace bvo {
namespace osmero {

QByteArray bv_serialize_localtree(const ProjectTree& tree)
{
    return LocalTreeContentManager().serialize(tree, bvo::VersionNumber());
}

bool bv_localtree_to_file(const ProjectTree& tree, const QString& path)
{
    return bvo::Filesystem::saveContent(bv_serialize_localtree(tree), path, bvo::Filesystem::Overwrite);
}

ProjectTree bv_localtree_from_data(const QByteArray& data)
{
    return LocalTreeContentManager().unserialize(data);
}

ProjectTree bv_localtree_from_file(const QString& path)
{
    QByteArray data;
    if (!bvo::Filesystem::readContent(path, data))
        return ProjectTree();
    return bv_localtree_from_data(data);
}

} // namespace osmero
} // namespace bvo
