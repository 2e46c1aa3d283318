#pragma once

#include <vornik/VornikExport.h>

#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace bvo {

// Options of a command line: "--name=value", "--name value", "-n=value" and
// "-n value"; an option followed by nothing or by another option has the
// empty value. Anything else is ignored. The last occurrence wins.
class VORNIK_EXPORT SimpleCommandLineParser
{
public:
    // `arguments` as the application has them, the program first.
    explicit SimpleCommandLineParser(const QStringList& arguments);

    bool hasOption(const QString& name, QChar shortName = QChar()) const;
    // The option's value as a QString variant, by its long or short name;
    // defaultValue when it is absent.
    QVariant value(const QString& name, QChar shortName = QChar(), const QVariant& defaultValue = QVariant()) const;
    // Every value of a repeated option, long form only, in command-line order.
    QStringList values(const QString& name) const;

    // Splits one command line into its words, as a POSIX shell splits them
    // without expanding anything: blanks separate words; single quotes keep
    // everything up to the next single quote; double quotes keep everything
    // up to the next unescaped double quote, where a backslash escapes only
    // '"' and '\'; outside quotes a backslash keeps the next character. An
    // unterminated quote runs to the end of the line.
    static QStringList parseCombinedArgString(const QString& commandLine);

private:
    QMap<QString, QString> m_options; // name as written, without dashes
    QMap<QString, int> m_order;       // where each name last appeared
    QMap<QString, QStringList> m_all; // every value of each name, in order
};

} // namespace bvo
