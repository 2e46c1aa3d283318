/*
 * Keeps named values in a map and, beside it, the set of keys whose value was taken from the
 * process environment. One mutex guards both. Methods lock for themselves, and isTrue and list
 * read through get, so code that already holds the lock works on the map directly.
 */
#include <bvo/osmero/utils/Environnement.h>

#include <vornik/AbstractApplicationBase.h>

#include <QMutexLocker>

namespace bvo {
namespace osmero {

namespace {

// Both types occur: set can store a QStringList, while append writes back a QVariantList.
bool holdsList(const QVariant& value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

} // namespace

bool Environnement::contains(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.contains(key);
}

QVariant Environnement::get(const QString& key, const QVariant& defaultValue) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.value(key, defaultValue);
}

bool Environnement::isTrue(const QString& key) const
{
    return get(key, QVariant(false)).toBool();
}

void Environnement::set(const QString& key, const QVariant& value)
{
    QMutexLocker locker(&m_mutex);
    m_values.insert(key, value);
    m_fromProcess.remove(key);
}

void Environnement::append(const QString& key, const QVariant& value, bool unique)
{
    QMutexLocker locker(&m_mutex);
    auto it = m_values.find(key);
    // Appending never creates a key; for an absent one the call does nothing.
    if (it == m_values.end())
        return;

    if (holdsList(it.value())) {
        QList<QVariant> values = it.value().toList();
        if (!unique || !values.contains(value))
            values.append(value);
        it.value() = values;
        return;
    }
    if (unique && it.value() == value)
        return;
    // A single value becomes a list: "a" with "b" appended gives {"a", "b"}.
    it.value() = QList<QVariant>{it.value(), value};
}

QList<QVariant> Environnement::list(const QString& key) const
{
    const QVariant value = get(key, QVariant());
    // An absent key and a null value both give an empty list.
    if (value.isNull())
        return {};
    if (holdsList(value))
        return value.toList();
    return {value};
}

QString Environnement::toString() const
{
    QMutexLocker locker(&m_mutex);
    QString text;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        text += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char(';');
    return text;
}

void Environnement::updateWithSystemEnv(const QString& prefix)
{
    const QMap<QString, QVariant> variables = bvo::AbstractApplicationBase::env();
    QMutexLocker locker(&m_mutex);
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
        if (!it.key().startsWith(prefix, Qt::CaseSensitive))
            continue;
        // With the prefix "X_", the variable "X_HOME" is stored as "HOME" and replaces an earlier
        // value.
        const QString key = it.key().mid(prefix.size());
        m_values.insert(key, it.value());
        m_fromProcess.insert(key);
    }
}

bool Environnement::cameFromProcess(const QString& key) const
{
    QMutexLocker locker(&m_mutex);
    return m_fromProcess.contains(key);
}

} // namespace osmero
} // namespace bvo
