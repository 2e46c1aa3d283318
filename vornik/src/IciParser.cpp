/*
 * Reads a settings text into nested maps, lists and plain values in one pass, by recursive
 * descent. The parse methods share the position m_pos: each starts at the first character of what
 * it reads and leaves m_pos just after it. A false result goes straight up through the callers to
 * parse(), with the message and place recorded by fail(). Variables are put in as they are met,
 * and m_resolving turns that off in the branch of a conditional that is not taken. The depth
 * handed down bounds the recursion.
 */
#include "IciParser.h"

namespace bvo {

namespace {

// Bounds the call stack as well as the result: lists, maps, dots in a key and conditionals each
// count as one level.
constexpr int MaxDepth = 64;

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c, bool allowDash)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || (allowDash && c == QLatin1Char('-'));
}

QString tooDeep()
{
    return QStringLiteral("nesting deeper than %1").arg(MaxDepth);
}

QString describe(QChar c)
{
    return QStringLiteral("unexpected character '%1'").arg(c);
}

} // namespace

IciParser::IciParser(const QString& text, const QVariantMap& variables) : m_text(text), m_variables(variables)
{
    // A byte order mark is neither a space nor the start of a name, so the first key would fail on
    // it.
    if (m_text.startsWith(QChar(0xFEFF)))
        m_pos = 1;
}

bool IciParser::parse(QVariantMap& result)
{
    result.clear();
    skipSpace();
    // The outer braces are optional: "{ a = 1 }" and "a = 1" give the same map. With braces, only
    // spaces and comments may follow the closing one; without them, the end of the text closes the
    // map.
    if (peek() == QLatin1Char('{')) {
        ++m_pos;
        if (!parseMembers(result, QLatin1Char('}'), 1))
            return false;
        skipSpace();
        if (!atEnd())
            return fail(describe(peek()));
        return true;
    }
    return parseMembers(result, QChar(), 0);
}

// Past the end this gives a null character, which is no digit, name part or delimiter, so callers
// may look ahead without checking the size.
QChar IciParser::peek(int ahead) const
{
    const int at = m_pos + ahead;
    return at < m_text.size() ? m_text.at(at) : QChar();
}

void IciParser::skipSpace()
{
    while (!atEnd()) {
        const QChar c = peek();
        if (c.isSpace()) {
            ++m_pos;
        } else if (c == QLatin1Char('#') || (c == QLatin1Char('/') && peek(1) == QLatin1Char('/'))) {
            // Stops at the line end, which the outer loop then passes over as a space.
            while (!atEnd() && peek() != QLatin1Char('\n'))
                ++m_pos;
        } else {
            return;
        }
    }
}

