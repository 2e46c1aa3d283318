/*
 * Sets the proxy variables of each row, puts the same query to EnvironmentProxyFactory and to Qt's
 * system look-up, and compares the two answers as text. The rows hold no expected result, since
 * Qt's answer is the reference; they only choose the cases. The environment belongs to the whole
 * process, so answersAsQt() clears it before and after each row.
 */
#include <vornik/EnvironmentProxyFactory.h>

#include <QtTest>

using bvo::EnvironmentProxyFactory;

// The proxies of the environment, answered as Qt's own look-up answers
// them from the same variables: a run handed over to a player keeps the
// proxies root gave it exactly as root's own run would use them.
class tst_EnvironmentProxyFactory : public QObject
{
    Q_OBJECT

private slots:
    void answersAsQt_data();
    void answersAsQt();
};

namespace {

// Every variable a row sets must be listed here, or its value would stay on for the rows that
// follow.
const char* const Variables[] = {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy"};

// Puts the proxies in one line of text, in their order, so that a failed comparison prints both
// answers in full.
QString described(const QList<QNetworkProxy>& proxies)
{
    QStringList parts;
    // User and password are filled in by a single arg() call, so a "%5" inside the user name is
    // not taken for the password's place.
    for (const QNetworkProxy& proxy : proxies)
        parts << QStringLiteral("%1 %2:%3 %4:%5 %6")
                     .arg(proxy.type())
                     .arg(proxy.hostName())
                     .arg(proxy.port())
                     .arg(proxy.user(), proxy.password())
                     .arg(int(proxy.capabilities()));
    return parts.join(QLatin1String("; "));
}

} // namespace

void tst_EnvironmentProxyFactory::answersAsQt_data()
{
    QTest::addColumn<QStringList>("environment"); // "name=value"
    QTest::addColumn<QString>("url");             // empty: a plain TCP connection to "host"

    const QString http = "http://center.example/";
    const QString https = "https://center.example/";
    QTest::newRow("none") << QStringList() << http;
    QTest::newRow("http with a password") << QStringList{"http_proxy=http://root:pw@proxy:3128"} << http;
    QTest::newRow("without a scheme") << QStringList{"http_proxy=proxy:3128"} << http;
    QTest::newRow("without a port") << QStringList{"http_proxy=http://proxy"} << http;
    QTest::newRow("https's own") << QStringList{"http_proxy=http://a:1", "https_proxy=http://b:2"} << https;
    QTest::newRow("https falls back on http's") << QStringList{"http_proxy=http://a:1"} << https;
    QTest::newRow("an https URL names no proxy") << QStringList{"http_proxy=https://a:1"} << http;
    QTest::newRow("socks") << QStringList{"http_proxy=socks5://proxy"} << http;
    QTest::newRow("socks resolving names") << QStringList{"https_proxy=socks5h://u:p@proxy:99"} << https;
    QTest::newRow("ftp") << QStringList{"ftp_proxy=http://f:3"} << "ftp://center.example/";
    QTest::newRow("any other scheme") << QStringList{"all_proxy=socks5://s:4"} << "ws://center.example/";
    // The two variables name different proxies, so the answer shows which one a plain connection
    // takes.
    QTest::newRow("a TCP connection") << QStringList{"http_proxy=http://a:1", "all_proxy=http://b:2"} << "";
    QTest::newRow("no_proxy: the host") << QStringList{"http_proxy=http://a:1", "no_proxy=center.example"} << http;
    QTest::newRow("no_proxy: a domain above")
        << QStringList{"http_proxy=http://a:1", "no_proxy=.example"} << "http://www.center.example/";
    QTest::newRow("no_proxy: a wildcard") << QStringList{"http_proxy=http://a:1", "no_proxy=*.example"} << http;
    QTest::newRow("no_proxy: a trailing dot") << QStringList{"http_proxy=http://a:1", "no_proxy=example."} << http;
    QTest::newRow("no_proxy: a list with blanks")
        << QStringList{"http_proxy=http://a:1", "no_proxy= other.org , center.example "} << http;
    // "center.example" ends with "ter.example", but not at a dot: a plain comparison of endings
    // would match it.
    QTest::newRow("no_proxy: a name that only ends alike")
        << QStringList{"http_proxy=http://a:1", "no_proxy=ter.example"} << http;
}

void tst_EnvironmentProxyFactory::answersAsQt()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, url);
    // Proxies set where the test is run would otherwise mix with the row's own.
    for (const char* name : Variables)
        qunsetenv(name);
    // The name ends at the first "=", and everything after it is the value, further "=" included.
    for (const QString& entry : environment)
        qputenv(entry.section('=', 0, 0).toLatin1().constData(), entry.section('=', 1).toLatin1());
    const QNetworkProxyQuery query = url.isEmpty()
                                         ? QNetworkProxyQuery(QStringLiteral("host"), 80, QString(),
                                                              QNetworkProxyQuery::TcpSocket)
                                         : QNetworkProxyQuery(QUrl(url));
    // Both look-ups must run before the variables are cleared below, so that they see the same
    // environment.
    const QString ours = described(EnvironmentProxyFactory::systemProxies(query));
    const QString qts = described(QNetworkProxyFactory::systemProxyForQuery(query));
    // Cleared before the comparison, because a failing QCOMPARE leaves the function at once.
    for (const char* name : Variables)
        qunsetenv(name);
    QCOMPARE(ours, qts);
}

QTEST_GUILESS_MAIN(tst_EnvironmentProxyFactory)
#include "tst_EnvironmentProxyFactory.moc"
