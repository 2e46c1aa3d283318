#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>

namespace bvo {

// Base of the classes that write and read the system's binary files. It puts
// a content header in front of a payload and reads it back, so that a reader
// can refuse a file of another kind before parsing it.
//
// Content header, version 1, 6 bytes:
//   offset 0  4 bytes  magic "BVCH" (42 56 43 48)
//   offset 4  1 byte   header version, 1
//   offset 5  1 byte   content type: 3 pack header file, 10 project tree,
//                      11 next-version tree
// The payload follows at offset 6 (headerSize()).
// Example: a project tree file starts with 42 56 43 48 01 0A.
class VORNIK_EXPORT AbstractDataSerializer
{
public:
    enum ContentType {
        PackHeaderContent = 3,
        ProjectTreeContent = 10,
        NextVersionTreeContent = 11,
    };

    static constexpr int CurrentHeaderVersion = 1;

    virtual ~AbstractDataSerializer() = default;

    // Puts the header in front of data. False, data unchanged, when the
    // content type or the version does not fit in a byte or the version is
    // not one this library writes (1).
    static bool addHeader(QByteArray& data, int contentType, int version);

    // Parses the header at the front of data and keeps it; returns
    // contentIsSain(). A buffer shorter than a header, a wrong magic or an
    // unknown header version make the content unsound.
    bool unserializeHeader(const QByteArray& data);

    bool contentIsSain() const { return m_sain; }
    // The parsed content type, -1 when the content is not sound.
    int contentType() const { return m_sain ? m_contentType : -1; }
    // The parsed header version, -1 when the content is not sound.
    int headerVersion() const { return m_sain ? m_headerVersion : -1; }
    // Bytes to skip before the payload; 0 when the content is not sound.
    int headerSize() const { return m_sain ? HeaderSizeV1 : 0; }

private:
    static constexpr int HeaderSizeV1 = 6;

    bool m_sain = false;
    int m_contentType = -1;
    int m_headerVersion = -1;
};

} // namespace bvo
