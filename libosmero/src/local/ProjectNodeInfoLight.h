#pragma once

#include "local/_ProjectNodeBase.h"

#include <QDateTime>
#include <QString>

namespace bvo {
namespace osmero {

// One entry found on disk by a directory scan.
struct ProjectNodeInfoLight
{
    QString path; // relative to the scanned directory, in tree-path form
    int type = 0; // 1 file, 2 directory
    quint32 size = 0;
    QDateTime modificationDate;
    _ProjectNodeBase::FileAttributes flags; // executable and hidden only
};

} // namespace osmero
} // namespace bvo
