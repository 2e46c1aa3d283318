#include "IniParser.h"

#include "StreamedVariantCheck.h"

#include <vornik/InMemorySettings.h>
#include <vornik/Logger.h>

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>

namespace bvo {

namespace {

const QByteArray kByteOrderMark("\xef\xbb\xbf");

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(char c)
{
    return isBlank(c) || c == '\n' || c == '\r';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// One logical line: from its first character, `length` bytes, with the
// position of its first unquoted '=' (-1 for none).
struct Line
{
    int start = 0;
    int length = 0;
    int equals = -1;
};

// The next line from `pos` on, leaving `pos` where it ended; false at the
// end. Blank lines and ';' comments that begin a line are passed over; a
// quote or a backslash carries a line over its end; an unquoted ';' ends it.
bool nextLine(const QByteArray& data, int& pos, Line& line)
{
    const int size = data.size();
    int start = pos;
    while (start < size && isSpace(data.at(start)))
        ++start;
    int equals = -1;
    bool quoted = false;
    bool ended = false;
    int i = start;
    while (i < size && !ended) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!quoted && equals < 0)
                equals = i - 1;
        } else if (isLineEnd(c)) {
            if (i == start + 1)
                ++start;
            else if (!quoted)
                ended = true;
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data.at(i++);
                // \r\n and \n\r end a line as one.
                if (i < size && isLineEnd(escaped) && isLineEnd(data.at(i)) && data.at(i) != escaped)
                    ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && !isLineEnd(data.at(i)))
                    ++i;
                while (i < size && isSpace(data.at(i)))
                    ++i;
                start = i;
            } else if (!quoted) {
                ended = true;
            }
        }
    }
    if (ended)
        --i;
    pos = i;
    line = Line{start, i - start, equals};
    return line.length > 0;
}

// Appends the key `data[from, to)` without its escapes to `result`.
void unescapeKey(const QByteArray& data, int from, int to, QString& result)
{
    int i = from;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == to - 1) {
            result += QLatin1Char(c);
            ++i;
            continue;
        }
        int digitsAt = i + 1;
        int digits = 2;
        if (data.at(i + 1) == 'U') {
            ++digitsAt;
            digits = 4;
        }
        bool ok = false;
        const int code = digitsAt + digits > to ? 0 : data.mid(digitsAt, digits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = digitsAt + digits;
    }
}

char simpleEscape(char c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"': return '"';
    case '?': return '?';
    case '\'': return '\'';
    case '\\': return '\\';
    default: return 0;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void chopBlanks(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// The value `data[from, to)` without its escapes and quotes: true, with
// its items in `list`, when an unquoted comma makes it a list; otherwise
// false, with the text in `text`. Blanks around an unquoted item go. Each
// item takes one of `itemsLeft`: a list that would take more keeps none,
// and `itemsLeft` becomes -1.
bool unescapeValue(const QByteArray& data, int from, int to, QTextCodec* codec, QString& text, QStringList& list,
                   int& itemsLeft)
{
    bool isList = false;
    bool inQuotes = false;
    bool quotedItem = false;
    // Blanks up to here were escaped or quoted: they stay.
    int keep = 0;
    bool chopAtEnd = true;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && isBlank(data.at(i)))
            ++i;
        keep = text.size();
    };
    // An item costs some fifty times its two bytes ("a,"): past the
    // file's share the items go as they come.
    auto take = [&](const QString& item) {
        if (itemsLeft > 0) {
            --itemsLeft;
            list.append(item);
        } else {
            itemsLeft = -1;
            list.clear();
        }
    };
    skipBlanks();
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            if (++i >= to) {
                chopAtEnd = false;
                break;
            }
            const char escaped = data.at(i++);
            if (const char replaced = simpleEscape(escaped)) {
                text += QLatin1Char(replaced);
            } else if ((escaped == 'x' && i < to && hexDigit(data.at(i)) >= 0) || (escaped >= '0' && escaped <= '7')) {
                // As many digits as follow, the code kept to 16 bits.
                const bool hex = escaped == 'x';
                quint32 code = hex ? 0 : quint32(escaped - '0');
                while (i < to && (hex ? hexDigit(data.at(i)) >= 0 : data.at(i) >= '0' && data.at(i) <= '7')) {
                    code = hex ? (code << 4) + quint32(hexDigit(data.at(i))) : (code << 3) + quint32(data.at(i) - '0');
                    ++i;
                }
                text += QChar(ushort(code & 0xffff));
                if (i >= to) {
                    chopAtEnd = false;
                    break;
                }
            } else if (escaped == 'x') {
                if (i >= to) {
                    chopAtEnd = false;
                    break;
                }
            } else if (isLineEnd(escaped)) {
                if (i < to && isLineEnd(data.at(i)) && data.at(i) != escaped)
                    ++i;
            }
            // Any other escaped character is dropped.
            keep = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quotedItem = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quotedItem)
                chopBlanks(text, keep);
            if (!isList) {
                isList = true;
                list.clear();
            }
            take(text);
            text.clear();
            quotedItem = false;
            ++i;
            skipBlanks();
            continue;
        }
        int j = i + 1;
        while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
            ++j;
        const char* chunk = data.constData() + i;
        text += codec ? codec->toUnicode(chunk, j - i) : QString::fromLatin1(chunk, j - i);
        i = j;
    }
    if (chopAtEnd && !quotedItem)
        chopBlanks(text, keep);
    if (isList)
        take(text);
    return isList;
}

