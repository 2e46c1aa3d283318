/*
 * Converts between JSON text and QVariant through QJsonDocument, and reports success through an
 * optional flag.
 */
#include <vornik/Json.h>

#include <QJsonDocument>
#include <QJsonParseError>

namespace bvo {

QVariant bv_json_to_variant(const QByteArray& json, bool* ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const bool parsed = error.error == QJsonParseError::NoError && !document.isNull();
    if (ok)
        *ok = parsed;
    return parsed ? document.toVariant() : QVariant();
}

QByteArray bv_variant_to_json(const QVariant& value, bool* ok)
{
    // Only a map, a hash or a list makes a document: a bare value such as 5 leaves it null, so ok
    // is false and the result empty.
    const QJsonDocument document = QJsonDocument::fromVariant(value);
    if (ok)
        *ok = !document.isNull();
    return document.isNull() ? QByteArray() : document.toJson(QJsonDocument::Compact);
}

} // namespace bvo
