#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/_ProjectNodeBase.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace bvo {
namespace osmero {

// The flat record of one project node, as update code passes it around.
struct OSMERO_EXPORT ProjectNodeInfo
{
    QString path; // tree path, never the disk path
    int type = 0; // 1 file, 2 directory
    quint32 size = 0;
    QDateTime modificationDate;
    _ProjectNodeBase::FileAttributes flags;
    QByteArray hash;
    bvo::VersionNumber version;
    QByteArray component;
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::ProjectNodeInfo)
