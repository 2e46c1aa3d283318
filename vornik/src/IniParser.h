#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector>

class QTextCodec;

namespace bvo {

// Reads INI bytes into values as Qt's INI settings reader reads a file:
// "[section]" headers ("General" the top level), keys with their "%XX",
// "%UXXXX" and "\" (a "/") escapes, values with C escapes, quotes and
// unquoted commas (a list), the "@" forms of typed values, ';' comments,
// lines continued after a backslash, and a UTF-8 byte-order mark (values
// then UTF-8, otherwise Latin-1; keys always Latin-1). A key comes out
// whole: its section, "/" and its name, as the file spells them; where one
// is given twice, the last wins, sections taken in the order of their
// names. Unlike Qt, a "@Variant" or "@DateTime" whose bytes are damaged,
// or hold a type a setting does not (StreamedVariantCheck), is no value,
// with a warning that names its key, and so is every list once the
// file's lists passed InMemorySettings::MaxListItems items.
class IniParser
{
public:
    explicit IniParser(const QByteArray& data);

    const QMap<QString, QVariant>& values() const { return m_values; }
    // False when a line was not taken: neither a section, a comment nor a
    // key with "=" (a "# note" or a lone word), or a section without ']'.
    bool tookEveryLine() const { return m_tookEveryLine; }

    // Bytes [from, to) of the data.
    struct Span
    {
        int from;
        int to;
    };
    // Where each value read as no value for its damage lies in the data:
    // from the byte after its '=' to its line's end, in the file's order.
    const QVector<Span>& damagedValues() const { return m_damagedValues; }

private:
    // A section's parts, each from where it starts in the data, read as one
    // body.
    struct Part
    {
        int bodyStart;
        int dataStart;
    };
    struct Body
    {
        QByteArray bytes;
        QVector<Part> parts;
    };

    void readSection(const QString& prefix, const Body& body);

    QTextCodec* m_codec = nullptr; // none: Latin-1
    int m_listItemsLeft; // InMemorySettings::MaxListItems to begin with, -1 once passed
    QMap<QString, QVariant> m_values;
    QVector<Span> m_damagedValues;
    bool m_tookEveryLine = true;
};

} // namespace bvo
