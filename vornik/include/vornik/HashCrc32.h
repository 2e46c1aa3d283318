#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QString>

namespace bvo {

// Standard CRC-32 (ISO-HDLC: polynomial 0x04C11DB7 reflected, initial and
// final value 0xFFFFFFFF), the value zlib's crc32() gives: "123456789" has
// the CRC CBF43926.
//
// Text form: exactly 8 lowercase hexadecimal digits, leading zeros kept
// ("cbf43926", "0000abcd"). fromString also reads uppercase digits, 1 to 8
// digits and surrounding blanks; nothing else.
class VORNIK_EXPORT HashCrc32
{
public:
    HashCrc32() = default;

    void reset() { m_crc = 0; }
    void update(const char* data, qint64 size);
    void update(const QByteArray& data) { update(data.constData(), data.size()); }

    // The CRC of everything given since construction or reset().
    quint32 crc() const { return m_crc; }
    QString toHexaString() const { return toHexaString(m_crc); }

    static quint32 crc(const char* data, qint64 size);
    static quint32 crc(const QByteArray& data) { return crc(data.constData(), data.size()); }

    static QString toHexaString(quint32 crc);
    // 0 with *ok false when text is not the text form.
    static quint32 fromString(const QString& text, bool* ok = nullptr);

private:
    quint32 m_crc = 0;
};

} // namespace bvo
