#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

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
// names.
class IniParser
{
public:
    explicit IniParser(const QByteArray& data);

    const QMap<QString, QVariant>& values() const { return m_values; }
    // False when a line was not taken: neither a section, a comment nor a
    // key with "=" (a "# note" or a lone word), or a section without ']'.
    bool tookEveryLine() const { return m_tookEveryLine; }

private:
    void readSection(const QString& prefix, const QByteArray& body);

    QTextCodec* m_codec = nullptr; // none: Latin-1
    QMap<QString, QVariant> m_values;
    bool m_tookEveryLine = true;
};

} // namespace bvo
