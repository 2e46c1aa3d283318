#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/_ProjectNodeBase.h>

#include <QDateTime>
#include <QString>

class QFileInfo;

namespace bvo {
namespace osmero {

// One entry found on disk by a directory scan.
struct OSMERO_EXPORT ProjectNodeInfoLight
{
    QString path; // relative to the scanned directory, in tree-path form
    int type = 0; // 1 file, 2 directory
    // All of it: a file of 4 GiB more than a tree's size is not that size.
    quint64 size = 0;
    QDateTime modificationDate;
    _ProjectNodeBase::FileAttributes flags; // executable and hidden only

    // The entry for `info`, recorded under `path`.
    static ProjectNodeInfoLight fromFileInfo(const QString& path, const QFileInfo& info);
};

} // namespace osmero
} // namespace bvo
