/*
 * Checks which proxies the factory answers for each mix of options, how its wpad discovery walks
 * the domain, and that an HTTP client really goes through the proxy chosen. Lookups go to a fake
 * resolver that init() installs and cleanup() removes around every row, and the proxy variables
 * are cleared at the same two points, so rows don't affect each other. The discovery tests compare
 * both the names looked up and the captured log lines. The last test sends a real request to a
 * small proxy on the loopback address.
 */
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/NetworkProxyFactory.h>
#include <bvo/osmero/NetworkRequestsMonitoring.h>

#include "LogCapture.h"
#include "net/proxy/HostResolver.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using bvo::osmero::NetworkAccessManager;
using bvo::osmero::NetworkRequestsMonitoring;
using bvo::osmero::net::HostResolver;
using bvo::osmero::net::NetworkProxyFactory;

// Lets the enum travel in a QVariant, which the "answer" column of wpadWalk_data() and its QFETCH
// need.
Q_DECLARE_METATYPE(QHostInfo::HostInfoError)

namespace {

// A local domain and lookups from a table (every other name is not found),
// recording the names asked for.
class FakeResolver : public HostResolver
{
public:
    QHostInfo fromName(const QString& name) override
    {
        // Recorded before the answer is known, so failed lookups count too, in the order asked and
        // with repeats kept.
        lookups.append(name);
        QHostInfo info;
        info.setHostName(name);
        // The table can also hold an error other than HostNotFound, which is how a row plays a
        // lookup that broke down.
        const QHostInfo::HostInfoError error = answers.value(name, QHostInfo::HostNotFound);
        info.setError(error);
        // An address reserved for documentation: it makes the answer complete, and the discovery
        // looks at the error alone.
        if (error == QHostInfo::NoError)
            info.setAddresses({QHostAddress(QStringLiteral("192.0.2.1"))});
        return info;
    }
    QString localHostName() override { return QStringLiteral("box"); }
    QString localDomainName() override { return domain; }

    QString domain = QStringLiteral("corp.example.com");
    QHash<QString, QHostInfo::HostInfoError> answers;
    QStringList lookups;
};

// A forward HTTP proxy on 127.0.0.1 that answers every request with "proxied"
// and keeps the request lines it received.
class LoopbackProxy : public QTcpServer
{
public:
    LoopbackProxy()
    {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QStringList requestLines;

private:
    // A request may arrive in pieces: they gather in the socket's buffer until the blank line that
    // ends the headers, and nothing is answered before. A body is not expected.
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        requestLines.append(QString::fromLatin1(buffer.left(buffer.indexOf("\r\n"))));
        // The 4 is the length of the blank line's "\r\n\r\n", which goes along with the headers.
        buffer.remove(0, end + 4);
        // Content-Length must stay the length of the body: "proxied" has 7 bytes.
        // disconnectFromHost() then closes only after the pending bytes are written.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// Turns a proxy list into texts that QCOMPARE can show when they differ. The order is kept; user,
// password and whatever a direct entry carries besides its type are left out.
QStringList describe(const QList<QNetworkProxy>& proxies)
{
    QStringList texts;
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            texts << QStringLiteral("direct");
        else if (proxy.type() == QNetworkProxy::HttpProxy)
            texts << QStringLiteral("http %1:%2").arg(proxy.hostName()).arg(proxy.port());
        else
            texts << QStringLiteral("other %1:%2").arg(proxy.hostName()).arg(proxy.port());
    }
    return texts;
}

// Both spellings are listed, since a variable left set on the machine under either could change
// what the system proxy rows find.
const char* const proxyVariables[] = {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                      "NO_PROXY", "all_proxy", "ALL_PROXY"};

} // namespace

class tst_NetworkProxyFactory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void proxies_data();
    void proxies();
    void options();
    void localPacRunsDiscoveryOnce();
    void combinedOptionsRunNoDiscovery();
    void wpadWalk_data();
    void wpadWalk();
    void match_data();
    void match();
    void httpClientUsesInstalledFactory_data();
    void httpClientUsesInstalledFactory();

private:
    FakeResolver* m_resolver = nullptr;
};

