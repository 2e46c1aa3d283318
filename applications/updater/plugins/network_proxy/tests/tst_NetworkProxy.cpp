/*
 * Drives the proxy plug-in through a test host with an in-memory secret store, and compares its
 * answers with the settings, the settings file and the stored secrets. Most tests call the plug-in
 * directly through ask(), while a polling helper plays the user at the credentials dialog. The
 * last three send real requests through a Python proxy that demands a login. The proxy factory is
 * process-wide, so it is cleared after each test, and a plug-in must be gone before its host is.
 */
#include "MemorySecureStore.h"
#include "NetworkProxy.h"

#include "LogCapture.h"
#include "NginxServer.h"
#include "OptionsDialog.h"
#include "Screenshots.h"
#include "TestFiles.h"
#include "TestHost.h"
#include "UpdaterHost.h"

#include <bvo/osmero/DynamicNetworkProxyCredentialsProviderFactory.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <QApplication>
#include <QAuthenticator>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QtConcurrent>
#include <QtTest>

using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using bvo::updater::MemorySecureStore;
using bvo::updater::NetworkProxy;

namespace {

// Must match the plug-in's own key letter for letter: the tests seed stored entries under it and
// read the rewritten list back from it.
const QString credentialsKey = QStringLiteral("net.proxy.crendentials");

// Answers every credentials dialog that opens, after `delayMs`: types the
// user and password and presses OK, or presses Cancel.
class DialogAnswerer : public QObject
{
public:
    // Must exist before the request that opens a dialog. On the GUI thread that request does not
    // return until the dialog closes, so the answer has to come from this timer, which fires in
    // the dialog's own event loop.
    DialogAnswerer(const QString& user, const QString& password, bool accept = true, int delayMs = 0)
        : m_user(user), m_password(password), m_accept(accept), m_delay(delayMs)
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::look);
        m_timer.start(10);
    }

    // Counts dialogs when they are first seen, before they are answered; closed ones stay in the
    // count.
    int dialogs() const { return m_seen.size(); }
    QStringList messages() const { return m_messages; }
    QStringList shownUsers() const { return m_shownUsers; }
    // Every message was shown as plain text.
    bool plainText() const { return m_plainText; }

private:
    // Finds dialogs by polling the application's top-level windows for the form's object name, so
    // the plug-in needs no hook for tests. A dialog seen on an earlier tick is skipped; otherwise
    // a delayed answer would be scheduled again every 10 ms.
    void look()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QLatin1String("ProxyAuthenticationDialog")
                || m_seen.contains(dialog))
                continue;
            // The list holds guarded pointers, which turn null when a dialog is deleted. A later
            // dialog at the same address is therefore still taken as new, while the list's size
            // keeps counting the old one.
            m_seen.append(dialog);
            auto* label = dialog->findChild<QLabel*>(QStringLiteral("label"));
            m_messages.append(label->text());
            // Accumulates: one dialog with another text format makes plainText() false for good.
            m_plainText &= label->textFormat() == Qt::PlainText;
            auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("m_userText"));
            // Read before the answer overwrites it, so this is the name the plug-in filled in.
            m_shownUsers.append(user->text());
            if (m_seen.size() == 1)
                saveScreenshot(dialog, QStringLiteral("credentials-dialog"));
            QPointer<QDialog> guarded(dialog);
            // Even with no delay this runs from the event loop, after the scan has ended. The
            // dialog may be gone by then, hence the guard, which covers the captured user field
            // too, as that is the dialog's child. With this object as context, the answer is
            // dropped if the answerer dies first.
            QTimer::singleShot(m_delay, this, [=] {
                if (!guarded)
                    return;
                // The fields are filled before a cancel as well, so a test can tell that text
                // typed into a cancelled dialog is not used.
                user->setText(m_user);
                guarded->findChild<QLineEdit*>(QStringLiteral("m_password"))->setText(m_password);
                m_accept ? guarded->accept() : guarded->reject();
            });
        }
    }

    QTimer m_timer;
    QString m_user;
    QString m_password;
    bool m_accept;
    int m_delay;
    QList<QPointer<QDialog>> m_seen;
    QStringList m_messages;
    QStringList m_shownUsers;
    bool m_plainText = true;
};

