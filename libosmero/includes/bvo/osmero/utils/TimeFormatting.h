#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QString>

namespace bvo {
namespace osmero {

// A duration for display: "MM:SS", "HH:MM:SS", or "<days>dHH:MM:SS".
OSMERO_EXPORT QString bv_seconds_to_DHMS(quint32 seconds);

} // namespace osmero
} // namespace bvo
