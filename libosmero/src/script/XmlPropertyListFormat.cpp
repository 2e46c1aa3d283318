#include "script/XmlPropertyListFormat.h"

#include <QDateTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace bvo {
namespace osmero {

namespace {

bool readValue(QXmlStreamReader& xml, QVariant& value);

// Reads the content of a <dict> whose start element was just read.
bool readDict(QXmlStreamReader& xml, QVariantMap& dict)
{
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return false;
        const QString key = xml.readElementText();
        if (xml.hasError() || !xml.readNextStartElement())
            return false;
        QVariant value;
        if (!readValue(xml, value))
            return false;
        dict.insert(key, value);
    }
    return !xml.hasError() && xml.name() == QLatin1String("dict");
}

// Reads one value element whose start element was just read, up to its end.
bool readValue(QXmlStreamReader& xml, QVariant& value)
{
    const QStringRef name = xml.name();
    if (name == QLatin1String("dict")) {
        QVariantMap dict;
        if (!readDict(xml, dict))
            return false;
        value = dict;
    } else if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            QVariant item;
            if (!readValue(xml, item))
                return false;
            list << item;
        }
        value = list;
    } else if (name == QLatin1String("true") || name == QLatin1String("false")) {
        value = name == QLatin1String("true");
        xml.skipCurrentElement();
    } else {
        const QString kind = name.toString();
        const QString text = xml.readElementText();
        bool ok = true;
        if (kind == QLatin1String("string"))
            value = text;
        else if (kind == QLatin1String("integer"))
            value = text.trimmed().toLongLong(&ok);
        else if (kind == QLatin1String("real"))
            value = text.trimmed().toDouble(&ok);
        else if (kind == QLatin1String("date")) {
            const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            ok = date.isValid();
            value = date;
        } else if (kind == QLatin1String("data"))
            value = QByteArray::fromBase64(text.simplified().remove(QLatin1Char(' ')).toLatin1());
        else
            ok = false;
        if (!ok)
            return false;
    }
    return !xml.hasError();
}

// Nested dictionaries become groups of the settings map.
void flatten(const QVariantMap& dict, const QString& prefix, QSettings::SettingsMap& map)
{
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        const QString key = prefix + it.key();
        if (it.value().type() == QVariant::Map)
            flatten(it.value().toMap(), key + QLatin1Char('/'), map);
        else
            map.insert(key, it.value());
    }
}

void writeValue(QXmlStreamWriter& xml, const QVariant& value);

void writeDict(QXmlStreamWriter& xml, const QVariantMap& dict)
{
    xml.writeStartElement(QStringLiteral("dict"));
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        xml.writeTextElement(QStringLiteral("key"), it.key());
        writeValue(xml, it.value());
    }
    xml.writeEndElement();
}

void writeValue(QXmlStreamWriter& xml, const QVariant& value)
{
    switch (static_cast<int>(value.type())) {
    case QVariant::Map:
        writeDict(xml, value.toMap());
        break;
    case QVariant::List:
    case QVariant::StringList:
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : value.toList())
            writeValue(xml, item);
        xml.writeEndElement();
        break;
    case QVariant::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
        xml.writeTextElement(QStringLiteral("integer"), value.toString());
        break;
    case QVariant::Double:
    case QMetaType::Float:
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        break;
    case QVariant::DateTime:
        xml.writeTextElement(QStringLiteral("date"), value.toDateTime().toUTC().toString(Qt::ISODate));
        break;
    case QVariant::ByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    default:
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        break;
    }
}

} // namespace

QSettings::Format XmlPropertyListFormat::format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("plist"), &XmlPropertyListFormat::read, &XmlPropertyListFormat::write);
    return registered;
}

bool XmlPropertyListFormat::read(QIODevice& device, QSettings::SettingsMap& map)
{
    QXmlStreamReader xml(&device);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return false;
    QVariantMap root;
    if (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("dict") || !readDict(xml, root))
            return false;
        if (xml.readNextStartElement())
            return false; // one top-level value only
    }
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return false;
    flatten(root, QString(), map);
    return true;
}

bool XmlPropertyListFormat::write(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Keys "a/b" go back into nested dictionaries.
    QVariantMap root;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        QList<QVariantMap> chain{root};
        for (int i = 0; i < parts.size() - 1; ++i)
            chain << chain.last().value(parts[i]).toMap();
        chain.last().insert(parts.last(), it.value());
        for (int i = parts.size() - 2; i >= 0; --i)
            chain[i].insert(parts[i], chain[i + 1]);
        root = chain.first();
    }

    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeDict(xml, root);
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError();
}

} // namespace osmero
} // namespace bvo
