#pragma once

#include <bvo/osmero/FileSignature.h>
#include <bvo/osmero/ozp/OsmeroPack.h>

#include <QByteArray>

namespace bvo {
namespace osmero {

// The three resources one pack entry stands for, and whether it is a delta.
namespace pack_entry {

// MD5 of no input: a dictionary digest equal to it means no dictionary.
const QByteArray& emptyMd5();
// Decoded against an older file of the same path.
bool hasDictionary(const OsmeroPack::Header& header);
// The file as installed: (path, MD5).
inline FileSignature decodedSignature(const OsmeroPack::Header& header)
{
    return FileSignature(header.path, header.md5);
}
// The older file a delta is computed against: (path, dictionary MD5).
inline FileSignature dictionarySignature(const OsmeroPack::Header& header)
{
    return FileSignature(header.path, header.dictionaryMd5);
}
// The entry's bytes as stored in the pack: (path, packed MD5).
inline FileSignature rawSignature(const OsmeroPack::Header& header)
{
    return FileSignature(header.path, header.packedMd5);
}

} // namespace pack_entry

} // namespace osmero
} // namespace bvo