// proxy407.py: a proxy on 127.0.0.1 that wants user:secret and then fetches
// from the upstream server.
class TestProxy
{
public:
    // Returns once the script has printed its port as its first line of output, or has ended, or
    // the minute is over. In the last two cases port() stays 0, which the callers check.
    TestProxy(const QString& realm, quint16 upstream)
    {
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(TEST_SOURCE_DIR "/proxy407.py"), QStringLiteral("user"),
                         QStringLiteral("secret"), realm, QString::number(upstream)});
        // Python may take its time to start on a busy machine.
        QDeadlineTimer deadline(60000);
        // At least 1 ms is passed on, as the deadline may run out between the check and the call.
        // The loop goes on until a whole line is there, since a wake-up may bring only part of
        // one.
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && !deadline.hasExpired())
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        if (m_process.canReadLine())
            m_port = quint16(m_process.readLine().trimmed().toUInt());
        else
            qInfo("proxy407.py did not start: %s", m_process.readAllStandardError().constData());
    }
    ~TestProxy()
    {
        // Closing the script's input is its signal to end; it is killed if it has not done so
        // within five seconds. The last wait collects a killed process before the QProcess is
        // destroyed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    // One line per request: "407" or "pass <status>".
    QStringList requests()
    {
        // Reading drains the pipe, so the text is added to what earlier calls got and each call
        // returns the whole history. The port line is not in it: the constructor has consumed
        // that.
        m_lines += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess m_process;
    QString m_lines;
    quint16 m_port = 0;
};

// A file served by nginx behind proxy407.py. Qt never sends loopback
// addresses through a proxy: the URL names a host only the proxy serves.
struct ProxiedFile
{
    // The proxy is started last because it needs the upstream server's port. If the file cannot be
    // written or nginx does not start, it stays null and isReady() is false.
    explicit ProxiedFile(const QString& realm) : upstream(www.path())
    {
        if (writeFile(www.filePath(QStringLiteral("data.bin")), data) && upstream.start())
            proxy.reset(new TestProxy(realm, upstream.port()));
    }
    bool isReady() const { return proxy && proxy->port() != 0; }

    // The order of the members matters: the server is constructed from this directory's path, and
    // on destruction the proxy goes first, then the server, then the directory they serve.
    QTemporaryDir www;
    // Ten bytes a thousand times: 10000 bytes to compare after the transfer.
    const QByteArray data = QByteArray("game data ").repeated(1000);
    const QUrl url{QStringLiteral("http://osmero.invalid/data.bin")};
    NginxServer upstream;
    std::unique_ptr<TestProxy> proxy;
};

} // namespace

class tst_NetworkProxy : public QObject
{
    Q_OBJECT

    // The plug-in in a test host, as the plug-in manager starts it, with an
    // in-memory secure store.
    struct Started
    {
        // Declared before the plug-in, which uses the host's API as long as it lives.
        std::unique_ptr<TestHost> host;
        std::unique_ptr<NetworkProxy> plugin;
        // Dangles once the plug-in is destroyed; start() sets it anew.
        MemorySecureStore* store = nullptr; // owned by the plug-in

        ~Started() { plugin.reset(); } // before the host and its API
        QVariant setting(const QString& key) const { return host->api()->getSetting(key); }
        // The permanent settings as the settings file holds them.
        QByteArray settingsFile() const { return readFile(host->dataDir() + QStringLiteral("/settings.ini")); }
    };

    // Brings up host, store and plug-in in that order. Settings and secrets have to be in place
    // before the plug-in's init(), which reads them. To start a second time with the same object,
    // destroy the plug-in first: the first line here replaces the host it depends on.
    static void start(Started& s, const QVariantMap& settings, const QMap<QString, QString>& secrets = {},
                      bool storeAvailable = true)
    {
        s.host.reset(new TestHost(settings));
        QVERIFY(s.host->load());
        auto* store = new MemorySecureStore;
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
            store->write(it.key(), it.value());
        // Set only after the secrets are in, because an unavailable store refuses writes.
        store->setAvailable(storeAvailable);
        s.store = store;
        s.plugin.reset(new NetworkProxy(std::unique_ptr<bvo::updater::SecureStore>(store)));
        // The cast reaches the base class's init(api), which the plug-in's own init() without
        // parameters hides. The API must be handed over before that second init() uses it.
        static_cast<bvo::updater::UpdaterPlugin*>(s.plugin.get())->init(s.host->api());
        QVERIFY(s.plugin->init());
    }

