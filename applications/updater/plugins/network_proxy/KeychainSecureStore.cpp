/*
 * Reads, writes and removes secrets as QtKeychain jobs, and lets callers wait for the asynchronous
 * jobs as for plain calls. Each operation builds a job on its stack, gives it the service and key
 * and passes it to run(), which turns the job's error into a Status. m_error holds the text of the
 * last failure and is emptied by the next success.
 */
#include "KeychainSecureStore.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>

namespace bvo {
namespace updater {

KeychainSecureStore::KeychainSecureStore(const QString& service) : m_service(service) {}

SecureStore::Status KeychainSecureStore::read(const QString& key, QString* secret)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    const Status status = run(job);
    // On any other status *secret keeps what the caller put there.
    if (status == Ok)
        *secret = job.textData();
    return status;
}

SecureStore::Status KeychainSecureStore::write(const QString& key, const QString& secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(secret);
    return run(job);
}

SecureStore::Status KeychainSecureStore::remove(const QString& key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    const Status status = run(job);
    // An entry that was not there counts as removed.
    return status == NotFound ? Ok : status;
}

SecureStore::Status KeychainSecureStore::run(QKeychain::Job& job)
{
    // The job lives on the caller's stack, so it must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    // A job that finishes inside start() has already called quit(), which a loop not yet running
    // ignores; exec() would then wait for a signal that has passed.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
    case QKeychain::NoError:
        m_error.clear();
        return Ok;
    case QKeychain::EntryNotFound:
        m_error = job.errorString();
        return NotFound;
    default:
        m_error = job.errorString();
        return Unavailable;
    }
}

} // namespace updater
} // namespace bvo
