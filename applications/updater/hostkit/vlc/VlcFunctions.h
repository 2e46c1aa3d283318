#pragma once

#include <vlc/vlc.h>

namespace bvo {
namespace updater {

// The media library's entry points, resolved by name when it is loaded.
// The declarations in vlc.h give each pointer its exact type; nothing links
// against the library.
struct VlcFunctions
{
#define BV_VLC_FUNCTION(name) decltype(&::name) name = nullptr;
#include "VlcFunctionList.h"
#undef BV_VLC_FUNCTION
};

} // namespace updater
} // namespace bvo