// The items of "@Rect(1 2 3 4)" from the '(' at `open` on.
QStringList arguments(const QString& text, int open)
{
    QStringList result;
    QString item;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

// The variant streamed in `text` from `offset` on (with the ')' that ends
// it, as Qt reads it); no value, with `failure` saying why, when the bytes
// are no variant a setting holds.
QVariant streamed(const QString& text, int offset, QDataStream::Version version, QString& failure)
{
    QByteArray bytes = text.midRef(offset).toLatin1();
    const StreamedVariantCheck check(bytes, version);
    if (!check.passed()) {
        failure = check.failure();
        return QVariant();
    }
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    stream.setVersion(version);
    QVariant result;
    stream >> result;
    if (stream.status() != QDataStream::Ok) {
        failure = QStringLiteral("Qt could not read it");
        return QVariant();
    }
    return result;
}

// A value's text as a variant: "@Type(...)" forms to their type, "@@" to
// a text beginning with "@". A typed value that is damaged is no value,
// with `failure` saying why.
QVariant typedValue(const QString& text, QString& failure)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.midRef(11, text.size() - 12).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        if (text.startsWith(QLatin1String("@Variant(")))
            return streamed(text, 9, QDataStream::Qt_4_0, failure);
        if (text.startsWith(QLatin1String("@DateTime(")))
            return streamed(text, 10, QDataStream::Qt_5_6, failure);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = arguments(text, 5);
            if (a.size() == 4)
                return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = arguments(text, 5);
            if (a.size() == 2)
                return QSize(a.at(0).toInt(), a.at(1).toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = arguments(text, 6);
            if (a.size() == 2)
                return QPoint(a.at(0).toInt(), a.at(1).toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// A list stays texts ("@@" unescaped) unless an item holds a typed value:
// then every item is read as a value.
QVariant typedList(const QStringList& items, QString& failure)
{
    QStringList texts = items;
    for (QString& text : texts) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.size() < 2 || text.at(1) != QLatin1Char('@')) {
            QVariantList values;
            for (const QString& item : items) {
                values.append(typedValue(item, failure));
                // One damaged item makes the whole list no value, as the
                // value QSettings is given in its place reads.
                if (!failure.isEmpty()) {
                    failure = QStringLiteral("item %1: %2").arg(values.size()).arg(failure);
                    return QVariant();
                }
            }
            return values;
        }
        text.remove(0, 1);
    }
    return texts;
}

} // namespace

IniParser::IniParser(const QByteArray& data) : m_listItemsLeft(InMemorySettings::MaxListItems)
{
    int pos = 0;
    if (data.startsWith(kByteOrderMark)) {
        m_codec = QTextCodec::codecForName("UTF-8");
        pos = kByteOrderMark.size();
    }
    // A section may come back later in the file: its parts are read as one.
    QMap<QString, Body> bodies;
    QString section;
    int sectionStart = 0;
    auto endSection = [&](int end) {
        Body& body = bodies[section];
        if (!body.bytes.isEmpty())
            body.bytes.append('\n');
        body.parts.append(Part{body.bytes.size(), sectionStart});
        body.bytes += data.mid(sectionStart, end - sectionStart);
    };
    Line line;
    while (nextLine(data, pos, line)) {
        if (data.at(line.start) != '[')
            continue;
        endSection(line.start);
        const int close = data.indexOf(']', line.start);
        const bool closed = close >= 0 && close < line.start + line.length;
        m_tookEveryLine = m_tookEveryLine && closed;
        const QByteArray name =
            data.mid(line.start + 1, closed ? close - line.start - 1 : line.length - 1).trimmed();
        section.clear();
        if (name.compare("general", Qt::CaseInsensitive) != 0) {
            // "[%General]" is the group named so.
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1));
            else
                unescapeKey(name, 0, name.size(), section);
            section += QLatin1Char('/');
        }
        sectionStart = pos;
    }
    endSection(data.size());
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it)
        readSection(it.key(), it.value());
    std::sort(m_damagedValues.begin(), m_damagedValues.end(),
              [](const Span& a, const Span& b) { return a.from < b.from; });
}

void IniParser::readSection(const QString& prefix, const Body& body)
{
    // The top level's body starts with the byte-order mark, which then
    // begins its first line.
    const QByteArray& bytes = body.bytes;
    int pos = 0;
    Line line;
    while (nextLine(bytes, pos, line)) {
        if (line.equals < 0) {
            m_tookEveryLine = m_tookEveryLine && bytes.at(line.start) == ';';
            continue;
        }
        int keyEnd = line.equals;
        while (keyEnd > line.start && isBlank(bytes.at(keyEnd - 1)))
            --keyEnd;
        QString key = prefix;
        unescapeKey(bytes, line.start, keyEnd, key);
        // Never null: a key without a value holds an empty text.
        QString text(QLatin1String(""));
        QStringList list;
        const int valueEnd = line.start + line.length;
        const bool isList = unescapeValue(bytes, line.equals + 1, valueEnd, m_codec, text, list, m_listItemsLeft);
        QString failure;
        QVariant value;
        if (isList && m_listItemsLeft < 0)
            failure = QStringLiteral("the lists hold more than %1 items in all").arg(InMemorySettings::MaxListItems);
        else
            value = isList ? typedList(list, failure) : typedValue(text, failure);
        m_values.insert(key, value);
        if (failure.isEmpty())
            continue;
        BV_LOG(4, QStringLiteral("Setting %1 is damaged, read as no value: %2").arg(key, failure));
        // A line lies in one part: a part ends where a section's line begins.
        auto part = std::upper_bound(body.parts.cbegin(), body.parts.cend(), line.start,
                                     [](int at, const Part& p) { return at < p.bodyStart; });
        --part;
        const int shift = part->dataStart - part->bodyStart;
        m_damagedValues.append(Span{line.equals + 1 + shift, valueEnd + shift});
    }
}

} // namespace bvo
