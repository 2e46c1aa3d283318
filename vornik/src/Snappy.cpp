#include <vornik/Snappy.h>

#include <snappy.h>

#include <limits>

namespace snappy {

namespace {

// One compressed element of at most 3 bytes produces at most 64 bytes, so a
// genuine block never expands its input by more than this factor.
constexpr quint64 MaxExpansion = 22;
constexpr quint64 MaxByteArraySize = std::numeric_limits<int>::max() - 64;

} // namespace

bool compress(const QByteArray& input, QByteArray& output)
{
    output.clear();
    const quint64 bound = MaxCompressedLength(size_t(input.size()));
    if (bound > MaxByteArraySize)
        return false;
    output.resize(int(bound));
    size_t length = 0;
    RawCompress(input.constData(), size_t(input.size()), output.data(), &length);
    output.resize(int(length));
    return true;
}

bool uncompress(const QByteArray& input, QByteArray& output)
{
    output.clear();
    size_t length = 0;
    if (!GetUncompressedLength(input.constData(), size_t(input.size()), &length))
        return false;
    if (length > MaxByteArraySize || length > MaxExpansion * quint64(input.size()))
        return false;
    QByteArray result(int(length), Qt::Uninitialized);
    if (!RawUncompress(input.constData(), size_t(input.size()), result.data()))
        return false;
    output = result;
    return true;
}

} // namespace snappy
