#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace bvo {

// Reads a settings document: plug-in descriptors, the update center's state
// file. The document is data only: evaluating it can read the variables
// given with setValue() and nothing else; it never runs code, reads files
// or touches the environment, whoever wrote it.
//
// Syntax (UTF-8 text):
//   document    = members | "{" members "}"      (so a JSON object is a
//                                                 document too)
//   members     = { member [ "," | ";" ] }
//   member      = key ( "=" | ":" ) value         (a later member with the
//                                                 same key replaces it)
//   key         = name { "." name }               (dots make nested maps:
//                                                 ui.skin = "x" is
//                                                 ui = { skin = "x" })
//               | string                          (taken literally, dots
//                                                 included)
//   name        = ( letter | "_" ) { letter | digit | "_" | "-" }
//   value       = string | number | "true" | "false" | "null"
//               | "[" [ value { "," value } [ "," ] ] "]"      (list)
//               | "{" members "}"                               (map)
//               | "${" variable "}"     the variable's value, with its type
//               | "if" [ "not" ] variable "then" value "else" value
//   variable    = ( letter | "_" ) { letter | digit | "_" }
//   string      = '"' ... '"' with the JSON escapes (\" \\ \/ \b \f \n \r
//                 \t \uXXXX) and \$ for a literal "$"; "${variable}" inside
//                 a string is replaced by the variable's text. No line
//                 break inside a string.
//   number      = JSON number: whole numbers give qlonglong, others double
//   comments    = "#" or "//" up to the end of the line
// Using a variable that was not set is an error, except as the condition
// of an "if", where it counts as false; a condition is true when the
// variable's value converts to true (QVariant::toBool). The branch not
// taken is checked for syntax only. Maps, lists, dotted keys and conditionals
// together nest at most 64 deep.
//
// Example (a state file, with the variable fantomas set to true):
//   # offered versions
//   format = "2.3"
//   versions = [
//       { number = "1.0", action = "install" },
//       { number = "1.1", action = if fantomas then "install" else "predeploy" },
//   ]
//   components = [ { name = "game" }, { name = "hd", optional = true } ]
//   mirror.base = "http://cdn.example.com/${OS}/"
class VORNIK_EXPORT ICISettings : public QObject
{
    Q_OBJECT

public:
    explicit ICISettings(QObject* parent = nullptr);
    // Takes the document from the file; hasError() when it cannot be read.
    explicit ICISettings(const QString& filePath, QObject* parent = nullptr);
    // Takes the document text itself.
    explicit ICISettings(const QByteArray& text, QObject* parent = nullptr);

    void setText(const QByteArray& text);
    QByteArray text() const { return m_text; }

    // Defines a variable the document may use.
    void setValue(const QString& variable, const QVariant& value);

    // Parses the text into values; false, with errorString() set and no
    // values, on a syntax error, an unknown variable or an unread file.
    bool evaluate();

    bool hasError() const { return !m_error.isEmpty(); }
    // "line L, column C: what" for a syntax error.
    QString errorString() const { return m_error; }

    // key is a top-level key or a dotted path through nested maps
    // ("data.skin"); a top-level key that holds dots itself wins.
    bool contains(const QString& key) const;
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;

private:
    const QVariant* find(const QString& key) const;

    QByteArray m_text;
    QVariantMap m_variables;
    QVariantMap m_values;
    QString m_readError;
    QString m_error;
};

} // namespace bvo

// Callers name it without the namespace.
using bvo::ICISettings;
