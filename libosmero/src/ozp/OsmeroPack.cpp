/*
 * Holds the small helpers of a pack: when two headers are equal, how many packed bytes a
 * dictionary has, and which data file belongs to a header file.
 */
#include <bvo/osmero/ozp/OsmeroPack.h>

namespace bvo {
namespace osmero {

bool OsmeroPack::Header::operator==(const Header& other) const
{
    // Packed size, offset and algorithms are left out: one file packed in two ways still compares
    // equal.
    return md5 == other.md5 && path == other.path;
}

quint64 OsmeroPack::Dictionary::contentSize() const
{
    quint64 total = 0;
    for (const Header& header : headers)
        total += header.packedSize;
    return total;
}

OsmeroPack::~OsmeroPack() = default;

QString OsmeroPack::dataFileNameFromHeaderFileName(const QString& name)
{
    QString result = name;
    // Replaces each occurrence in the name, directories included; a name without one comes back as
    // it is.
    return result.replace(QStringLiteral(".ozph"), QStringLiteral(".ozpc"), Qt::CaseSensitive);
}

} // namespace osmero
} // namespace bvo
