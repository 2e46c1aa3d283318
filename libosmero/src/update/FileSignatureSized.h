#pragma once

#include <bvo/osmero/FileSignature.h>

namespace bvo {
namespace osmero {

// A signature with the byte count of its content, for download planning.
// The size takes no part in comparison or hashing: a set keeps the first
// of two signatures that differ only in size.
class FileSignatureSized : public FileSignature
{
public:
    FileSignatureSized() = default;
    FileSignatureSized(const FileSignature& signature, quint64 size) : FileSignature(signature), m_size(size) {}
    FileSignatureSized(const QString& path, const QByteArray& md5, quint64 size)
        : FileSignature(path, md5), m_size(size)
    {
    }

    quint64 size() const { return m_size; }
    void setSize(quint64 size) { m_size = size; }

private:
    quint64 m_size = 0;
};

} // namespace osmero
} // namespace bvo
