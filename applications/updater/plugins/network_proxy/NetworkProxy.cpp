/*
 * Sets the application's proxies from the saved policy, offers an options page to change it, and
 * answers proxies that ask for a user name and password. A request enters through
 * getCredentials(), moves to this object's thread and is served from m_credentials, with the
 * password read from the secure store when memory lacks it, or else by a dialog. An accepted
 * dialog goes through remember() into memory, store and settings. The settings list entries
 * without passwords. init() needs api in place, and loads the entries before this object can
 * become the credentials provider.
 */
#include "NetworkProxy.h"

#include "KeychainSecureStore.h"
#include "ProxyAuthenticationDialog.h"

#include <bvo/osmero/DynamicNetworkProxyCredentialsProviderFactory.h>
#include <bvo/osmero/NetworkProxyFactory.h>
#include <bvo/updater/IOptionsDialog.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <vornik/Logger.h>

#include <QAuthenticator>
#include <QButtonGroup>
#include <QEventLoop>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>

// getCredentials() passes these pointers through a queued call, which needs a metatype for each
// argument.
Q_DECLARE_METATYPE(bool*)
Q_DECLARE_METATYPE(QAuthenticator*)

namespace bvo {
namespace updater {

namespace {

const QString policyKey = QStringLiteral("net.proxy.policy");
const QString hostKey = QStringLiteral("net.proxy.host");
const QString portKey = QStringLiteral("net.proxy.port");
// Spelled so since the first release.
const QString credentialsKey = QStringLiteral("net.proxy.crendentials");
const int defaultPort = 8888;

// The values are saved under policyKey and serve as button ids in buildPage(), so renumbering them
// would change the meaning of settings already written.
enum Policy { NoProxy = 0, SystemProxy = 1, CustomProxy = 2 };

// What the setting and the store know an entry by: host, port and user name,
// no password.
QString entryString(const QUrl& url)
{
    // "//user:pw@host:3128" becomes "//user@host:3128". The text is also the key in the secure
    // store, so a change of its form would leave stored passwords unfound.
    QUrl bare = url;
    bare.setPassword(QString());
    return bare.toString();
}

// An entry as stored, with or without the "//" of a URL without scheme.
QUrl parseEntry(const QString& text)
{
    // Without the slashes, "host:3128" would be parsed with "host" as its scheme and no host at
    // all.
    return QUrl(text.startsWith(QLatin1String("//")) ? text : QStringLiteral("//") + text);
}

// Whether a stored entry names the proxy. QUrl keeps host names in lower
// case, so the proxy's host is compared in the same form.
bool namesProxy(const QUrl& url, const QNetworkProxy& proxy)
{
    // An entry without a port has port() -1 and so matches no proxy.
    QUrl other;
    other.setHost(proxy.hostName());
    return url.host() == other.host() && url.port() == proxy.port();
}

// Key of a proxy in m_asking, and its name in log lines.
QString proxyName(const QNetworkProxy& proxy)
{
    return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
}

} // namespace

// Passwords are filed under this service name; under another one, those already stored would not
// be found.
NetworkProxy::NetworkProxy()
    : NetworkProxy(std::unique_ptr<SecureStore>(new KeychainSecureStore(QStringLiteral("osmero-proxy"))))
{
}

NetworkProxy::NetworkProxy(std::unique_ptr<SecureStore> store) : m_store(std::move(store))
{
    // Registered before any request can come: invokeMethod() can not queue a call with an argument
    // type it does not know, and the request would go unanswered.
    qRegisterMetaType<QNetworkProxy>();
    qRegisterMetaType<QAuthenticator*>();
    qRegisterMetaType<bool*>();
}

NetworkProxy::~NetworkProxy()
{
    // Withdraws only a registration that objectAdded() made, so that a provider set elsewhere
    // stays.
    if (m_registered)
        bvo::osmero::DynamicNetworkProxyCredentialsProviderFactory::instance()->setProvider(nullptr);
}

bool NetworkProxy::init()
{
    auto* factory = new bvo::osmero::net::NetworkProxyFactory;
    // SystemProxy applies when nothing is saved. For NoProxy, or a number outside the enum,
    // neither source of proxies is enabled.
    const int policy = api->getSetting(policyKey, SystemProxy).toInt();
    if (policy == SystemProxy) {
        factory->enable(bvo::osmero::net::NetworkProxyFactory::SystemProxy, true);
    } else if (policy == CustomProxy) {
        factory->enable(bvo::osmero::net::NetworkProxyFactory::CustomProxies, true);
        const QString host = api->getSetting(hostKey, QString()).toString();
        const int port = api->getSetting(portKey, defaultPort).toInt();
        bvLog(0) << "Custom proxy" << host << port;
        factory->addProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port)));
    }
    // Must come before objectAdded(), which registers this object as provider: a request served
    // earlier would find no entries and open a dialog.
    loadCredentials();
    // Qt takes ownership of the factory here.
    QNetworkProxyFactory::setApplicationProxyFactory(factory);
    objectAdded(api->getQObject<IOptionsDialog>());
    return true;
}