// Runs before each data row, so each starts without proxy variables and with a resolver whose
// table and record are empty.
void tst_NetworkProxyFactory::init()
{
    for (const char* name : proxyVariables)
        qunsetenv(name);
    m_resolver = new FakeResolver;
    HostResolver::install(m_resolver);
}

// The order matters: the application factory goes first, deleted by Qt, and the resolver is
// uninstalled before it is deleted, so that current() can't return a dangling pointer. This runs
// after a failed row as well.
void tst_NetworkProxyFactory::cleanup()
{
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    HostResolver::install(nullptr);
    delete m_resolver;
    m_resolver = nullptr;
    for (const char* name : proxyVariables)
        qunsetenv(name);
}

void tst_NetworkProxyFactory::proxies_data()
{
    QTest::addColumn<QList<int>>("options"); // enabled in this order
    QTest::addColumn<QStringList>("custom"); // HTTP proxies host:port
    QTest::addColumn<QStringList>("environment"); // name=value
    QTest::addColumn<QString>("url"); // empty: a plain socket query
    QTest::addColumn<QStringList>("expected");

    const QString url = QStringLiteral("http://www.example.com/file");
    const QStringList system{QStringLiteral("http_proxy=http://sys.test:3128")};

    // The environment names a proxy here, yet the answer is direct: the system's settings count
    // only once SystemProxy is on.
    QTest::newRow("new factory") << QList<int>{} << QStringList{} << system << url << QStringList{"direct"};
    QTest::newRow("new factory, socket query")
        << QList<int>{} << QStringList{} << system << QString() << QStringList{"direct"};
    QTest::newRow("custom without proxies")
        << QList<int>{NetworkProxyFactory::CustomProxies} << QStringList{} << QStringList{} << url
        << QStringList{"direct"};
    // Both custom proxies come back in the order added, and the system's is not appended after
    // them.
    QTest::newRow("custom wins over system")
        << QList<int>{NetworkProxyFactory::CustomProxies, NetworkProxyFactory::SystemProxy}
        << QStringList{"a.test:1", "b.test:2"} << system << url << QStringList{"http a.test:1", "http b.test:2"};
    QTest::newRow("custom for a socket query")
        << QList<int>{NetworkProxyFactory::CustomProxies} << QStringList{"a.test:1"} << QStringList{} << QString()
        << QStringList{"http a.test:1"};
    // CustomProxies is on but its list is empty, so the choice moves on to sys.test instead of
    // ending at a direct connection.
    QTest::newRow("empty custom list falls to system")
        << QList<int>{NetworkProxyFactory::CustomProxies, NetworkProxyFactory::SystemProxy} << QStringList{}
        << system << url << QStringList{"http sys.test:3128"};
    QTest::newRow("custom list not enabled")
        << QList<int>{NetworkProxyFactory::SystemProxy} << QStringList{"a.test:1"} << system << url
        << QStringList{"http sys.test:3128"};
    QTest::newRow("system excludes no_proxy hosts")
        << QList<int>{NetworkProxyFactory::SystemProxy} << QStringList{}
        << (system + QStringList{"no_proxy=example.com"}) << url << QStringList{"direct"};
    QTest::newRow("https through https_proxy")
        << QList<int>{NetworkProxyFactory::SystemProxy} << QStringList{}
        << QStringList{"https_proxy=http://secure.test:8443"} << "https://www.example.com/" << QStringList{"http secure.test:8443"};
    QTest::newRow("system without settings")
        << QList<int>{NetworkProxyFactory::SystemProxy} << QStringList{} << QStringList{} << url
        << QStringList{"direct"};
    // The discovery runs against a resolver that knows no host, and the system proxy in the
    // environment stays unused because its own bit is off.
    QTest::newRow("only LocalPac") << QList<int>{NetworkProxyFactory::LocalPac} << QStringList{} << system << url
                                   << QStringList{"direct"};
}