    // The requester is only an identity: the plug-in counts per address how often an entry was
    // handed out. When no stored entry fits, the call opens the dialog and returns after it
    // closes.
    static bool ask(NetworkProxy& plugin, const QString& host, quint16 port, void* requester, QAuthenticator& answer)
    {
        return plugin.getCredentials(QNetworkProxy(QNetworkProxy::HttpProxy, host, port), &answer, requester);
    }

private slots:
    // Without this the next test would start with the factory, and so the proxy, of the previous
    // one. Qt owns the factory it was given and deletes it here.
    void cleanup() { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    void proxyFactory_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        const int none = int(QNetworkProxy::NoProxy);
        const int http = int(QNetworkProxy::HttpProxy);
        // The port setting is left out, which yields 8888.
        QTest::newRow("custom proxy, default port")
            << QVariantMap{{"net.proxy.policy", 2}, {"net.proxy.host", "h"}} << http << "h" << 8888;
        QTest::newRow("custom proxy and port")
            << QVariantMap{{"net.proxy.policy", 2}, {"net.proxy.host", "h"}, {"net.proxy.port", 3128}} << http << "h"
            << 3128;
        // The host is set all the same, to show that the policy alone decides.
        QTest::newRow("no proxy") << QVariantMap{{"net.proxy.policy", 0}, {"net.proxy.host", "h"}} << none << ""
                                  << 0;
        // The system's configuration here is the http_proxy variable.
        QTest::newRow("system configuration by default") << QVariantMap() << http << "sys.test" << 3128;
        QTest::newRow("unknown policy is no proxy") << QVariantMap{{"net.proxy.policy", 7}} << none << "" << 0;
    }

    void proxyFactory()
    {
        QFETCH(QVariantMap, settings);
        Started s;
        start(s, settings);
        // Set for every row, so the custom and no-proxy rows also show that they ignore it. It is
        // set after the start, so the system row shows that the environment is not fixed when the
        // plug-in starts.
        qputenv("http_proxy", "http://sys.test:3128");
        const QList<QNetworkProxy> proxies =
            QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.test/a"))));
        // Unset before the checks: a failing one leaves the function at once and the variable
        // would leak into later tests.
        qunsetenv("http_proxy");
        QCOMPARE(proxies.size(), 1);
        QTEST(int(proxies.first().type()), "type");
        QTEST(proxies.first().hostName(), "host");
        QTEST(int(proxies.first().port()), "port");
        // The factory names the proxy only; user and password go through the credentials provider.
        if (proxies.first().type() == QNetworkProxy::HttpProxy)
            QVERIFY(proxies.first().user().isEmpty() && proxies.first().password().isEmpty());
    }

