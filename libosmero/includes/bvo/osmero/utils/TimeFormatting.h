#pragma once

#include <QString>

namespace bvo {
namespace osmero {

// A duration for display: "MM:SS", "HH:MM:SS", or "<days>dHH:MM:SS".
QString bv_seconds_to_DHMS(quint32 seconds);

} // namespace osmero
} // namespace bvo
