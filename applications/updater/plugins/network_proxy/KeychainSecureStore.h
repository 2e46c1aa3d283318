#pragma once

#include "SecureStore.h"

namespace QKeychain {
class Job;
}

namespace bvo {
namespace updater {

// Items of the desktop's Secret Service (through QtKeychain) under one
// service name. Never falls back to a plain-text file: a store that cannot
// be reached answers Unavailable.
class KeychainSecureStore : public SecureStore
{
public:
    explicit KeychainSecureStore(const QString& service);

    Status read(const QString& key, QString* secret) override;
    Status write(const QString& key, const QString& secret) override;
    Status remove(const QString& key) override;
    QString errorString() const override { return m_error; }

private:
    // Runs the job to its end in a local event loop that leaves user input
    // queued; the job is deleted with its loop.
    Status run(QKeychain::Job& job);

    QString m_service;
    QString m_error;
};

} // namespace updater
} // namespace bvo
