#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QVariant>

namespace bvo {

// JSON text (UTF-8) to a Qt variant: an object gives a QVariantMap, an array
// a QVariantList, numbers a double or, when whole, a qlonglong. The document
// must be one object or array. On a syntax error (or any other top-level
// value) the result is invalid and *ok false.
VORNIK_EXPORT QVariant bv_json_to_variant(const QByteArray& json, bool* ok = nullptr);

// A map or list (QStringList and QVariantHash too) to compact JSON text on
// one line (no line feed inside, so it can be framed by line ends). Byte
// arrays are written as strings. Any other top-level value gives an empty
// result and *ok false.
VORNIK_EXPORT QByteArray bv_variant_to_json(const QVariant& value, bool* ok = nullptr);

} // namespace bvo