void NetworkProxy::objectAdded(QObject* object)
{
    // Null is expected, since init() passes on whatever getQObject() finds; objects that are no
    // options dialog are ignored too.
    auto* dialog = object ? qobject_cast<IOptionsDialog*>(object) : nullptr;
    if (!dialog)
        return;
    buildPage();
    dialog->addPage(tr("Proxy"), m_noProxy->parentWidget());
    bvo::osmero::DynamicNetworkProxyCredentialsProviderFactory::instance()->setProvider(this);
    m_registered = true;
}

void NetworkProxy::buildPage()
{
    auto* page = new QWidget; // the options dialog takes it
    auto* form = new QFormLayout(page);
    m_noProxy = new QRadioButton(tr("No Proxy"), page);
    m_systemProxy = new QRadioButton(tr("Use System Configuration"), page);
    m_customProxy = new QRadioButton(tr("Use a custom proxy"), page);
    auto* group = new QButtonGroup(this);
    group->addButton(m_noProxy, NoProxy);
    group->addButton(m_systemProxy, SystemProxy);
    group->addButton(m_customProxy, CustomProxy);
    for (QRadioButton* button : {m_noProxy.data(), m_systemProxy.data(), m_customProxy.data()})
        form->addRow(button);
    // button() gives null for a saved number that is no policy; then no button is checked.
    if (QAbstractButton* checked = group->button(api->getSetting(policyKey, SystemProxy).toInt()))
        checked->setChecked(true);

    auto* server = new QFrame(page);
    auto* row = new QHBoxLayout(server);
    row->addWidget(new QLabel(tr("Server"), server));
    m_host = new QLineEdit(api->getSetting(hostKey, QString()).toString(), server);
    row->addWidget(m_host);
    row->addWidget(new QLabel(tr("Port"), server));
    m_port = new QSpinBox(server);
    m_port->setRange(1, 65535);
    m_port->setValue(api->getSetting(portKey, defaultPort).toInt());
    row->addWidget(m_port);
    form->addRow(server);

    connect(m_customProxy, &QRadioButton::toggled, server, &QWidget::setVisible);
    connect(m_customProxy, &QRadioButton::toggled, page, [page] { page->update(); });
    // The saved choice was checked before toggled was connected, so the first visibility has to be
    // set by hand.
    server->setVisible(m_customProxy->isChecked());

    // These signals follow the user's input, not setChecked() or setValue(), so filling in the
    // saved values above does not mark the dialog as changed.
    connect(group, &QButtonGroup::idClicked, this, &NetworkProxy::onConfigurationChanged);
    connect(m_port, &QSpinBox::editingFinished, this, &NetworkProxy::onConfigurationChanged);
    connect(m_host, &QLineEdit::editingFinished, this, &NetworkProxy::onConfigurationChanged);
}

void NetworkProxy::openSystemProxyDialog() {}

