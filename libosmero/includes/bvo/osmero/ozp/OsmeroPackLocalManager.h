#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPackFileReader.h>

#include <QString>

class QIODevice;

namespace bvo {
namespace osmero {

// Extracts entries from a local data file (".ozpc"). Delta entries need a
// dictionary, which this class never has: they fail.
class OSMERO_EXPORT OsmeroPackLocalManager
{
public:
    explicit OsmeroPackLocalManager(QIODevice* archive); // not owned

    // Decodes the entry into the callback, `device` being its user data.
    bool extract(const OsmeroPack::Header& header, OsmeroPackWriteCallback callback,
                 QIODevice* device);

    // Decodes the entry into `directory` + its path, which must pass the
    // path gate; the file is replaced only once the entry has
    // been decoded and checked whole.
    bool extractTo(const OsmeroPack::Header& header, const QString& directory);

private:
    bool extractInto(const OsmeroPack::Header& header, OsmeroPackWriteCallback callback,
                     void* userData);

    QIODevice* m_archive; // not owned
};

} // namespace osmero
} // namespace bvo
