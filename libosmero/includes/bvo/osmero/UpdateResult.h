#pragma once

#include <bvo/osmero/DownloadResult.h>
#include <bvo/osmero/ModifiedFiles.h>
#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroExport.h>
#include <vornik/VersionNumber.h>

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

namespace bvo {
namespace osmero {

// The outcome of one check or update, handed to the host read-only.
struct OSMERO_EXPORT UpdateResult
{
    QString projectName;
    OsmeroError error;
    bvo::VersionNumber previousVersion; // set only when no update was needed
    bvo::VersionNumber newVersion;
    ModifiedFiles modifications;
    bool needUpdate = false;
    bool needRestart = false;
    QList<DownloadResult> downloads;
};

typedef QSharedPointer<UpdateResult> UpdateResultPtr;

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::UpdateResult)
Q_DECLARE_METATYPE(bvo::osmero::UpdateResultPtr)
