/*
 * Settings live in one map, and a separate list records the keys last written as permanent;
 * writing and removing update both, so the list names only keys that the map holds.
 */
#include "MemorySettingsManager.h"

MemorySettingsManager::MemorySettingsManager(const QVariantMap& values, QObject* parent)
    : ISettingsManager(parent), m_values(values)
{
}

QVariant MemorySettingsManager::value(const QString& key, bvo::updater::SettingsAttributes) const
{
    return m_values.value(key);
}

void MemorySettingsManager::setValue(const QString& key, const QVariant& value, bool permanent)
{
    m_values.insert(key, value);
    // Removing first keeps a key listed once, and lets a later non-permanent write take it off.
    m_permanent.removeAll(key);
    if (permanent)
        m_permanent.append(key);
    emit settingChanged(key, value);
}

void MemorySettingsManager::removeValue(const QString& key)
{
    m_values.remove(key);
    m_permanent.removeAll(key);
}

QStringList MemorySettingsManager::keys() const
{
    return m_values.keys();
}
