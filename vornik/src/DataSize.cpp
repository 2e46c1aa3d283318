/*
 * Holds a byte count and renders it with the largest fitting unit, in steps of 1024 and no further
 * than TB.
 */
#include <vornik/DataSize.h>

namespace bvo {

DataSize DataSize::fromBytes(quint64 bytes)
{
    DataSize size;
    size.m_bytes = bytes;
    return size;
}

// A negative precision means up to two decimals without trailing zeros: 1536 gives "1.50", then
// "1.5 KB"; 1048576 gives "1.00", then "1 MB". Plain bytes ignore the precision.
QString DataSize::toUserFriendlyString(int precision) const
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    constexpr int lastUnit = int(sizeof(units) / sizeof(units[0])) - 1;
    int unit = 0;
    double value = double(m_bytes);
    while (value >= 1024.0 && unit < lastUnit) {
        value /= 1024.0;
        ++unit;
    }
    QString number;
    if (unit == 0) {
        number = QString::number(m_bytes);
    } else if (precision >= 0) {
        number = QString::number(value, 'f', precision);
    } else {
        number = QString::number(value, 'f', 2);
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace bvo
