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
    m_forQSettings = content;
    // From the last, so that the earlier ones stay where they were found.
    const QVector<IniParser::Span>& damaged = parser.damagedValues();
    for (auto it = damaged.crbegin(); it != damaged.crend(); ++it)
        m_forQSettings.replace(it->from, it->to - it->from, QByteArrayLiteral("@Invalid()"));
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
