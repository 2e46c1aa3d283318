#include <bvo/osmero/PacProxyFactory.h>

#include "LogCapture.h"

#include <QtTest>

using bvo::osmero::net::PacProxyFactory;

namespace {

// "http a:8080", "socks5 b:1080", "direct": easy to compare and to read.
QStringList describe(const QList<QNetworkProxy>& proxies)
{
    QStringList texts;
    for (const QNetworkProxy& proxy : proxies) {
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            texts << QStringLiteral("direct");
            break;
        case QNetworkProxy::HttpProxy:
            texts << QStringLiteral("http %1:%2").arg(proxy.hostName()).arg(proxy.port());
            break;
        case QNetworkProxy::Socks5Proxy:
            texts << QStringLiteral("socks5 %1:%2").arg(proxy.hostName()).arg(proxy.port());
            break;
        default:
            texts << QStringLiteral("other");
        }
        if (!proxy.user().isEmpty() || !proxy.password().isEmpty())
            texts.last() += QStringLiteral(" with credentials");
    }
    return texts;
}

const QUrl anyUrl(QStringLiteral("http://www.example.com/file"));

} // namespace

class tst_PacProxyFactory : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void scriptSeesStrippedUrl_data();
    void scriptSeesStrippedUrl();
    void scriptSeesNothingOfTheEngine();
    void badlyInitialized();
    void initializationError_data();
    void initializationError();
    void executionError_data();
    void executionError();
    void loopingScriptIsStopped_data();
    void loopingScriptIsStopped();
    void laterScriptsShareTheEngine();
};

void tst_PacProxyFactory::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("proxy, socks, direct")
        << "PROXY a:8080; SOCKS b:1080; DIRECT" << QStringList{"http a:8080", "socks5 b:1080", "direct"};
    QTest::newRow("direct ends the list") << "DIRECT; PROXY a:1" << QStringList{"direct"};
    QTest::newRow("SOCKS5 is no SOCKS word") << "SOCKS5 s:1080" << QStringList{"http s:1080"};
    QTest::newRow("lower-case socks") << "socks s:1080" << QStringList{"http s:1080"};
    QTest::newRow("no port") << "PROXY h" << QStringList{"http h:0"};
    QTest::newRow("host alone") << "h" << QStringList{"http h:0"};
    QTest::newRow("host and port alone") << "h:3128" << QStringList{"http h:3128"};
    QTest::newRow("port out of range") << "PROXY h:70000" << QStringList{"http h:0"};
    QTest::newRow("port not a number") << "PROXY h:http" << QStringList{"http h:0"};
    QTest::newRow("extra blanks") << "  PROXY   a:1  ;\tDIRECT " << QStringList{"http a:1", "direct"};
    // Parts without a host give no proxy.
    QTest::newRow("trailing separator") << "PROXY a:8080;" << QStringList{"http a:8080"};
    QTest::newRow("empty answer") << "" << QStringList{};
    QTest::newRow("no host") << "PROXY :8080; ;; DIRECT" << QStringList{"direct"};
    QTest::newRow("colon before blank") << "PROXY:80 x" << QStringList{"http x:0"};
}

void tst_PacProxyFactory::answers()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, expected);

    PacProxyFactory factory;
    QVERIFY(factory.setScript(QStringLiteral("function FindProxyForURL(url, host) { return \"%1\"; }").arg(answer)));
    QCOMPARE(describe(factory.queryProxy(anyUrl)), expected);
}

void tst_PacProxyFactory::scriptSeesStrippedUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("logged");

    QTest::newRow("user, password, query, fragment")
        << QUrl(QStringLiteral("http://joe:secret@example.com:8080/a/b?token=1#part"))
        << "Url http://joe@example.com:8080/a/b?token=1#part match rules http://example.com:8080/a/b example.com";
    QTest::newRow("plain") << QUrl(QStringLiteral("https://example.com/"))
                           << "Url https://example.com/ match rules https://example.com/ example.com";
}

void tst_PacProxyFactory::scriptSeesStrippedUrl()
{
    QFETCH(QUrl, url);
    QFETCH(QString, logged);

    PacProxyFactory factory;
    QVERIFY(factory.setScript(QStringLiteral("function FindProxyForURL(url, host) { return url + ' ' + host; }")));
    LogCapture log;
    factory.queryProxy(url);
    QVERIFY2(log.messages(0).contains(logged), qPrintable(log.messages().join(QLatin1Char('\n'))));
    QVERIFY2(!log.contains(QStringLiteral("secret")), "the password reached the log");
}

