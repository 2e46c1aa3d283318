#include "remote/serialization/NextVersionTreeFile.h"

#include <vornik/Filesystem.h>

namespace bvo {
namespace osmero {

NextVersionTree bv_nextversiontree_from_data(const QByteArray& data)
{
    return NextVersionTreeContentManager().unserialize(data);
}

NextVersionTree bv_nextversiontree_from_file(const QString& path)
{
    QByteArray data;
    if (!bvo::Filesystem::readContent(path, data))
        return NextVersionTree();
    return bv_nextversiontree_from_data(data);
}

QByteArray bv_serialize_nextversiontree(const NextVersionTree& tree, const bvo::VersionNumber& format)
{
    return NextVersionTreeContentManager().serialize(tree, format);
}

bool bv_nextversiontree_to_file(const NextVersionTree& tree, const QString& path, const bvo::VersionNumber& format)
{
    return bvo::Filesystem::saveContent(bv_serialize_nextversiontree(tree, format), path,
                                        bvo::Filesystem::Overwrite);
}

} // namespace osmero
} // namespace bvo