void tst_NetworkProxyFactory::proxies()
{
    QFETCH(QList<int>, options);
    QFETCH(QStringList, custom);
    QFETCH(QStringList, environment);
    QFETCH(QString, url);
    QFETCH(QStringList, expected);

    for (const QString& variable : environment) {
        const int equals = variable.indexOf(QLatin1Char('='));
        qputenv(variable.left(equals).toLatin1().constData(), variable.mid(equals + 1).toLatin1());
    }
    NetworkProxyFactory factory;
    for (int option : options)
        factory.enable(NetworkProxyFactory::Option(option), true);
    for (const QString& proxy : custom) {
        // A custom entry needs both parts: "a.test:1" gives host a.test and port 1, while one
        // without a colon would leave at(1) out of range.
        const QStringList hostAndPort = proxy.split(QLatin1Char(':'));
        factory.addProxy(QNetworkProxy(QNetworkProxy::HttpProxy, hostAndPort.at(0), hostAndPort.at(1).toUShort()));
    }

    const QNetworkProxyQuery query = url.isEmpty()
        ? QNetworkProxyQuery(QStringLiteral("www.example.com"), 80)
        : QNetworkProxyQuery(QUrl(url));
    const QList<QNetworkProxy> answer = factory.queryProxy(query);
    QCOMPARE(describe(answer), expected);
    // describe() writes "direct" for any NoProxy entry whatever else it holds, so the remaining
    // fields are checked here.
    if (expected == QStringList{"direct"}) {
        // A plain direct entry: nothing else in it.
        QVERIFY(answer.first().hostName().isEmpty());
        QCOMPARE(answer.first().port(), quint16(0));
        QVERIFY(answer.first().user().isEmpty() && answer.first().password().isEmpty());
    }
}

void tst_NetworkProxyFactory::options()
{
    NetworkProxyFactory factory;
    QVERIFY(factory.isEnabled(NetworkProxyFactory::Disabled));
    QVERIFY(!factory.isEnabled(NetworkProxyFactory::SystemProxy));

    // With no bit set, clearing one must leave zero; code that toggled the bit would switch
    // CustomProxies on here.
    factory.enable(NetworkProxyFactory::CustomProxies, false);
    QVERIFY2(factory.isEnabled(NetworkProxyFactory::Disabled), "clearing an unset bit set something");

    factory.enable(NetworkProxyFactory::SystemProxy, true);
    QVERIFY(factory.isEnabled(NetworkProxyFactory::SystemProxy));
    QVERIFY(!factory.isEnabled(NetworkProxyFactory::Disabled));
    // Asking for two bits at once needs both: SystemProxy alone is on, so the combination counts
    // as not enabled.
    QVERIFY(!factory.isEnabled(NetworkProxyFactory::Option(NetworkProxyFactory::SystemProxy
                                                           | NetworkProxyFactory::CustomProxies)));

    factory.enable(NetworkProxyFactory::SystemProxy, false);
    QVERIFY(!factory.isEnabled(NetworkProxyFactory::SystemProxy));
    QVERIFY(factory.isEnabled(NetworkProxyFactory::Disabled));
}

