#pragma once

#include <QtGlobal>

// Marks what libhostkit offers the host and the plug-ins.
#if defined(BVO_HOSTKIT_LIBRARY)
#define BVO_HOSTKIT_EXPORT Q_DECL_EXPORT
#else
#define BVO_HOSTKIT_EXPORT Q_DECL_IMPORT
#endif