void tst_PacProxyFactory::scriptSeesNothingOfTheEngine()
{
    // Called without a this object, and the variables of the call are not
    // visible to the script.
    PacProxyFactory factory;
    QVERIFY(factory.setScript(QStringLiteral(
        "var global = this;"
        "function FindProxyForURL(u, h) {"
        "  return 'PROXY ' + (this === global) + '.' + typeof findProxy + '.' + typeof url + ':1';"
        "}")));
    QCOMPARE(describe(factory.queryProxy(anyUrl)), QStringList{"http true.undefined.undefined:1"});
}

void tst_PacProxyFactory::badlyInitialized()
{
    LogCapture log;
    PacProxyFactory factory;
    QVERIFY(factory.queryProxy(anyUrl).isEmpty());
    QCOMPARE(log.count(QStringLiteral("Pac file badly initialized"), 5), 1);

    QVERIFY(factory.setScript(QStringLiteral("var FindProxyForURL = 'DIRECT';")));
    QVERIFY(factory.queryProxy(anyUrl).isEmpty());
    QCOMPARE(log.count(QStringLiteral("Pac file badly initialized"), 5), 2);
}

void tst_PacProxyFactory::initializationError_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("report");

    QTest::newRow("syntax error")
        << "function FindProxyForURL(url, host) {" << "Pac Script initialization error SyntaxError: Parse error at line 1";
    // The script's own text is not read as a placeholder.
    QTest::newRow("throws") << "\n\nthrow 'odd %2 text';" << "Pac Script initialization error odd %2 text at line 3";
}

void tst_PacProxyFactory::initializationError()
{
    QFETCH(QString, script);
    QFETCH(QString, report);

    PacProxyFactory factory;
    LogCapture log;
    QVERIFY(!factory.setScript(script));
    const QStringList errors = log.messages(5);
    QCOMPARE(errors.size(), 1);
    // The script's trace follows on the same line, its line ends escaped.
    QVERIFY2(errors.first().startsWith(report + QLatin1String("\\n")), qPrintable(errors.first()));
}

void tst_PacProxyFactory::executionError_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("report");

    QTest::newRow("throws") << "\nthrow new Error('no way');" << "Pac Script execution error Error: no way at line 2";
    QTest::newRow("wrong argument count")
        << "return isPlainHostName();" << "Pac Script execution error Error: isPlainHostName() take 1 argument at line 1";
}

void tst_PacProxyFactory::executionError()
{
    QFETCH(QString, body);
    QFETCH(QString, report);

    PacProxyFactory factory;
    QVERIFY(factory.setScript(QStringLiteral("function FindProxyForURL(url, host) {%1}").arg(body)));
    LogCapture log;
    QVERIFY(factory.queryProxy(anyUrl).isEmpty());
    const QStringList errors = log.messages(5);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(report + QLatin1String("\\n")), qPrintable(errors.first()));
}

void tst_PacProxyFactory::loopingScriptIsStopped_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("loopsWhenEvaluated");

    QTest::newRow("empty loop at load") << "while (true) {}" << true;
    QTest::newRow("empty loop in the call") << "function FindProxyForURL(u, h) { for (;;); }" << false;
    QTest::newRow("loop that catches its interruption")
        << "function FindProxyForURL(u, h) { for (;;) { try { for (;;) {} } catch (e) {} } }" << false;
    QTest::newRow("loop in a native callback")
        << "function FindProxyForURL(u, h) { [2, 1].sort(function(a, b) { for (;;); }); }" << false;
}

void tst_PacProxyFactory::loopingScriptIsStopped()
{
    QFETCH(QString, script);
    QFETCH(bool, loopsWhenEvaluated);

    PacProxyFactory factory;
    factory.setTimeLimit(200);
    LogCapture log;
    QCOMPARE(factory.setScript(script), !loopsWhenEvaluated);
    if (!loopsWhenEvaluated)
        QVERIFY(factory.queryProxy(anyUrl).isEmpty());
    QCOMPARE(log.count(QStringLiteral("Pac Script stopped after 200 ms"), 5), 1);

    // The engine still serves the next script.
    QVERIFY(factory.setScript(QStringLiteral("function FindProxyForURL(u, h) { return 'PROXY p:1'; }")));
    QCOMPARE(describe(factory.queryProxy(anyUrl)), QStringList{"http p:1"});
}

void tst_PacProxyFactory::laterScriptsShareTheEngine()
{
    PacProxyFactory factory;
    QVERIFY(factory.setScript(QStringLiteral("isPlainHostName.mark = 'kept'; var port = 81;")));
    // The PAC functions are installed once: the mark survives the second
    // script, and so do the first script's globals.
    QVERIFY(factory.setScript(
        QStringLiteral("function FindProxyForURL(u, h) { return 'PROXY ' + isPlainHostName.mark + ':' + port; }")));
    QCOMPARE(describe(factory.queryProxy(anyUrl)), QStringList{"http kept:81"});
}

QTEST_GUILESS_MAIN(tst_PacProxyFactory)
#include "tst_PacProxyFactory.moc"