void tst_NetworkProxyFactory::localPacRunsDiscoveryOnce()
{
    m_resolver->domain = QStringLiteral("corp.example.com");
    // Must exist before enable(), whose discovery writes the messages compared below.
    LogCapture log;
    NetworkProxyFactory factory;

    factory.enable(NetworkProxyFactory::LocalPac, true);
    const QStringList expected{
        QStringLiteral("Looking for pac configuration on local domain"),
        QStringLiteral("Looking for domain wpad.corp.example.com"),
        QStringLiteral("Domain wpad.corp.example.com Not found"),
        QStringLiteral("Looking for domain wpad.example.com"),
        QStringLiteral("Domain wpad.example.com Not found"),
        QStringLiteral("No pac configuration found on this domain"),
        QStringLiteral("No valid PAC file found"),
    };
    // Compares the whole log in order: two candidates with two lines each, between the opening
    // line and the two closing ones.
    QCOMPARE(log.messages(), expected);
    QCOMPARE(log.count(QStringLiteral("No valid PAC file found"), 3), 1);
    QCOMPARE(m_resolver->lookups.size(), 2);
    QVERIFY(factory.isEnabled(NetworkProxyFactory::LocalPac));

    // Already on: nothing runs again.
    factory.enable(NetworkProxyFactory::LocalPac, true);
    QCOMPARE(m_resolver->lookups.size(), 2);
    QCOMPARE(log.count(QStringLiteral("No valid PAC file found")), 1);

    // Off and on again: the discovery runs again. A host that is found still
    // gives no configuration.
    m_resolver->answers.insert(QStringLiteral("wpad.corp.example.com"), QHostInfo::NoError);
    // The bit has to go off first, as enabling an option that is already on starts no discovery.
    factory.enable(NetworkProxyFactory::LocalPac, false);
    QVERIFY(!factory.isEnabled(NetworkProxyFactory::LocalPac));
    factory.enable(NetworkProxyFactory::LocalPac, true);
    // The first candidate now resolves and ends the walk, so the second discovery adds one lookup
    // to the earlier two.
    QCOMPARE(m_resolver->lookups.size(), 3);
    QVERIFY(log.contains(QStringLiteral("Domain wpad.corp.example.com found"), 0));
    // Still 1, from the first discovery, because the second found a host. The message about a
    // valid PAC file rises to 2, since a host alone is no configuration.
    QCOMPARE(log.count(QStringLiteral("No pac configuration found on this domain")), 1);
    QCOMPARE(log.count(QStringLiteral("No valid PAC file found"), 3), 2);
}

void tst_NetworkProxyFactory::combinedOptionsRunNoDiscovery()
{
    NetworkProxyFactory factory;
    // The combined value differs from LocalPac itself, so enable() sets both bits without looking
    // anything up.
    factory.enable(NetworkProxyFactory::Option(NetworkProxyFactory::LocalPac | NetworkProxyFactory::SystemProxy), true);
    QVERIFY(m_resolver->lookups.isEmpty());
    QVERIFY(factory.isEnabled(NetworkProxyFactory::LocalPac));
    QVERIFY(factory.isEnabled(NetworkProxyFactory::SystemProxy));
}

// Each row gives the exact names expected in order, so a step too many or too few fails it. When
// "answering" is empty, the value in "answer" is not used.
void tst_NetworkProxyFactory::wpadWalk_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("answering"); // the one host that resolves, if any
    QTest::addColumn<QHostInfo::HostInfoError>("answer");
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<QString>("url");

    QTest::newRow("three labels, none found")
        << "corp.example.com" << QString() << QHostInfo::NoError
        << QStringList{"wpad.corp.example.com", "wpad.example.com"} << QString();
    QTest::newRow("four labels")
        << "a.corp.example.com" << QString() << QHostInfo::NoError
        << QStringList{"wpad.a.corp.example.com", "wpad.corp.example.com", "wpad.example.com"} << QString();
    QTest::newRow("two labels") << "example.com" << QString() << QHostInfo::NoError
                                << QStringList{"wpad.example.com"} << QString();
    // No dot at all: the bare "wpad." is tried once and the walk stops there.
    QTest::newRow("empty domain") << "" << QString() << QHostInfo::NoError << QStringList{"wpad."} << QString();
    QTest::newRow("found at once")
        << "corp.example.com" << "wpad.corp.example.com" << QHostInfo::NoError
        << QStringList{"wpad.corp.example.com"} << "http://wpad.corp.example.com/wpad.dat";
    // The URL is built from the domain that answered, not from the one the walk started with.
    QTest::newRow("found on the parent domain")
        << "corp.example.com" << "wpad.example.com" << QHostInfo::NoError
        << QStringList{"wpad.corp.example.com", "wpad.example.com"} << "http://wpad.example.com/wpad.dat";
    // A lookup that fails (no DNS server, time-out) finds nothing.
    QTest::newRow("failed lookup is no host")
        << "corp.example.com" << "wpad.corp.example.com" << QHostInfo::UnknownError
        << QStringList{"wpad.corp.example.com", "wpad.example.com"} << QString();
}

