/*
 * Reads a program's arguments into named options and splits a command line into words. The
 * constructor fills three tables keyed by the name without its dashes: the last value, its
 * position and all values in order; the lookups only read them. The number of dashes is not kept,
 * so "-size" and "--size" are one option.
 */
#include <vornik/SimpleCommandLineParser.h>

namespace bvo {

SimpleCommandLineParser::SimpleCommandLineParser(const QStringList& arguments)
{
    // Argument 0 is the program itself.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const int dashes = argument.startsWith(QLatin1String("--")) ? 2 : argument.startsWith(QLatin1Char('-')) ? 1 : 0;
        // Plain words are passed over, and so are "-" and "--", which does not end the options
        // here.
        if (dashes == 0 || argument.size() == dashes)
            continue;
        QString name = argument.mid(dashes);
        QString value;
        // Only the first "=" splits: "--a=b=c" gives "a" the value "b=c".
        const int equal = name.indexOf(QLatin1Char('='));
        if (equal >= 0) {
            value = name.mid(equal + 1);
            name.truncate(equal);
        } else if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1Char('-'))) {
            // A word starting with "-" is not taken as a value: "--n -5" leaves "n" empty and
            // reads "5" as an option, so "--n=-5" is the way to pass it.
            value = arguments.at(++i);
        }
        m_options.insert(name, value);
        m_order.insert(name, i);
        m_all[name].append(value);
    }
}

bool SimpleCommandLineParser::hasOption(const QString& name, QChar shortName) const
{
    return m_options.contains(name) || (!shortName.isNull() && m_options.contains(QString(shortName)));
}

QVariant SimpleCommandLineParser::value(const QString& name, QChar shortName, const QVariant& defaultValue) const
{
    const QString shortKey = shortName.isNull() ? QString() : QString(shortName);
    // The later of the two spellings wins: "--size 1 -s 2" gives "2".
    const int longAt = m_order.value(name, -1);
    const int shortAt = shortKey.isEmpty() ? -1 : m_order.value(shortKey, -1);
    if (longAt < 0 && shortAt < 0)
        return defaultValue;
    return QVariant(longAt >= shortAt ? m_options.value(name) : m_options.value(shortKey));
}

QStringList SimpleCommandLineParser::values(const QString& name) const
{
    return m_all.value(name);
}

QStringList SimpleCommandLineParser::parseCombinedArgString(const QString& commandLine)
{
    QStringList words;
    QString word;
    bool inWord = false; // "" is a word of its own
    QChar quote;
    for (int i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (quote == QLatin1Char('\'')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (quote == QLatin1Char('"')) {
            // Within double quotes a backslash escapes only a quote or another backslash; before
            // other characters it is kept.
            const QChar next = i + 1 < commandLine.size() ? commandLine.at(i + 1) : QChar();
            if (c == QLatin1Char('\\') && (next == QLatin1Char('"') || next == QLatin1Char('\\')))
                word += commandLine.at(++i);
            else if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c.isSpace()) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
                quote = c;
            else if (c == QLatin1Char('\\') && i + 1 < commandLine.size())
                word += commandLine.at(++i);
            else
                word += c;
        }
    }
    // A quote left open ends with the text, and its word is kept.
    if (inWord)
        words.append(word);
    return words;
}

} // namespace bvo