void NetworkProxy::onConfigurationChanged()
{
    // The widgets exist only after buildPage().
    if (!m_noProxy)
        return;
    int policy = NoProxy;
    if (m_noProxy->isChecked())
        policy = NoProxy;
    else if (m_systemProxy->isChecked())
        policy = SystemProxy;
    else if (m_customProxy->isChecked())
        policy = CustomProxy;
    // Host and port are saved under every policy, so they are still there when the user returns to
    // the custom proxy.
    api->setSetting(policyKey, policy, true);
    api->setSetting(hostKey, m_host->text(), true);
    api->setSetting(portKey, m_port->value(), true);
    if (auto* dialog = api->getObject<IOptionsDialog>())
        dialog->markChanged(true);
}

bool NetworkProxy::getCredentials(const QNetworkProxy& proxy, QAuthenticator* authenticator, void* context)
{
    bool answer = false;
    // A blocking queued call to the own thread would deadlock, hence the direct call.
    if (QThread::currentThread() == thread()) {
        doGetCredentials(proxy, authenticator, &answer, context);
    } else {
        // The caller sleeps until the slot returns, which keeps authenticator and the local answer
        // alive while the other thread writes to them.
        QMetaObject::invokeMethod(this, "doGetCredentials", Qt::BlockingQueuedConnection,
                                  Q_ARG(QNetworkProxy, proxy), Q_ARG(QAuthenticator*, authenticator),
                                  Q_ARG(bool*, &answer), Q_ARG(void*, context));
    }
    return answer;
}

// Runs in this object's thread. Every round looks for a stored entry first, because the dialog
// another request waited for may have supplied it. A cancelled dialog sets m_stopped, which also
// ends the waiting requests, with *answer still false.
void NetworkProxy::doGetCredentials(QNetworkProxy proxy, QAuthenticator* authenticator, bool* answer, void* object)
{
    while (!m_stopped) {
        const int index = findCredentials(proxy, object);
        if (index >= 0) {
            ProxyData& entry = m_credentials[index];
            authenticator->setUser(entry.url.userName());
            authenticator->setPassword(entry.url.password());
            // Counts how often this requester got the entry; findCredentials() uses it to notice a
            // login that keeps being asked for.
            ++entry.counts[object];
            *answer = true;
            return;
        }
        if (!m_asking.contains(proxyName(proxy))) {
            *answer = askUser(proxy, authenticator, object);
            return;
        }
        // One dialog per proxy: wait for its answer, then look again; give
        // up when the application is leaving its event loops.
        QEventLoop loop;
        connect(this, &NetworkProxy::questionAnswered, &loop, &QEventLoop::quit);
        if (loop.exec() != 0)
            return;
    }
}

// Returns the index of the first usable entry for the proxy, or -1 when the user has to be asked.
// An entry serves the same requester while its count is 0 or 1; at 2 it is passed over, as a
// requester that comes back again was probably refused with it. Other requesters have their own
// counts.
int NetworkProxy::findCredentials(const QNetworkProxy& proxy, void* requester)
{
    for (int i = 0; i < m_credentials.size(); ++i) {
        ProxyData& entry = m_credentials[i];
        if (!namesProxy(entry.url, proxy) || entry.counts.value(requester) > 1)
            continue;
        // Passwords are fetched on first use and then kept in the entry, so the store is not asked
        // again in this run.
        if (entry.url.password().isEmpty()) {
            QString password;
            const SecureStore::Status status = m_store->read(entryString(entry.url), &password);
            if (status == SecureStore::Unavailable)
                BV_LOG(4, QStringLiteral("Can not read the password of proxy %1 from the secure store: %2")
                              .arg(proxyName(proxy), m_store->errorString()));
            // A missing, empty or unreadable password makes the entry useless here; if no other
            // entry fits, the dialog opens.
            if (status != SecureStore::Ok || password.isEmpty())
                continue;
            entry.url.setPassword(password);
        }
        return i;
    }
    return -1;
}

