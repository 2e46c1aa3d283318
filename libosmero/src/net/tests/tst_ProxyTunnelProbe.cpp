#include "net/ProxyTunnelProbe.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using bvo::osmero::ProxyTunnelProbe;

class tst_ProxyTunnelProbe : public QObject
{
    Q_OBJECT

private slots:
    // What a proxy sends is an outsider's text: only a whole status line
    // gives a status.
    void status_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("status");
        QTest::newRow("tinyproxy's refusal") << QByteArray("HTTP/1.0 401 Unauthorized") << 401;
        QTest::newRow("squid's refusal") << QByteArray("HTTP/1.1 407 Proxy Authentication Required") << 407;
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.1 502") << 502;
        QTest::newRow("empty: no answer") << QByteArray() << 0;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2") << 0;
        QTest::newRow("no number") << QByteArray("HTTP/1.1 Unauthorized") << 0;
        QTest::newRow("a number too long") << QByteArray("HTTP/1.1 4011 Unauthorized") << 0;
        QTest::newRow("a number too short") << QByteArray("HTTP/1.1 40 Unauthorized") << 0;
        QTest::newRow("a sign") << QByteArray("HTTP/1.1 -401 Unauthorized") << 0;
    }

    void status()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, status);
        QCOMPARE(ProxyTunnelProbe::status(line), status);
    }

    // A proxy that takes the connection and never answers gives no answer,
    // once the time given has passed: the probe never waits longer.
    void silentProxy()
    {
        QTcpServer silent; // the system takes connections; nothing here reads them
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QNetworkProxy proxy(QNetworkProxy::HttpProxy, "127.0.0.1", silent.serverPort());
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(ProxyTunnelProbe::answer(proxy, QUrl("https://osmero.invalid/"), 300), QByteArray());
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
    }
};

QTEST_GUILESS_MAIN(tst_ProxyTunnelProbe)
#include "tst_ProxyTunnelProbe.moc"
