/*
 * Turns XML property lists into flat settings maps and back. Reading runs a pull parser that
 * builds nested QVariantMaps, which are then flattened into keys joined by slashes; writing
 * rebuilds the nesting from such keys before it emits any XML. The first failure stops the work
 * and travels up as false with a text, which only the two callbacks given to QSettings put into
 * the log. Both directions pass through sorted maps, so the output follows the order of the keys,
 * not that of an earlier document.
 */
#include "script/XmlPropertyListFormat.h"

#include <vornik/Logger.h>

#include <QDateTime>
#include <QFileDevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace bvo {
namespace osmero {

namespace {

// Reads one document into its top-level dictionary. Nesting is bounded, so
// hostile input cannot exhaust the stack.
class PropertyListReader
{
public:
    explicit PropertyListReader(QIODevice& device) : m_xml(&device) {}

    bool readDocument(QVariantMap& root);
    QString error() const { return m_error; }

private:
    // The content of a <dict> whose start element was just read, `depth`
    // dictionaries and arrays below the top level.
    bool readDict(QVariantMap& dict, int depth);
    // One value whose start element was just read, up to its end.
    bool readValue(QVariant& value, int depth);
    bool readScalar(QVariant& value);
    // The XML reader's own error, when it has one, is the cause.
    bool fail(const QString& reason);

    QXmlStreamReader m_xml;
    QString m_error;
};

bool PropertyListReader::readDocument(QVariantMap& root)
{
    // Empty input ends here too, but with the XML reader's own error as the reason, because fail()
    // prefers it to this text.
    if (!m_xml.readNextStartElement() || m_xml.name() != QLatin1String("plist"))
        return fail(QStringLiteral("not a property list"));
    // A plist element with nothing in it counts as read and leaves root empty. A parse error skips
    // this block as well and is caught by the check at the end.
    if (m_xml.readNextStartElement()) {
        if (m_xml.name() != QLatin1String("dict"))
            return fail(QStringLiteral("the top-level value is not a dictionary"));
        if (!readDict(root, 0))
            return false;
        // readDict() stopped at the end of its own element, so a start element found now can only
        // be a second value inside plist.
        if (m_xml.readNextStartElement())
            return fail(QStringLiteral("more than one top-level value"));
    }
    // Reading on to the end finds damage that follows the top-level value; without this loop, junk
    // after the plist element would be accepted.
    while (!m_xml.atEnd())
        m_xml.readNext();
    return m_xml.hasError() ? fail(QString()) : true;
}

// Alternates between a key element and the value after it. Each step consumes its element up to
// the end tag, so the loop ends either at this dictionary's own end or at an error, and the check
// after the loop tells the two apart.
bool PropertyListReader::readDict(QVariantMap& dict, int depth)
{
    while (m_xml.readNextStartElement()) {
        if (m_xml.name() != QLatin1String("key"))
            return fail(QStringLiteral("<key> expected, found <%1>").arg(m_xml.name()));
        // Only text is allowed in a key: readElementText() raises an error by default when it
        // meets a child element.
        const QString key = m_xml.readElementText();
        if (m_xml.hasError())
            return fail(QString());
        // This is also false at the end of the dictionary, when the last key has nothing after it.
        if (!m_xml.readNextStartElement())
            return fail(QStringLiteral("key '%1' has no value").arg(key));
        QVariant value;
        if (!readValue(value, depth))
            return false;
        // When a key is repeated, its last value wins.
        dict.insert(key, value);
    }
    return m_xml.hasError() ? fail(QString()) : true;
}

bool PropertyListReader::readValue(QVariant& value, int depth)
{
    // The name refers to the reader's own storage, so it is compared before the reader moves on,
    // and isDict keeps the answer.
    const QStringRef name = m_xml.name();
    const bool isDict = name == QLatin1String("dict");
    if (!isDict && name != QLatin1String("array"))
        return readScalar(value);
    // Values directly in the top-level dictionary have depth 0. Containers are thus accepted at
    // depths 0 to 63, which makes 64 levels, and refused at depth 64 before the recursion goes
    // further.
    if (depth >= XmlPropertyListFormat::MaxDepth)
        return fail(QStringLiteral("nesting deeper than %1").arg(XmlPropertyListFormat::MaxDepth));
    if (isDict) {
        QVariantMap dict;
        if (!readDict(dict, depth + 1))
            return false;
        value = dict;
        return true;
    }
    QVariantList list;
    while (m_xml.readNextStartElement()) {
        QVariant item;
        if (!readValue(item, depth + 1))
            return false;
        list << item;
    }
    if (m_xml.hasError())
        return fail(QString());
    value = list;
    return true;
}

bool PropertyListReader::readScalar(QVariant& value)
{
    // A copy, because the reader's reference should not be relied on once the text has been read.
    const QString kind = m_xml.name().toString();
    if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
        value = kind == QLatin1String("true");
        // Moves past the end tag, as callers expect of every value; content inside the element is
        // ignored, not refused.
        m_xml.skipCurrentElement();
        return m_xml.hasError() ? fail(QString()) : true;
    }
    const QString text = m_xml.readElementText();
    if (m_xml.hasError())
        return fail(QString());
    // Strings and data leave this true. An integer that is empty or outside the signed 64-bit
    // range, a malformed real and an unreadable date turn it false.
    bool ok = true;
    if (kind == QLatin1String("string"))
        value = text;
    else if (kind == QLatin1String("integer"))
        value = text.trimmed().toLongLong(&ok);
    else if (kind == QLatin1String("real"))
        value = text.trimmed().toDouble(&ok);
    else if (kind == QLatin1String("date")) {
        // A trailing Z, which writeValue() emits, makes the result a UTC time.
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        ok = date.isValid();
        value = date;
    } else if (kind == QLatin1String("data"))
        value = QByteArray::fromBase64(text.simplified().remove(QLatin1Char(' ')).toLatin1());
    else
        return fail(QStringLiteral("unknown value <%1>").arg(kind));
    return ok ? true : fail(QStringLiteral("bad <%1> '%2'").arg(kind, text));
}

// Returns false so that callers can return its result directly. The position is where the reader
// stands at the time of the call, and an empty reason is passed where the reader has an error to
// report itself.
bool PropertyListReader::fail(const QString& reason)
{
    m_error = QStringLiteral("line %1, column %2: %3")
                  .arg(m_xml.lineNumber())
                  .arg(m_xml.columnNumber())
                  .arg(m_xml.hasError() ? m_xml.errorString() : reason);
    return false;
}

// Nested dictionaries become groups of the settings map.
void flatten(const QVariantMap& dict, const QString& prefix, QSettings::SettingsMap& map)
{
    // A dictionary a holding b = 1 and a dictionary c with d = 2 gives a/b = 1 and a/c/d = 2. An
    // empty dictionary leaves no key, and an array stays one value even with dictionaries inside.
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        const QString key = prefix + it.key();
        if (it.value().type() == QVariant::Map)
            flatten(it.value().toMap(), key + QLatin1Char('/'), map);
        else
            map.insert(key, it.value());
    }
}