    void page_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("checked");
        QTest::newRow("no proxy") << 0 << "No Proxy";
        QTest::newRow("system") << 1 << "Use System Configuration";
        QTest::newRow("custom") << 2 << "Use a custom proxy";
        // An empty text matches none of the three buttons, so all must be unchecked.
        QTest::newRow("unknown policy checks nothing") << 9 << "";
    }

    void page()
    {
        QFETCH(int, policy);
        QFETCH(QString, checked);
        Started s;
        start(s, {{"net.proxy.policy", policy}, {"net.proxy.host", "proxy.test"}, {"net.proxy.port", 3128}});
        // The plug-in's page is expected as the last tab.
        QTabWidget* tabs = s.host->host()->optionsDialog()->tabs();
        QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Proxy"));
        QWidget* page = tabs->widget(tabs->count() - 1);
        QMap<QString, QRadioButton*> buttons;
        for (QRadioButton* button : page->findChildren<QRadioButton*>())
            buttons.insert(button->text(), button);
        // The map sorts its keys by character code, so "Use S" comes before "Use a"; this is not
        // the order on the page.
        QCOMPARE(buttons.keys(), (QStringList{"No Proxy", "Use System Configuration", "Use a custom proxy"}));
        for (QRadioButton* button : buttons)
            QCOMPARE(button->isChecked(), button->text() == checked);
        auto* host = page->findChild<QLineEdit*>();
        auto* port = page->findChild<QSpinBox*>();
        QCOMPARE(host->text(), QStringLiteral("proxy.test"));
        QCOMPARE(port->value(), 3128);
        // The host and port fields share this parent, which is shown for the custom policy only.
        // isHidden() is used because isVisible() would also be false while the dialog itself is
        // not shown.
        QWidget* server = host->parentWidget();
        QCOMPARE(server->isHidden(), policy != 2);
        // Filling the page from the settings must not count as an edit by the user.
        QVERIFY(!s.host->host()->optionsDialog()->isChanged());
        tabs->setCurrentWidget(page);
        saveScreenshot(s.host->host()->optionsDialog(), QStringLiteral("page-policy-%1").arg(policy));

        // When the policy is 2 already, this click changes nothing, and the change comes from the
        // host name below.
        buttons.value("Use a custom proxy")->click();
        QVERIFY(!server->isHidden());
        host->setText(QStringLiteral("other.test"));
        // Setting the text from code does not emit this signal, so it is sent by hand, as leaving
        // the field would.
        emit host->editingFinished();
        QCOMPARE(s.setting("net.proxy.policy").toInt(), 2);
        QCOMPARE(s.setting("net.proxy.host").toString(), QStringLiteral("other.test"));
        QCOMPARE(s.setting("net.proxy.port").toInt(), 3128);
        QVERIFY(s.host->host()->optionsDialog()->isChanged());
        // The edit is in the settings file already, though nobody pressed OK in the options
        // dialog.
        const QByteArray file = s.settingsFile();
        QVERIFY2(file.contains("other.test") && file.contains("policy=2"), file.constData());

        buttons.value("No Proxy")->click();
        QVERIFY(server->isHidden());
        QCOMPARE(s.setting("net.proxy.policy").toInt(), 0);
        buttons.value("Use System Configuration")->click();
        QCOMPARE(s.setting("net.proxy.policy").toInt(), 1);
        // The running factory keeps what it was started with.
        const auto proxies =
            QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.test/"))));
        // The settings now say other.test with policy 1, yet a plug-in started with policy 2 still
        // gives proxy.test. The other rows have no host name, which for the system policy relies
        // on no proxy being set in the environment.
        QCOMPARE(proxies.first().hostName(), policy == 2 ? QStringLiteral("proxy.test") : QString());
    }

    // Loads the built library through the host's plug-in manager, where the other tests construct
    // the class themselves. The tab shows that it was found, created and initialised.
    void loadsAsAPlugin()
    {
        TestHost host;
        QVERIFY(host.plugins().addPlugin(QStringLiteral("proxyconf"), "", QStringLiteral(PROXYCONF_PLUGIN)));
        QVERIFY(host.load());
        QTabWidget* tabs = host.host()->optionsDialog()->tabs();
        QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Proxy"));
    }

    // Asks through the engine's registry and not the plug-in, so it covers the registration
    // itself: present while the plug-in lives, withdrawn by its destructor.
    void providerOnlyWithOptionsDialog()
    {
        auto* registry = bvo::osmero::DynamicNetworkProxyCredentialsProviderFactory::instance();
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.test"), 3128);
        {
            Started s;
            start(s, {{credentialsKey, QStringList{"//user@proxy.test:3128"}}},
                  {{"//user@proxy.test:3128", "secret"}});
            QAuthenticator answer;
            QVERIFY(registry->getCredentials(proxy, &answer, this));
            QCOMPARE(answer.password(), QStringLiteral("secret"));
        }
        // Gone with the plug-in.
        QAuthenticator answer;
        QVERIFY(!registry->getCredentials(proxy, &answer, this));
    }

    // An entry is handed to the same requester twice; a third request means the proxy refused it,
    // so the user is asked. The entry for port 1 must come through all this unchanged.
    void storedEntryServesEachRequesterTwice()
    {
        Started s;
        start(s, {{credentialsKey, QStringList{"//user@proxy.test:3128", "//user@proxy.test:1"}}},
              {{"//user@proxy.test:3128", "secret"}, {"//user@proxy.test:1", "one"}});
        // Only the addresses are used, as two different requesters.
        int a = 0, b = 0;
        // Present although no dialog is due yet: one that opened by mistake would be counted,
        // where otherwise the test would hang on it.
        DialogAnswerer answerer(QStringLiteral("typed"), QStringLiteral("typed-secret"));
        for (int i = 0; i < 2; ++i) {
            QAuthenticator answer;
            QVERIFY(ask(*s.plugin, "proxy.test", 3128, &a, answer));
            QCOMPARE(answer.user(), QStringLiteral("user"));
            QCOMPARE(answer.password(), QStringLiteral("secret"));
        }
        QCOMPARE(answerer.dialogs(), 0);

        // The third time the user is asked, and the entry is rebuilt last.
        QAuthenticator answer;
        // The name already in the authenticator is what the dialog should offer.
        answer.setUser(QStringLiteral("user"));
        QVERIFY(ask(*s.plugin, "proxy.test", 3128, &a, answer));
        QCOMPARE(answerer.dialogs(), 1);
        QCOMPARE(answerer.messages().first(), QStringLiteral("The proxy proxy.test:3128 requires a username and a "
                                                             "password.\nServer said : "));
        QCOMPARE(answerer.shownUsers().first(), QStringLiteral("user"));
        QCOMPARE(answer.user(), QStringLiteral("typed"));
        QCOMPARE(answer.password(), QStringLiteral("typed-secret"));
        // The replaced entry is dropped and the new one appended, so the port 1 entry moves to the
        // front.
        QCOMPARE(s.setting(credentialsKey).toStringList(),
                 (QStringList{"//user@proxy.test:1", "//typed@proxy.test:3128"}));
        // Covers both passwords, as "typed-secret" contains "secret" too.
        QVERIFY(!s.settingsFile().contains("secret"));
        // The secret of the replaced user name must be gone as well, not only its entry.
        QCOMPARE(s.store->items(), (QMap<QString, QString>{{"//typed@proxy.test:3128", "typed-secret"},
                                                           {"//user@proxy.test:1", "one"}}));

        // Another requester gets the new entry twice, then is asked.
        for (int i = 0; i < 2; ++i) {
            QAuthenticator other;
            QVERIFY(ask(*s.plugin, "proxy.test", 3128, &b, other));
            QCOMPARE(other.user(), QStringLiteral("typed"));
        }
        QCOMPARE(answerer.dialogs(), 1);
        // The first requester's count came along with the rebuilt entry.
        QAuthenticator again;
        // Had the count started again from zero, this request would be served silently and the
        // dialogs would stay at one.
        QVERIFY(ask(*s.plugin, "proxy.test", 3128, &a, again));
        QCOMPARE(answerer.dialogs(), 2);
    }

    void otherPortIsAnotherProxy()
    {
        Started s;
        start(s, {{credentialsKey, QStringList{"//user@proxy.test:1"}}}, {{"//user@proxy.test:1", "one"}});
        DialogAnswerer answerer(QStringLiteral("u"), QStringLiteral("p"));
        QAuthenticator answer;
        QVERIFY(ask(*s.plugin, "proxy.test", 3128, this, answer));
        QCOMPARE(answerer.dialogs(), 1);
        // The entry for port 1 is kept: the host is the same but the proxy is not.
        QCOMPARE(s.setting(credentialsKey).toStringList(), (QStringList{"//user@proxy.test:1", "//u@proxy.test:3128"}));
        // Host names compare in any letter case, as the stored URLs keep
        // them in lower case.
        QVERIFY(ask(*s.plugin, "PROXY.test", 1, this, answer));
        QCOMPARE(answer.password(), QStringLiteral("one"));
        QVERIFY(ask(*s.plugin, "Proxy.Test", 3128, this, answer));
        QCOMPARE(answer.password(), QStringLiteral("p"));
        // Both requests in other letter case were served from entries, with no second dialog.
        QCOMPARE(answerer.dialogs(), 1);
    }

    void userNamesSurviveTheSetting_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("plain") << "jo";
        QTest::newRow("domain and at sign") << "CORP\\jo@corp.test";
        // Each of these characters means something in a URL. Left unescaped, "%41" would come back
        // as "A", and the colon would split the name into user and password.
        QTest::newRow("colon, slash, percent, blank") << "a:b/c%41 d";
        QTest::newRow("not ASCII") << "Jörg";
    }

    // Plays two runs: the first gets the name from the dialog, the second starts from nothing but
    // the setting and the secrets the first one left. No answerer exists in the second, so the
    // stored entry has to serve.
    void userNamesSurviveTheSetting()
    {
        QFETCH(QString, user);
        QStringList stored;
        QMap<QString, QString> secrets;
        {
            Started s;
            start(s, {});
            DialogAnswerer answerer(user, QStringLiteral("pw:@/"));
            QAuthenticator answer;
            QVERIFY(ask(*s.plugin, "proxy.test", 3128, this, answer));
            stored = s.setting(credentialsKey).toStringList();
            secrets = s.store->items();
        }
        Started s;
        start(s, {{credentialsKey, stored}}, secrets);
        QAuthenticator answer;
        QVERIFY(ask(*s.plugin, "proxy.test", 3128, this, answer));
        QCOMPARE(answer.user(), user);
        QCOMPARE(answer.password(), QStringLiteral("pw:@/"));
        // Loading must leave the list as it was written, or entries would change from run to run.
        QCOMPARE(s.setting(credentialsKey).toStringList(), stored);
    }

    // One cancel ends all answers for the run, for other proxies and other requesters too.
    void cancelStopsEveryAnswer()
    {
        Started s;
        start(s, {{credentialsKey, QStringList{"//user@proxy.test:3128"}}}, {{"//user@proxy.test:3128", "secret"}});
        DialogAnswerer answerer(QStringLiteral("u"), QStringLiteral("p"), false);
        QAuthenticator answer;
        QVERIFY(!ask(*s.plugin, "other.test", 8080, this, answer));
        QCOMPARE(answerer.dialogs(), 1);
        QVERIFY(answer.user().isEmpty() && answer.password().isEmpty());
        // Stored entries included, and nobody is asked again.
        QVERIFY(!ask(*s.plugin, "proxy.test", 3128, this, answer));
        // A different address stands for a second requester, which must not get a dialog either.
        QVERIFY(!ask(*s.plugin, "other.test", 8080, &answer, answer));
        // Gives the 10 ms poll several turns, so that a dialog opened late would still be counted.
        QTest::qWait(50);
        QCOMPARE(answerer.dialogs(), 1);
        // Cancelling affects this run only: the stored entry stays for the next.
        QCOMPARE(s.setting(credentialsKey).toStringList(), QStringList{"//user@proxy.test:3128"});
    }

    void legacyPasswordsMove_data()
    {
        QTest::addColumn<bool>("storeAvailable");
        QTest::newRow("into the secure store") << true;
        QTest::newRow("store unavailable: this run only") << false;
    }

    void legacyPasswordsMove()
    {
        QFETCH(bool, storeAvailable);
        LogCapture log;
        Started s;
        // Three old forms: a full entry, one without the leading slashes, and one without a host.
        // The first two lose their password and gain the common form; the last can match no proxy
        // and is dropped.
        start(s, {{credentialsKey, QStringList{"//old:pw1@proxy.test:3128", "user:pw2@other.test:8080", "//user@:3128"}}},
              {}, storeAvailable);
        QCOMPARE(s.setting(credentialsKey).toStringList(),
                 (QStringList{"//old@proxy.test:3128", "//user@other.test:8080"}));
        QVERIFY2(!s.settingsFile().contains("pw"), s.settingsFile().constData());
        s.store->setAvailable(true);
        const QMap<QString, QString> moved{{"//old@proxy.test:3128", "pw1"}, {"//user@other.test:8080", "pw2"}};
        QCOMPARE(s.store->items(), storeAvailable ? moved : decltype(moved)());
        // One message for each password the store refused, so two here.
        QCOMPARE(log.count("serves this run only", 4), storeAvailable ? 0 : 2);
        s.store->setAvailable(storeAvailable);
        QAuthenticator answer;
        // With the store unavailable, this password can only come from the plug-in's memory, since
        // the setting no longer holds it.
        QVERIFY(ask(*s.plugin, "other.test", 8080, this, answer));
        QCOMPARE(answer.user(), QStringLiteral("user"));
        QCOMPARE(answer.password(), QStringLiteral("pw2"));
        QVERIFY(!log.messages().join('\n').contains("pw"));
    }

    void storeUnavailableKeepsTypedPasswordForTheRun()
    {
        LogCapture log;
        Started s;
        start(s, {}, {}, false);
        DialogAnswerer answerer(QStringLiteral("u"), QStringLiteral("typed-secret"));
        QAuthenticator answer;
        QVERIFY(ask(*s.plugin, "proxy.test", 3128, this, answer));
        QVERIFY(log.contains("The secure store can not keep the password of proxy proxy.test:3128", 4));
        // The entry is saved even so, without its password, so the user name is known in the next
        // run.
        QCOMPARE(s.setting(credentialsKey).toStringList(), QStringList{"//u@proxy.test:3128"});
        QVERIFY(!s.settingsFile().contains("typed-secret"));
        QAuthenticator second;
        QVERIFY(ask(*s.plugin, "proxy.test", 3128, this, second));
        // Served from memory: the store refused the password, and still there is no second dialog.
        QCOMPARE(second.password(), QStringLiteral("typed-secret"));
        QCOMPARE(answerer.dialogs(), 1);
        QVERIFY(!log.messages().join('\n').contains("typed-secret"));
    }

    // Two threads ask for the same proxy at once. The 300 ms delay keeps the first dialog open
    // long enough for the second request to arrive; it must wait for that answer and not open a
    // dialog of its own.
    void otherThreadsWaitForTheOpenDialog()
    {
        Started s;
        start(s, {});
        DialogAnswerer answerer(QStringLiteral("u"), QStringLiteral("p"), true, 300);
        int a = 0, b = 0;
        auto call = [&](void* requester) {
            QAuthenticator answer;
            const bool given = ask(*s.plugin, "proxy.test", 3128, requester, answer);
            return given ? answer.user() + ':' + answer.password() : QString();
        };
        QFuture<QString> first = QtConcurrent::run(call, static_cast<void*>(&a));
        QFuture<QString> second = QtConcurrent::run(call, static_cast<void*>(&b));
        // This wait also runs the event loop, without which the GUI thread could not answer the
        // workers. Taking a result before both have finished would block that thread for good.
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished() && second.isFinished(), 30000);
        QCOMPARE(first.result(), QStringLiteral("u:p"));
        QCOMPARE(second.result(), QStringLiteral("u:p"));
        QCOMPARE(answerer.dialogs(), 1);
    }

    void requestsThroughAnAuthenticatingProxy()
    {
        // The realm is the proxy's text, shown as it stands.
        ProxiedFile file(QStringLiteral("<b>Corp</b> %1"));
        QVERIFY(file.isReady());
        TestProxy& proxy = *file.proxy;
        const QByteArray& data = file.data;
        const QUrl& url = file.url;

        Started s;
        start(s, {{"net.proxy.policy", 2}, {"net.proxy.host", "127.0.0.1"}, {"net.proxy.port", proxy.port()}});
        const QString entry = QStringLiteral("//user@127.0.0.1:%1").arg(proxy.port());
        NetworkRequestsMonitoring monitor;
        {
            DialogAnswerer answerer(QStringLiteral("user"), QStringLiteral("secret"));
            NetworkAccessManager manager(&monitor);
            const auto reply = manager.getContent(url);
            QVERIFY(!reply.failed);
            QCOMPARE(reply.content, data);
            QCOMPARE(answerer.dialogs(), 1);
            // Joined with plus signs, because arg() would take the "%1" in the realm for a
            // placeholder. The plug-in's message must keep it, and the tags, literally.
            QCOMPARE(answerer.messages().first(),
                     QStringLiteral("The proxy 127.0.0.1:") + QString::number(proxy.port())
                         + QStringLiteral(" requires a username and a password.\nServer said : <b>Corp</b> %1"));
            QVERIFY(answerer.plainText());
        }
        QCOMPARE(s.setting(credentialsKey).toStringList(), QStringList{entry});
        QCOMPARE(s.store->items(), (QMap<QString, QString>{{entry, "secret"}}));
        QVERIFY(!s.settingsFile().contains("secret"));

        // A new run: the stored credentials serve without asking.
        s.plugin.reset();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        start(s, {{"net.proxy.policy", 2}, {"net.proxy.host", "127.0.0.1"}, {"net.proxy.port", proxy.port()},
                  {credentialsKey, QStringList{entry}}},
              {{entry, "secret"}});
        {
            // Types a wrong password, so a needless dialog could not pass unnoticed by leading to
            // a successful download.
            DialogAnswerer answerer(QStringLiteral("user"), QStringLiteral("wrong"));
            NetworkAccessManager manager(&monitor);
            QBuffer buffer;
            QVERIFY(manager.downloadIn(url, &buffer));
            QCOMPARE(buffer.data(), data);
            QCOMPARE(answerer.dialogs(), 0);
        }
        QVERIFY(proxy.requests().contains("pass 200"));
    }

    // The stored password is outdated. It is offered up to its limit of two, after which the
    // dialog supplies the right one, and the entry is replaced.
    void rejectedStoredPasswordServesTwiceThenTheUserIsAsked()
    {
        ProxiedFile file(QStringLiteral("Corp"));
        QVERIFY(file.isReady());
        const QString entry = QStringLiteral("//user@127.0.0.1:%1").arg(file.proxy->port());
        Started s;
        start(s,
              {{"net.proxy.policy", 2}, {"net.proxy.host", "127.0.0.1"}, {"net.proxy.port", file.proxy->port()},
               {credentialsKey, QStringList{entry}}},
              {{entry, "outdated"}});
        DialogAnswerer answerer(QStringLiteral("user"), QStringLiteral("secret"));
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        // Qt replaces the credentials it cached for the proxy.
        QtWarningGuard::expect(QRegularExpression("^QNetworkAccessCache::addEntry: overriding active cache entry"));
        QStringList results;
        // Three attempts at most, ending at the first success, as a request may fail while the old
        // password is still being offered.
        for (int i = 0; i < 3 && !results.contains("ok"); ++i)
            results.append(manager.getContent(file.url).failed ? "failed" : "ok");
        QCOMPARE(results.last(), QStringLiteral("ok"));
        QCOMPARE(answerer.dialogs(), 1);
        // Refused without credentials, then with the stored ones (Qt may
        // resend what it cached before asking again).
        QVERIFY(file.proxy->requests().count("407") >= 3);
        // The user name is unchanged, so the new password takes the place of the old under the
        // same key.
        QCOMPARE(s.store->items(), (QMap<QString, QString>{{entry, "secret"}}));
    }

    void cancelledProxyFailsTheRequest()
    {
        // The upstream port is never contacted, as the proxy passes nothing on without a login.
        TestProxy proxy(QStringLiteral("Corp"), 1);
        QVERIFY(proxy.port() != 0);
        Started s;
        start(s, {{"net.proxy.policy", 2}, {"net.proxy.host", "127.0.0.1"}, {"net.proxy.port", proxy.port()}});
        DialogAnswerer answerer(QStringLiteral("user"), QStringLiteral("secret"), false);
        NetworkRequestsMonitoring monitor;
        NetworkAccessManager manager(&monitor);
        LogCapture log;
        // The proxy's refusal, which the window words as such.
        const auto first = manager.getContent(QUrl(QStringLiteral("http://osmero.invalid/a")));
        QVERIFY(first.failed);
        QCOMPARE(first.error, QNetworkReply::ProxyAuthenticationRequiredError);
        // The second request fails as well, without another dialog, because the cancel holds for
        // the run.
        QVERIFY(manager.getContent(QUrl(QStringLiteral("http://osmero.invalid/b"))).failed);
        QCOMPARE(answerer.dialogs(), 1);
        QCOMPARE(log.count("Can't get proxy authentification", 5), 2);
        // One refusal per request: after the cancel nothing is sent again with empty credentials.
        QCOMPARE(proxy.requests(), (QStringList{"407", "407"}));
    }
};

// The dialogs and the options page are widgets, so a full QApplication is needed.
QTEST_MAIN(tst_NetworkProxy)
#include "tst_NetworkProxy.moc"
