#pragma once

#include "SecureStore.h"

#include <QMap>

namespace bvo {
namespace updater {

// A secure store in memory, for tests: it can play a store that cannot be
// reached.
class MemorySecureStore : public SecureStore
{
public:
    Status read(const QString& key, QString* secret) override;
    Status write(const QString& key, const QString& secret) override;
    Status remove(const QString& key) override;
    QString errorString() const override { return m_error; }

    void setAvailable(bool available) { m_available = available; }
    QMap<QString, QString> items() const { return m_items; }

private:
    QMap<QString, QString> m_items;
    QString m_error;
    bool m_available = true;
};

} // namespace updater
} // namespace bvo
