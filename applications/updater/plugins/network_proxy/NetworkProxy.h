#pragma once

#include <bvo/osmero/AbstractDynamicNetworkProxyCredentialsProvider.h>
#include <bvo/updater/UpdaterPlugin.h>

#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>

class QAuthenticator;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace bvo {
namespace updater {

class SecureStore;

// The proxy plug-in: installs the engine's proxy factory, configured from
// the "net.proxy." settings, for the whole process; adds the "Proxy" page to
// the host's options dialog; and, once that dialog exists, answers the
// engine's requests for proxy credentials from the stored ones or by asking
// the user. Passwords live in the secure store, never in the settings.
class NetworkProxy : public UpdaterPlugin, public bvo::osmero::AbstractDynamicNetworkProxyCredentialsProvider
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)
    Q_INTERFACES(bvo::osmero::AbstractDynamicNetworkProxyCredentialsProvider)

public:
    // One stored credential: the proxy's host and port, the user name and,
    // once known this run, the password; and how often it was handed to each
    // requester this run.
    struct ProxyData
    {
        QUrl url;
        QMap<void*, int> counts;
    };

    // The desktop's secret store.
    NetworkProxy();
    // The store to keep passwords in (tests give an in-memory one).
    explicit NetworkProxy(std::unique_ptr<SecureStore> store);
    // Withdraws the provider registration.
    ~NetworkProxy() override;

    bool init() override;
    // Any thread; blocks until the GUI thread has answered.
    bool getCredentials(const QNetworkProxy& proxy, QAuthenticator* authenticator, void* context) override;

private slots:
    void objectAdded(QObject* object) override;
    void openSystemProxyDialog();
    void onConfigurationChanged();
    void doGetCredentials(QNetworkProxy proxy, QAuthenticator* authenticator, bool*, void* object);

signals:
    // A credentials dialog closed; requests waiting for it look again.
    void questionAnswered();

private:
    void buildPage();
    void loadCredentials();
    void saveCredentials();
    // The first entry that may serve `requester` for the proxy, with its
    // password at hand; -1 when none.
    int findCredentials(const QNetworkProxy& proxy, void* requester);
    // Runs the dialog; false when the user cancelled.
    bool askUser(const QNetworkProxy& proxy, QAuthenticator* authenticator, void* requester);
    void remember(const QNetworkProxy& proxy, const QString& user, const QString& password, void* requester);
    // Puts the password into the store; when the store cannot take it the
    // password serves this run only.
    void storePassword(const QUrl& url);

    QPointer<QRadioButton> m_noProxy;
    QPointer<QRadioButton> m_customProxy;
    QPointer<QRadioButton> m_systemProxy;
    QPointer<QLineEdit> m_host;
    QPointer<QSpinBox> m_port;
    QList<ProxyData> m_credentials;
    bool m_stopped = false; // the user cancelled: no more credentials this run
    std::unique_ptr<SecureStore> m_store;
    QSet<QString> m_asking; // proxies ("host:port") whose dialog is open
    bool m_registered = false;
};

} // namespace updater
} // namespace bvo
