/*
 * Keeps secrets in a map and, while set unavailable, refuses each call before touching the map, so
 * earlier items outlast the outage.
 */
#include "MemorySecureStore.h"

namespace bvo {
namespace updater {

SecureStore::Status MemorySecureStore::read(const QString& key, QString* secret)
{
    if (!m_available) {
        m_error = QStringLiteral("The store is locked");
        return Unavailable;
    }
    // A key stored with an empty secret still counts as found; *secret is written on success only.
    if (!m_items.contains(key)) {
        m_error = QStringLiteral("No such item");
        return NotFound;
    }
    *secret = m_items.value(key);
    return Ok;
}

SecureStore::Status MemorySecureStore::write(const QString& key, const QString& secret)
{
    if (!m_available) {
        m_error = QStringLiteral("The store is locked");
        return Unavailable;
    }
    m_items.insert(key, secret);
    return Ok;
}

SecureStore::Status MemorySecureStore::remove(const QString& key)
{
    if (!m_available) {
        m_error = QStringLiteral("The store is locked");
        return Unavailable;
    }
    m_items.remove(key);
    return Ok;
}

} // namespace updater
} // namespace bvo
