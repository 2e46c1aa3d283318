#include <vornik/InMemorySettings.h>

#include "IniParser.h"

namespace bvo {

namespace {

// A key as QSettings looks it up: no leading, trailing or doubled slashes.
QString normalizedKey(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

InMemorySettings::InMemorySettings(const QByteArray& content)
{
    const IniParser parser(content);
    m_values = parser.values();
    m_tookEveryLine = parser.tookEveryLine();
    const QVector<IniParser::Span>& damaged = parser.damagedValues();
    if (damaged.isEmpty()) {
        m_forQSettings = content;
        return;
    }
    // In one pass, in the file's order: replacing in place would move the
    // rest of the file once for each.
    int at = 0;
    for (const IniParser::Span& span : damaged) {
        m_forQSettings += content.mid(at, span.from - at);
        m_forQSettings += QByteArrayLiteral("@Invalid()");
        at = span.to;
    }
    m_forQSettings += content.mid(at);
}

QByteArray InMemorySettings::contentForQSettings() const
{
    return m_forQSettings;
}

QVariant InMemorySettings::value(const QString& key, const QVariant& defaultValue) const
{
    return m_values.value(normalizedKey(key), defaultValue);
}

QStringList InMemorySettings::childKeys(const QString& group) const
{
    QString prefix = normalizedKey(group);
    if (!prefix.isEmpty())
        prefix += QLatin1Char('/');
    QStringList keys;
    for (auto it = m_values.lowerBound(prefix); it != m_values.cend() && it.key().startsWith(prefix); ++it) {
        const QString name = it.key().mid(prefix.size());
        if (!name.contains(QLatin1Char('/')))
            keys << name;
    }
    return keys;
}

} // namespace bvo
