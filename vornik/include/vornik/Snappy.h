#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>

// Byte-array wrappers over libsnappy's raw block format (no framing): the
// uncompressed length as a varint, then the compressed elements. Lower-case
// names, so they stand beside libsnappy's own snappy::Compress/Uncompress.
namespace snappy {

// Compresses input into output. False (output emptied) only when input is
// too large for a compressed byte array.
VORNIK_EXPORT bool compress(const QByteArray& input, QByteArray& output);

// Decompresses a raw snappy block into output. False, output emptied, on
// corrupt input or when the announced length is more than the input can
// produce or than a byte array holds: that length is checked before any
// allocation.
VORNIK_EXPORT bool uncompress(const QByteArray& input, QByteArray& output);

} // namespace snappy
