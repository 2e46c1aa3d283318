/*
 * Turns a project tree into the bytes of its file and back, and moves those bytes to and from
 * disk. Saving builds the whole image in memory and reads it back before the disk is touched.
 * Loading fetches all the bytes first, then parses them.
 */
#include "local/serialization/LocalTreeFile.h"


#include <vornik/Filesystem.h>
#include <vornik/Logger.h>

namespace bvo {
namespace osmero {

QByteArray bv_serialize_localtree(const ProjectTree& tree, bool* ok)
{
    return LocalTreeContentManager().serialize(tree, bvo::VersionNumber(), ok);
}

bool bv_localtree_to_file(const ProjectTree& tree, const QString& path, bvo::FilesystemOptionsFlags ownership,
                          QString* reason)
{
    bool ok = false;
    const QByteArray bytes = bv_serialize_localtree(tree, &ok);
    // The reader is the judge: a file it would refuse never replaces one.
    if (!ok || !LocalTreeContentManager().reads(bytes)) {
        const QString text = QStringLiteral("Can not write a readable project tree to %1").arg(path);
        BV_LOG(5, text);
        if (reason)
            *reason = text;
        return false;
    }
    if (bvo::Filesystem::saveContent(bytes, path, bvo::Filesystem::Overwrite | ownership))
        return true;
    // lastError() can be empty, and the path then stands in so that the caller still gets a
    // reason.
    if (reason)
        *reason = bvo::Filesystem::lastError().isEmpty() ? path : bvo::Filesystem::lastError();
    return false;
}

ProjectTree bv_localtree_from_data(const QByteArray& data)
{
    return LocalTreeContentManager().unserialize(data);
}

ProjectTree bv_localtree_from_file(const QString& path)
{
    QByteArray data;
    // A failed read returns the same empty tree as unsound data, so the result alone can't tell
    // them apart.
    if (!bvo::Filesystem::readContent(path, data))
        return ProjectTree();
    return bv_localtree_from_data(data);
}

} // namespace osmero
} // namespace bvo