bool IciParser::fail(const QString& message)
{
    // The first error is the one kept: it was recorded where the reading broke off.
    if (!m_error.isEmpty())
        return false;
    int line = 1;
    int column = 1;
    for (int i = 0; i < m_pos && i < m_text.size(); ++i) {
        if (m_text.at(i) == QLatin1Char('\n')) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    m_error = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
    return false;
}

// Reads members up to `closing`, which it takes too, or up to the end of the text where `closing`
// is null.
bool IciParser::parseMembers(QVariantMap& map, QChar closing, int depth)
{
    for (;;) {
        skipSpace();
        if (atEnd())
            return closing.isNull() ? true : fail(QStringLiteral("missing '%1'").arg(closing));
        if (!closing.isNull() && peek() == closing) {
            ++m_pos;
            return true;
        }
        if (!parseMember(map, depth))
            return false;
        skipSpace();
        // One separator is taken where there is one, but none is needed: "a = 1 b = 2" reads as
        // two members. A second comma in a row fails as the start of the next key.
        if (peek() == QLatin1Char(',') || peek() == QLatin1Char(';'))
            ++m_pos;
    }
}

bool IciParser::parseMember(QVariantMap& map, int depth)
{
    QStringList path;
    if (!parseKey(path, depth))
        return false;
    skipSpace();
    if (peek() != QLatin1Char('=') && peek() != QLatin1Char(':'))
        return fail(QStringLiteral("'=' expected after the key '%1'").arg(path.join(QLatin1Char('.'))));
    ++m_pos;
    // Each dot of the key opens one more map around the value.
    QVariant value;
    // For "a.b.c = [1]" at depth 0 the value is read at depth 2, and its list counts as level 3.
    if (!parseValue(value, depth + path.size() - 1))
        return false;
    return insert(map, path, 0, value);
}

bool IciParser::parseKey(QStringList& path, int depth)
{
    // A quoted key is one name, dots included, and a "${" in it stays plain text.
    if (peek() == QLatin1Char('"')) {
        QString key;
        if (!parseString(key, false))
            return false;
        path.append(key);
        return true;
    }
    for (;;) {
        QString name;
        if (!parseName(name, true))
            return false;
        path.append(name);
        if (peek() != QLatin1Char('.'))
            return true;
        // Checked at each dot, before the next name is read, so a long key can not make insert()
        // recurse past the limit.
        if (depth + path.size() > MaxDepth)
            return fail(tooDeep());
        ++m_pos;
    }
}

bool IciParser::parseName(QString& name, bool allowDash)
{
    if (!isNameStart(peek()))
        return fail(atEnd() ? QStringLiteral("name expected") : describe(peek()));
    const int start = m_pos;
    while (!atEnd() && isNamePart(peek(), allowDash))
        ++m_pos;
    name = m_text.mid(start, m_pos - start);
    return true;
}

// Puts the value at the end of `path`, opening the maps missing on the way. "a.b = 1" and then
// "a.c = 2" share one map under "a"; a key given twice keeps the later value.
bool IciParser::insert(QVariantMap& map, const QStringList& path, int index, const QVariant& value)
{
    const QString& key = path.at(index);
    if (index == path.size() - 1) {
        map.insert(key, value);
        return true;
    }
    auto existing = map.find(key);
    if (existing == map.end())
        existing = map.insert(key, QVariantMap());
    else if (existing->userType() != QMetaType::QVariantMap)
        return fail(QStringLiteral("'%1' is not a map").arg(path.mid(0, index + 1).join(QLatin1Char('.'))));
    // Take the inner map out while it changes, so that it is not copied for
    // every member added to it.
    QVariantMap inner = existing->toMap();
    *existing = QVariant();
    // The inner map goes back even when this fails, since its place now holds an empty value.
    const bool inserted = insert(inner, path, index + 1, value);
    *existing = inner;
    return inserted;
}

bool IciParser::parseValue(QVariant& value, int depth)
{
    skipSpace();
    if (atEnd())
        return fail(QStringLiteral("value expected"));
    const QChar c = peek();
    if (c == QLatin1Char('"')) {
        QString text;
        if (!parseString(text, true))
            return false;
        value = text;
        return true;
    }
    if (c == QLatin1Char('['))
        return parseList(value, depth + 1);
    if (c == QLatin1Char('{'))
        return parseMap(value, depth + 1);
    if (c == QLatin1Char('$'))
        return parseVariableReference(value);
    if (c == QLatin1Char('-') || c.isDigit())
        return parseNumber(value);
    if (isNameStart(c)) {
        const int start = m_pos;
        QString word;
        // Can not fail, as the first character was checked above. Without dashes, the word ends
        // before a '-'.
        parseName(word, false);
        if (word == QLatin1String("true"))
            value = true;
        else if (word == QLatin1String("false"))
            value = false;
        else if (word == QLatin1String("null"))
            value = QVariant();
        else if (word == QLatin1String("if"))
            return parseConditional(value, depth);
        else {
            // Back to the start of the word, so that the error points at it and not behind it.
            m_pos = start;
            return fail(QStringLiteral("unknown word '%1' (texts need quotes)").arg(word));
        }
        return true;
    }
    return fail(describe(c));
}

bool IciParser::parseList(QVariant& value, int depth)
{
    if (depth > MaxDepth)
        return fail(tooDeep());
    ++m_pos; // '['
    QVariantList list;
    for (;;) {
        skipSpace();
        // Checked before each item, so "[]" and a comma after the last item, as in "[1, 2,]", are
        // both taken. Between two items the comma is required, unlike between the members of a
        // map.
        if (peek() == QLatin1Char(']')) {
            ++m_pos;
            value = list;
            return true;
        }
        QVariant item;
        if (!parseValue(item, depth))
            return false;
        list.append(item);
        skipSpace();
        if (peek() == QLatin1Char(','))
            ++m_pos;
        else if (peek() != QLatin1Char(']'))
            return fail(atEnd() ? QStringLiteral("missing ']'") : QStringLiteral("',' or ']' expected"));
    }
}

bool IciParser::parseMap(QVariant& value, int depth)
{
    if (depth > MaxDepth)
        return fail(tooDeep());
    ++m_pos; // '{'
    QVariantMap map;
    if (!parseMembers(map, QLatin1Char('}'), depth))
        return false;
    value = map;
    return true;
}

bool IciParser::parseString(QString& text, bool interpolate)
{
    ++m_pos; // opening quote
    text.clear();
    for (;;) {
        // A string ends on its own line; a line break inside it is written as \n.
        if (atEnd() || peek() == QLatin1Char('\n'))
            return fail(QStringLiteral("unterminated string"));
        const QChar c = peek();
        if (c == QLatin1Char('"')) {
            ++m_pos;
            return true;
        }
        if (c == QLatin1Char('\\')) {
            const QChar e = peek(1);
            // Passes the backslash and the character after it; the failing cases step back by the
            // same two, so the error points at the backslash.
            m_pos += 2;
            switch (e.unicode()) {
            case '"': text += QLatin1Char('"'); break;
            case '\\': text += QLatin1Char('\\'); break;
            case '/': text += QLatin1Char('/'); break;
            case '$': text += QLatin1Char('$'); break;
            case 'b': text += QLatin1Char('\b'); break;
            case 'f': text += QLatin1Char('\f'); break;
            case 'n': text += QLatin1Char('\n'); break;
            case 'r': text += QLatin1Char('\r'); break;
            case 't': text += QLatin1Char('\t'); break;
            case 'u': {
                const QString digits = m_text.mid(m_pos, 4);
                bool ok = digits.size() == 4;
                for (const QChar d : digits)
                    ok = ok && (d.isDigit() || (d.toLower() >= QLatin1Char('a') && d.toLower() <= QLatin1Char('f')));
                const ushort code = ok ? digits.toUShort(&ok, 16) : 0;
                if (!ok) {
                    m_pos -= 2;
                    return fail(QStringLiteral("bad \\u escape"));
                }
                text += QChar(code);
                m_pos += 4;
                break;
            }
            default:
                m_pos -= 2;
                return fail(QStringLiteral("unknown escape"));
            }
            continue;
        }
        // "\$" was handled above, so "\${name}" stays as text. A '$' without a brace is plain text
        // too.
        if (interpolate && c == QLatin1Char('$') && peek(1) == QLatin1Char('{')) {
            QVariant variable;
            if (!parseVariableReference(variable))
                return false;
            text += variable.toString();
            continue;
        }
        text += c;
        ++m_pos;
    }
}

bool IciParser::parseNumber(QVariant& value)
{
    const int start = m_pos;
    bool whole = true;
    if (peek() == QLatin1Char('-'))
        ++m_pos;
    if (!peek().isDigit())
        return fail(QStringLiteral("number expected"));
    while (peek().isDigit())
        ++m_pos;
    // The dot belongs to the number only when a digit follows; "1." leaves it to the caller, which
    // rejects it.
    if (peek() == QLatin1Char('.') && peek(1).isDigit()) {
        whole = false;
        ++m_pos;
        while (peek().isDigit())
            ++m_pos;
    }
    if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) {
        whole = false;
        ++m_pos;
        if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
            ++m_pos;
        if (!peek().isDigit())
            return fail(QStringLiteral("bad exponent"));
        while (peek().isDigit())
            ++m_pos;
    }
    const QString text = m_text.mid(start, m_pos - start);
    bool ok = false;
    // Whole numbers stay 64-bit integers. One that does not fit, such as 9223372036854775808, goes
    // on below and becomes a double, as do "1.5" and "2e3".
    if (whole) {
        const qlonglong integer = text.toLongLong(&ok);
        if (ok) {
            value = integer;
            return true;
        }
    }
    value = text.toDouble(&ok);
    return ok ? true : fail(QStringLiteral("bad number"));
}

