#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/OsmeroPack.h>
#include <vornik/AbstractDataSerializer.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace bvo {

class DataStream;

namespace osmero {

// Given each entry's path as read, answers the text the entry keeps: a
// caller that holds the same paths answers its own text, so that one copy
// of each is kept.
using PackPathSharing = std::function<QString(const QString&)>;

// Writes and reads pack header files (".ozph"): the content header (type 3),
// the format version ("1.0" or "2.0"), a compression method byte (0 none,
// 1 Snappy) and the entry list as one byte array. Format 2.0 adds each
// entry's CRC-32. Used on the stack for one call.
class OSMERO_EXPORT OsmeroPackHeaderSerialisation : public bvo::AbstractDataSerializer
{
public:
    // The whole header file; empty when `format` is valid but neither 1.0
    // nor 2.0 (an invalid one means 2.0), or an entry does not fit the format.
    QByteArray serialize(const QList<OsmeroPack::Header>& headers, bvo::VersionNumber format);

    // Appends the file's entries to `headers` (entries read before a failure
    // stay there: callers drop the list on false).
    bool unserialize(const QByteArray& data, QList<OsmeroPack::Header>& headers);

    void setPathSharing(PackPathSharing share) { m_share = std::move(share); }

private:
    PackPathSharing m_share;
};

OSMERO_EXPORT bool v1_serialisation(const QList<OsmeroPack::Header>& headers, bvo::DataStream& stream);
OSMERO_EXPORT bool v2_serialisation(const QList<OsmeroPack::Header>& headers, bvo::DataStream& stream);
OSMERO_EXPORT bool v1_unserialisation(QList<OsmeroPack::Header>& headers, bvo::DataStream& stream,
                                      const PackPathSharing& share = {});
OSMERO_EXPORT bool v2_unserialisation(QList<OsmeroPack::Header>& headers, bvo::DataStream& stream,
                                      const PackPathSharing& share = {});

} // namespace osmero
} // namespace bvo
