#pragma once

#include <vornik/VornikExport.h>

#include <QString>

namespace bvo {

// A byte count with a short text for people: the largest binary unit
// (1024-based) that keeps the number at 1 or above, among B, KB, MB, GB and
// TB, with a dot as decimal separator.
class VORNIK_EXPORT DataSize
{
public:
    DataSize() = default;
    static DataSize fromBytes(quint64 bytes);

    quint64 bytes() const { return m_bytes; }

    // precision >= 0: exactly that many decimals; negative: up to two
    // decimals, trailing zeros dropped. Byte counts below 1 KB are always
    // whole. 1536 gives "1.5 KB" (-1), "2 KB" (0), "1.500 KB" (3);
    // 512 gives "512 B".
    QString toUserFriendlyString(int precision = -1) const;

private:
    quint64 m_bytes = 0;
};

} // namespace bvo
