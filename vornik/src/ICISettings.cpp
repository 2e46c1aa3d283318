/*
 * Holds a settings text, evaluates it with IciParser against the variables set so far, and answers
 * lookups from the resulting tree of maps. A new text or variable takes effect with the next
 * evaluate(); until then lookups see the values of the last run.
 */
#include <vornik/ICISettings.h>

#include <vornik/Filesystem.h>

#include "IciParser.h"

namespace bvo {

ICISettings::ICISettings(QObject* parent) : QObject(parent)
{
}

ICISettings::ICISettings(const QString& filePath, QObject* parent) : QObject(parent)
{
    if (!Filesystem::readContent(filePath, m_text))
        m_readError = QStringLiteral("can not read %1").arg(filePath);
    m_error = m_readError;
}

ICISettings::ICISettings(const QByteArray& text, QObject* parent) : QObject(parent), m_text(text)
{
}

void ICISettings::setText(const QByteArray& text)
{
    m_text = text;
    m_readError.clear();
    m_error.clear();
}

void ICISettings::setValue(const QString& variable, const QVariant& value)
{
    m_variables.insert(variable, value);
}

bool ICISettings::evaluate()
{
    m_values.clear();
    // A file that could not be read fails each evaluation until setText(); a parse error lasts
    // only until the next one.
    m_error = m_readError;
    if (hasError())
        return false;
    IciParser parser(QString::fromUtf8(m_text), m_variables);
    // A failed parse may leave its first members here; m_values then stays empty.
    QVariantMap values;
    if (!parser.parse(values)) {
        m_error = parser.errorString();
        return false;
    }
    m_values = values;
    return true;
}

const QVariant* ICISettings::find(const QString& key) const
{
    // The whole key first: a quoted key "a.b" is one entry, which splitting at the dot would miss.
    const auto direct = m_values.constFind(key);
    if (direct != m_values.constEnd())
        return &*direct;
    const QStringList path = key.split(QLatin1Char('.'));
    const QVariantMap* map = &m_values;
    for (int i = 0; i < path.size(); ++i) {
        const auto found = map->constFind(path.at(i));
        if (found == map->constEnd())
            return nullptr;
        if (i == path.size() - 1)
            return &*found;
        if (found->userType() != QMetaType::QVariantMap)
            return nullptr;
        // Points into m_values without a copy, so what find() returns holds only until m_values
        // changes.
        map = static_cast<const QVariantMap*>(found->constData());
    }
    return nullptr;
}

bool ICISettings::contains(const QString& key) const
{
    return find(key) != nullptr;
}

QVariant ICISettings::value(const QString& key, const QVariant& defaultValue) const
{
    const QVariant* found = find(key);
    return found ? *found : defaultValue;
}

} // namespace bvo