bool NetworkProxy::askUser(const QNetworkProxy& proxy, QAuthenticator* authenticator, void* requester)
{
    ProxyAuthenticationDialog dialog;
    dialog.setMessage(tr("The proxy %1:%2 requires a username and a password.\nServer said : %3")
                          .arg(proxy.hostName(), QString::number(proxy.port()), authenticator->realm()));
    dialog.setUser(authenticator->user());
    const QString name = proxyName(proxy);
    // From here until the dialog closes, other requests for this proxy wait in doGetCredentials()
    // instead of opening a second dialog.
    m_asking.insert(name);
    bool accepted = false;
    // The answer is taken when the dialog closes, not when exec() returns:
    // requests that wait for it run in event loops above this one.
    connect(&dialog, &QDialog::finished, this, [&](int result) {
        // The order matters: the name must leave m_asking and the answer must be remembered before
        // questionAnswered wakes the waiting requests, which at once look for both.
        m_asking.remove(name);
        accepted = result == QDialog::Accepted;
        if (accepted)
            remember(proxy, dialog.user(), dialog.password(), requester);
        else
            m_stopped = true;
        emit questionAnswered();
    });
    dialog.exec();
    // Closed without an answer: the application is leaving its event loops.
    if (m_asking.remove(name))
        emit questionAnswered();
    if (accepted) {
        authenticator->setUser(dialog.user());
        authenticator->setPassword(dialog.password());
    }
    return accepted;
}

void NetworkProxy::remember(const QNetworkProxy& proxy, const QString& user, const QString& password,
                            void* requester)
{
    // Starts as a new entry for a proxy not yet known; a known one replaces it below.
    ProxyData entry;
    entry.url.setHost(proxy.hostName());
    entry.url.setPort(proxy.port());
    for (int i = 0; i < m_credentials.size(); ++i) {
        if (namesProxy(m_credentials.at(i).url, proxy)) {
            // The old entry is taken with its counts. A requester passed over at 2 goes to 3
            // below, so its next request opens the dialog again, while for a new proxy it starts
            // at 1 and gets the entry once more from memory.
            entry = m_credentials.takeAt(i);
            // The user name is part of the store's key, so a new name would leave the old password
            // behind; with the same name, the write below replaces it.
            if (entry.url.userName() != user && m_store->remove(entryString(entry.url)) != SecureStore::Ok)
                BV_LOG(4, QStringLiteral("Can not remove the old password of proxy %1 from the secure store: %2")
                              .arg(proxyName(proxy), m_store->errorString()));
            break;
        }
    }
    entry.url.setUserName(user);
    entry.url.setPassword(password);
    ++entry.counts[requester];
    storePassword(entry.url);
    m_credentials.append(entry);
    saveCredentials();
}

// A failed write is only logged. The entry in memory keeps its password, but the settings list it
// without one, so a later run that finds none in the store asks the user.
void NetworkProxy::storePassword(const QUrl& url)
{
    if (m_store->write(entryString(url), url.password()) != SecureStore::Ok)
        BV_LOG(4, QStringLiteral("The secure store can not keep the password of proxy %1:%2 (%3): it serves "
                                 "this run only")
                      .arg(url.host(), QString::number(url.port()), m_store->errorString()));
}

// Fills m_credentials from the settings, and writes the list back only if an entry was dropped or
// still carried its password.
void NetworkProxy::loadCredentials()
{
    bool legacy = false;
    for (const QString& text : api->getSetting(credentialsKey, QStringList()).toStringList()) {
        ProxyData entry;
        entry.url = parseEntry(text);
        // An empty text, for example, becomes "//" and has no host.
        if (!entry.url.isValid() || entry.url.host().isEmpty()) {
            BV_LOG(4, QStringLiteral("Ignoring a stored proxy credential that names no proxy"));
            // Forces the rewrite that removes the bad entry from the settings.
            legacy = true;
            continue;
        }
        // Written by a version that kept the password in the setting.
        if (!entry.url.password().isEmpty()) {
            // The password moves to the store; saveCredentials() then writes the entry without it.
            storePassword(entry.url);
            legacy = true;
        }
        m_credentials.append(entry);
    }
    if (legacy)
        saveCredentials();
}

void NetworkProxy::saveCredentials()
{
    QStringList entries;
    // entryString() strips the passwords that entries hold in memory, so none reaches the
    // settings.
    for (const ProxyData& entry : qAsConst(m_credentials))
        entries.append(entryString(entry.url));
    api->setSetting(credentialsKey, entries, true);
}

} // namespace updater
} // namespace bvo
