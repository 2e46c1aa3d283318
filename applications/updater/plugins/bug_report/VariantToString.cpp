/*
 * Turns a setting's value into text by trying conversions in a fixed order, with lists handled by
 * recursion: the list [[1],2] becomes "[[1,],2,]".
 */
#include "VariantToString.h"

#include <vornik/VersionNumber.h>

namespace bvo {
namespace updater {

QString variant_toString(const QVariant& value)
{
    if (value.canConvert<QVariantList>()) {
        QString text = QStringLiteral("[");
        for (const QVariant& element : value.toList())
            text += variant_toString(element) + QLatin1Char(',');
        return text + QLatin1Char(']');
    }
    if (value.canConvert<bvo::VersionNumber>())
        return value.value<bvo::VersionNumber>().toString();
    // Tried before int, because a string type also counts as convertible to int and "abc" would
    // come out as 0.
    if (value.canConvert<QString>())
        return value.toString();
    if (value.canConvert<int>())
        return QString::number(value.toInt());
    if (value.canConvert<bool>())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

} // namespace updater
} // namespace bvo