bool IciParser::parseVariableReference(QVariant& value)
{
    const int start = m_pos;
    if (peek(1) != QLatin1Char('{'))
        return fail(QStringLiteral("'${' expected"));
    m_pos += 2;
    QString name;
    if (!parseName(name, false))
        return false;
    if (peek() != QLatin1Char('}'))
        return fail(QStringLiteral("'}' expected"));
    ++m_pos;
    // In a branch not taken the reference must still be well formed, but its variable need not
    // exist.
    if (!m_resolving) {
        value = QVariant();
        return true;
    }
    if (!lookUp(name, value)) {
        m_pos = start;
        return fail(QStringLiteral("unknown variable '%1'").arg(name));
    }
    return true;
}

bool IciParser::lookUp(const QString& variable, QVariant& value)
{
    const auto found = m_variables.constFind(variable);
    if (found == m_variables.constEnd())
        return false;
    value = *found;
    return true;
}

bool IciParser::expectWord(const QString& word)
{
    // The start is noted after the spaces, so the error points at the word found instead.
    skipSpace();
    const int start = m_pos;
    QString found;
    // isNameStart() comes first so that parseName() can not record its own message, which would
    // hide the one below.
    if (!isNameStart(peek()) || !parseName(found, false) || found != word) {
        m_pos = start;
        return fail(QStringLiteral("'%1' expected").arg(word));
    }
    return true;
}

