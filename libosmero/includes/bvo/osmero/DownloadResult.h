#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QUrl>
#include <QtGlobal>

namespace bvo {
namespace osmero {

// One URL the engine requested, as the request monitor saw it.
struct OSMERO_EXPORT DownloadResult
{
    QUrl url;
    qint32 status = 0;   // HTTP status
    quint32 size = 0;    // bytes received, low 32 bits
    qint64 elapsed = 0;  // milliseconds
};

} // namespace osmero
} // namespace bvo
