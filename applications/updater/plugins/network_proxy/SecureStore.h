#pragma once

#include <QString>

namespace bvo {
namespace updater {

// Where the proxy plug-in keeps passwords: the desktop's secret store in
// production, memory in tests. Calls block until the store has answered.
class SecureStore
{
public:
    enum Status {
        Ok,
        NotFound,    // the store works and holds no such item
        Unavailable, // no store to talk to, or it refused (locked, no bus)
    };

    virtual ~SecureStore() = default;

    // The secret of `key` into *secret, or why not.
    virtual Status read(const QString& key, QString* secret) = 0;
    virtual Status write(const QString& key, const QString& secret) = 0;
    // Ok also when there was nothing to remove.
    virtual Status remove(const QString& key) = 0;
    // Why the last call failed, for the log; never holds a secret.
    virtual QString errorString() const = 0;
};

} // namespace updater
} // namespace bvo
