#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// Disk space queries.
class VORNIK_EXPORT DiskUsage
{
public:
    DiskUsage() = delete;

    // Bytes this process may still write on the file system that holds
    // path (or would hold it: a path not created yet is measured at its
    // nearest existing parent). 0 with *ok false when that cannot be told.
    static quint64 getFreeSpace(const QString& path, bool* ok = nullptr);
};

} // namespace bvo
