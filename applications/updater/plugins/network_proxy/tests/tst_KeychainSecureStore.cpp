/*
 * Checks the keychain-backed store against its environment: a write, read, replace and remove
 * cycle with a real service, and clean refusals without one. The environment variable picks which
 * of the two tests runs; the other skips itself, so both runs are needed to cover the store.
 */
#include "KeychainSecureStore.h"

#include <QtTest>

using bvo::updater::KeychainSecureStore;
using bvo::updater::SecureStore;

// Runs twice: without a session bus, where the store must say it is
// unavailable (and never fall back to a file), and beside a real Secret
// Service (with-keyring.sh sets OSMERO_TEST_KEYRING).
class tst_KeychainSecureStore : public QObject
{
    Q_OBJECT

    static bool withKeyring() { return qEnvironmentVariableIsSet("OSMERO_TEST_KEYRING"); }

private slots:
    void secretServiceRoundTrip()
    {
        if (!withKeyring())
            QSKIP("needs the Secret Service of with-keyring.sh");
        KeychainSecureStore store(QStringLiteral("osmero-test"));
        const QString key = QStringLiteral("//user@proxy.test:3128");
        // A marker value: a read that finds nothing must leave the caller's string alone.
        QString secret = QStringLiteral("untouched");
        QCOMPARE(store.read(key, &secret), SecureStore::NotFound);
        QCOMPARE(secret, QStringLiteral("untouched"));

        // The blank and the non-ASCII letter show that the secret's encoding survives the round
        // trip.
        QVERIFY2(store.write(key, QStringLiteral("p@ss wörd")) == SecureStore::Ok, qPrintable(store.errorString()));
        QCOMPARE(store.read(key, &secret), SecureStore::Ok);
        QCOMPARE(secret, QStringLiteral("p@ss wörd"));
        // Another user of the same proxy is another item.
        QCOMPARE(store.read(QStringLiteral("//other@proxy.test:3128"), &secret), SecureStore::NotFound);

        // Writing an existing key replaces its secret.
        QCOMPARE(store.write(key, QStringLiteral("second")), SecureStore::Ok);
        QCOMPARE(store.read(key, &secret), SecureStore::Ok);
        QCOMPARE(secret, QStringLiteral("second"));

        QCOMPARE(store.remove(key), SecureStore::Ok);
        QCOMPARE(store.read(key, &secret), SecureStore::NotFound);
        // Removing twice is no error: the second call finds nothing and still reports Ok.
        QCOMPARE(store.remove(key), SecureStore::Ok);
    }

    void noSessionBus()
    {
        if (withKeyring())
            QSKIP("runs without a session bus");
        QTemporaryDir home;
        // Redirected before the store is created, so that any file it wrote under the home or
        // configuration directory would land in the empty temporary one searched below.
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        KeychainSecureStore store(QStringLiteral("osmero-test"));
        QString secret;
        QCOMPARE(store.write(QStringLiteral("//user@proxy.test:3128"), QStringLiteral("secret")),
                 SecureStore::Unavailable);
        QVERIFY(!store.errorString().isEmpty());
        QCOMPARE(store.read(QStringLiteral("//user@proxy.test:3128"), &secret), SecureStore::Unavailable);
        // Nothing was written beside the user's files instead.
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    }
};

// No widgets are used here, so the test needs no display.
QTEST_GUILESS_MAIN(tst_KeychainSecureStore)
#include "tst_KeychainSecureStore.moc"
