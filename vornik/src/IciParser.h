#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace bvo {

// The recursive-descent reader behind ICISettings (syntax in
// ICISettings.h). One parser reads one text once.
class IciParser
{
public:
    IciParser(const QString& text, const QVariantMap& variables);

    bool parse(QVariantMap& result);
    QString errorString() const { return m_error; }

private:
    bool parseMembers(QVariantMap& map, QChar closing, int depth);
    bool parseMember(QVariantMap& map, int depth);
    bool parseKey(QStringList& path, int depth);
    bool parseValue(QVariant& value, int depth);
    bool parseList(QVariant& value, int depth);
    bool parseMap(QVariant& value, int depth);
    bool parseString(QString& text, bool interpolate);
    bool parseNumber(QVariant& value);
    bool parseVariableReference(QVariant& value);
    bool parseConditional(QVariant& value, int depth);
    bool parseName(QString& name, bool allowDash);
    bool expectWord(const QString& word);
    bool lookUp(const QString& variable, QVariant& value);
    bool insert(QVariantMap& map, const QStringList& path, int index, const QVariant& value);

    void skipSpace();
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek(int ahead = 0) const;
    bool fail(const QString& message);

    QString m_text;
    const QVariantMap& m_variables;
    int m_pos = 0;
    // False while reading the branch of an "if" that is not taken.
    bool m_resolving = true;
    QString m_error;
};

} // namespace bvo