// Puts `value` under the path parts[index..], making the dictionaries on
// the way (one in place of a value that is no dictionary). Each dictionary
// is taken out of its slot while it changes, so that it is the only copy and
// changes in place: writing n keys costs n insertions, not n copies of the
// document.
void insertAt(QVariantMap& dict, const QStringList& parts, int index, const QVariant& value)
{
    // For a/b/c the calls run with index 0, 1 and 2; the last one stores the value, and on the way
    // back each changed child returns to its slot.
    if (index == parts.size() - 1) {
        dict.insert(parts.at(index), value);
        return;
    }
    // A missing slot is created as an invalid QVariant, and toMap() turns that, or a plain value,
    // into an empty dictionary.
    QVariant& slot = dict[parts.at(index)];
    QVariantMap child = slot.toMap();
    slot = QVariant();
    insertAt(child, parts, index + 1, value);
    slot = child;
}

// Declared ahead because writeDict() and writeValue() call each other.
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
    // The switch is on int because QMetaType::Float is no enumerator of QVariant::Type.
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
        // Seventeen significant digits bring back the same double: 0.1 is written as
        // 0.10000000000000001.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        break;
    case QVariant::DateTime:
        // Converted first, so that the text ends in Z whatever zone the value was in. Qt::ISODate
        // has whole seconds only, so milliseconds are dropped.
        xml.writeTextElement(QStringLiteral("date"), value.toDateTime().toUTC().toString(Qt::ISODate));
        break;
    case QVariant::ByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    // Types without an element of their own become their string form; an invalid value becomes an
    // empty string.
    default:
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        break;
    }
}

QString fileName(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

} // namespace

QSettings::Format XmlPropertyListFormat::format()
{
    // QSettings has few slots for custom formats, so registration must happen once. The static
    // local sees to that, between threads too.
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("plist"), &XmlPropertyListFormat::readSettings,
                                  &XmlPropertyListFormat::writeSettings);
    return registered;
}

bool XmlPropertyListFormat::read(QIODevice& device, QSettings::SettingsMap& map, QString& error)
{
    PropertyListReader reader(device);
    // Parsed into a separate map first, so a refused document leaves the caller's map untouched.
    QVariantMap root;
    if (!reader.readDocument(root)) {
        error = reader.error();
        return false;
    }
    flatten(root, QString(), map);
    return true;
}

bool XmlPropertyListFormat::write(QIODevice& device, const QSettings::SettingsMap& map, QString& error)
{
    // Keys "a/b" go back into nested dictionaries.
    QVariantMap root;
    // Keys arrive sorted, so if both a and a/b are present, a comes first and the dictionary
    // holding b takes its place.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Empty parts are dropped: /a//b is stored like a/b, and a key made of slashes alone is
        // skipped.
        const QStringList parts = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        // The last part names the value, the others dictionaries: 65 parts need 64 levels and
        // pass, 66 are refused, before anything reaches the device.
        if (parts.size() - 1 > MaxDepth) {
            // It could not be read back.
            error = QStringLiteral("key '%1' nests deeper than %2").arg(it.key()).arg(MaxDepth);
            return false;
        }
        insertAt(root, parts, 0, it.value());
    }

    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeDict(xml, root);
    xml.writeEndElement();
    xml.writeEndDocument();
    // The writer never resets its error state, so one check at the end covers every write before
    // it.
    if (xml.hasError()) {
        error = QStringLiteral("cannot write: %1").arg(device.errorString());
        return false;
    }
    return true;
}

// Adapts read() to the signature QSettings calls, which has no place for a reason; the text
// therefore goes to the log.
bool XmlPropertyListFormat::readSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    QString error;
    if (read(device, map, error))
        return true;
    BV_LOG(4, QStringLiteral("Property list %1 refused: %2").arg(fileName(device), error));
    return false;
}

bool XmlPropertyListFormat::writeSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    QString error;
    if (write(device, map, error))
        return true;
    BV_LOG(4, QStringLiteral("Property list %1 not written: %2").arg(fileName(device), error));
    return false;
}

} // namespace osmero
} // namespace bvo
