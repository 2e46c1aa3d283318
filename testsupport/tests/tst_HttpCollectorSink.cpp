/*
 * Sends one handwritten HTTP request to the collector and compares what it recorded with the bytes
 * sent. A raw socket is used because an HTTP client class could encode the target or merge the
 * headers before they leave.
 */
#include "HttpCollectorSink.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

class tst_HttpCollectorSink : public QObject
{
    Q_OBJECT

private slots:
    // Tests compare targets byte for byte: nothing may be decoded or
    // normalised on the way.
    void recordsTheTargetAndHeadersAsSent()
    {
        HttpCollectorSink collector;
        QVERIFY2(collector.start(), qPrintable(collector.errorString()));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, collector.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /__utm.gif?a=%2F%252F&b=<x>+y&c HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "User-Agent: Osmero/3.8 ( X11 )\r\nX-Twice: 1\r\nX-Twice: 2\r\n\r\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        // The bytes being written does not mean they were read and parsed, so the test waits for
        // the complete request.
        QVERIFY(collector.waitForRequests(1));

        const HttpCollectorSink::Request request = collector.requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QByteArray("/__utm.gif?a=%2F%252F&b=<x>+y&c"));
        // The name is asked for in lower case although it was sent as "User-Agent": the lookup
        // ignores case. For the repeated X-Twice the first value counts.
        QCOMPARE(request.header("user-agent"), QByteArray("Osmero/3.8 ( X11 )"));
        QCOMPARE(request.header("X-Twice"), QByteArray("1"));
        // "%252F" must not become "%2F", nor "+" a space, and "c" without an equals sign gives an
        // empty value.
        const QList<QPair<QByteArray, QByteArray>> query{{"a", "%2F%252F"}, {"b", "<x>+y"}, {"c", ""}};
        QCOMPARE(request.query(), query);
    }
};

QTEST_GUILESS_MAIN(tst_HttpCollectorSink)
#include "tst_HttpCollectorSink.moc"
