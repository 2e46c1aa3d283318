#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <vornik/ConfinedDirectory.h>

#include <QString>
#include <QVector>

#include <sys/types.h>

namespace bvo {
namespace osmero {

// A folder osmero-service may act in, by its absolute path, links
// resolved. A folder the run opened (the game's) goes with what it is and
// whose it is: the service takes the folder at that path only while it is
// that one. Any other (the cache, a back-up folder) is taken as it stands
// there when the service acts. A value.
class OSMERO_EXPORT ServiceFolder
{
public:
    ServiceFolder() = default;
    // Taken as it stands; implicit, as a path alone names such a folder.
    ServiceFolder(const QString& path);
    // The folder the run opened at `path`.
    ServiceFolder(const QString& path, const bvo::ConfinedDirectory::Identity& identity, uid_t owner);

    QString path() const { return m_path; }
    bool isOpened() const { return m_opened; }
    // With isOpened() only.
    bvo::ConfinedDirectory::Identity identity() const { return m_identity; }
    uid_t owner() const { return m_owner; }

    bool operator==(const ServiceFolder& other) const;
    bool operator!=(const ServiceFolder& other) const { return !(*this == other); }

private:
    QString m_path;
    bool m_opened = false;
    bvo::ConfinedDirectory::Identity m_identity{0, 0};
    uid_t m_owner = 0;
};

using ServiceFolders = QVector<ServiceFolder>;

} // namespace osmero
} // namespace bvo