bool IciParser::parseConditional(QVariant& value, int depth)
{
    // A branch may hold another conditional: each one counts as a level.
    if (++depth > MaxDepth)
        return fail(tooDeep());
    skipSpace();
    QString name;
    if (!parseName(name, false))
        return false;
    bool negate = false;
    if (name == QLatin1String("not")) {
        negate = true;
        skipSpace();
        if (!parseName(name, false))
            return false;
    }
    QVariant variable;
    // A variable that is not set counts as false here, where "${name}" would be an error. With x
    // unset, "if not x then 1 else 2" gives 1.
    const bool condition = (m_resolving && lookUp(name, variable) && variable.toBool()) != negate;

    const bool resolving = m_resolving;
    QVariant whenTrue;
    QVariant whenFalse;
    if (!expectWord(QStringLiteral("then")))
        return false;
    // Both branches are parsed, since the text has to be read past either way, but only the chosen
    // one looks up variables. Joined with the outer state, so a conditional inside a skipped
    // branch stays skipped throughout.
    m_resolving = resolving && condition;
    if (!parseValue(whenTrue, depth))
        return false;
    // Put back before "else": the second branch must start from the outer state, not from what the
    // first was given.
    m_resolving = resolving;
    if (!expectWord(QStringLiteral("else")))
        return false;
    m_resolving = resolving && !condition;
    if (!parseValue(whenFalse, depth))
        return false;
    m_resolving = resolving;
    value = condition ? whenTrue : whenFalse;
    return true;
}

} // namespace bvo
