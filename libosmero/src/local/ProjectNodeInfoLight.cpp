/*
 * Turns what the file system says of one scanned entry into a light record, under the tree path
 * the caller gives.
 */
#include <bvo/osmero/ProjectNodeInfoLight.h>

#include <vornik/Filesystem.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

ProjectNodeInfoLight ProjectNodeInfoLight::fromFileInfo(const QString& path, const QFileInfo& info)
{
    ProjectNodeInfoLight entry;
    entry.path = path;
    // isDir() follows a symbolic link, so a link to a directory becomes type 2.
    entry.type = info.isDir() ? 2 : 1;
    entry.size = quint64(info.size());
    entry.modificationDate = bvo::Filesystem::modificationTime(info.absoluteFilePath());
    if (info.isExecutable())
        entry.flags |= _ProjectNodeBase::FileIsExecutable;
    if (info.isHidden())
        entry.flags |= _ProjectNodeBase::FileIsHidden;
    return entry;
}

} // namespace osmero
} // namespace bvo
