/*
 * Moves next version trees between memory, bytes and files. Reading and writing both end in a
 * content manager created for the single call, so no state passes from one call to the next.
 * Saving runs the reader on the fresh bytes before touching the disk.
 */
#include "remote/serialization/NextVersionTreeFile.h"

#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

NextVersionTree bv_nextversiontree_from_data(const QByteArray& data)
{
    return NextVersionTreeContentManager().unserialize(data);
}

NextVersionTree bv_nextversiontree_from_file(const QString& path)
{
    // An unreadable file and an unsound one both end as a null tree, so callers can't tell them
    // apart.
    QByteArray data;
    if (!bvo::Filesystem::readContent(path, data))
        return NextVersionTree();
    return bv_nextversiontree_from_data(data);
}

QByteArray bv_serialize_nextversiontree(const NextVersionTree& tree, const bvo::VersionNumber& format, bool* ok)
{
    return NextVersionTreeContentManager().serialize(tree, format, ok);
}

bool bv_nextversiontree_to_file(const NextVersionTree& tree, const QString& path, const bvo::VersionNumber& format)
{
    bool ok = false;
    const QByteArray bytes = bv_serialize_nextversiontree(tree, format, &ok);
    // The reader is the judge: a file it would refuse never replaces one.
    if (!ok || bv_nextversiontree_from_data(bytes).isNull()) {
        BV_LOG(5, QStringLiteral("Can not write a readable next version tree to %1").arg(path));
        return false;
    }
    return bvo::Filesystem::saveContent(bytes, path, bvo::Filesystem::Overwrite);
}

} // namespace osmero
} // namespace bvo