void tst_NetworkProxyFactory::wpadWalk()
{
    QFETCH(QString, domain);
    QFETCH(QString, answering);
    QFETCH(QHostInfo::HostInfoError, answer);
    QFETCH(QStringList, lookups);
    QFETCH(QString, url);

    m_resolver->domain = domain;
    if (!answering.isEmpty())
        m_resolver->answers.insert(answering, answer);
    LogCapture log;
    NetworkProxyFactory factory;
    QCOMPARE(factory.findWpadOnDomain(), QUrl(url));
    QCOMPARE(m_resolver->lookups, lookups);
    for (int i = 0; i < lookups.size(); ++i) {
        // A hit ends the walk, so only the last lookup can be one, and only in rows that expect a
        // URL.
        const bool found = i == lookups.size() - 1 && !url.isEmpty();
        const QString line = QStringLiteral("Domain %1 %2").arg(lookups.at(i), found ? "found" : "Not found");
        QVERIFY2(log.messages(0).contains(line), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
}

// "matches" is true when the rule applies to the host, that is, when none of its patterns covers
// it.
void tst_NetworkProxyFactory::match_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("matches");

    QTest::newRow("covered whole, any case") << QStringList{"*.example.com"} << "www.EXAMPLE.com" << false;
    QTest::newRow("only the beginning covered") << QStringList{"*.example.com"} << "www.example.com.evil.test"
                                                << true;
    QTest::newRow("second pattern") << QStringList{"intranet", "*.lan"} << "printer.LAN" << false;
    QTest::newRow("no pattern") << QStringList{} << "www.example.com" << true;
}

void tst_NetworkProxyFactory::match()
{
    QFETCH(QStringList, patterns);
    QFETCH(QString, host);
    QFETCH(bool, matches);

    NetworkProxyFactory factory;
    NetworkProxyFactory::CustomProxyRule rule;
    rule.hosts = patterns;
    QCOMPARE(factory.match(host, rule), matches);
}

void tst_NetworkProxyFactory::httpClientUsesInstalledFactory_data()
{
    QTest::addColumn<bool>("custom"); // else the system's settings

    QTest::newRow("custom proxy") << true;
    QTest::newRow("system proxy") << false;
}

// Takes the whole path from the installed factory to the bytes received, once for each source of
// proxies.
void tst_NetworkProxyFactory::httpClientUsesInstalledFactory()
{
    QFETCH(bool, custom);

    LoopbackProxy proxy;
    // No port is given, so the system picks a free one; serverPort() is valid only after this
    // call.
    QVERIFY2(proxy.listen(QHostAddress::LocalHost), qPrintable(proxy.errorString()));

    // On the heap because Qt deletes an application factory when another one, or null, replaces
    // it, as cleanup() does.
    auto* factory = new NetworkProxyFactory;
    if (custom) {
        factory->enable(NetworkProxyFactory::CustomProxies, true);
        factory->addProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
    } else {
        qputenv("http_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy.serverPort()));
        factory->enable(NetworkProxyFactory::SystemProxy, true);
    }
    QNetworkProxyFactory::setApplicationProxyFactory(factory); // Qt owns it now

    NetworkRequestsMonitoring monitor;
    // LoopbackProxy has no thread of its own: it can answer only while events are processed during
    // the request.
    NetworkAccessManager client(&monitor);
    // The origin's name never resolves: only the proxy can answer.
    const NetworkAccessManager::HttpData data = client.getContent(QUrl(QStringLiteral("http://origin.invalid/file")));
    QVERIFY2(!data.failed, "the request did not go through the proxy");
    QCOMPARE(data.content, QByteArray("proxied"));
    // The full URL in the request line is the form sent to a proxy; an origin server would be
    // asked for /file. Comparing the whole list also proves that one request was made.
    QCOMPARE(proxy.requestLines, QStringList{"GET http://origin.invalid/file HTTP/1.1"});
}

// The sockets need an event loop but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_NetworkProxyFactory)
#include "tst_NetworkProxyFactory.moc"
