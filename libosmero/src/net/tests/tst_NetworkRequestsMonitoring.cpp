/*
 * Plays transfers by hand and checks the records and the speed that come out. A three-argument
 * update() with zeros starts a transfer, one with byte counts advances it, and one with the finish
 * flag ends it. The tests call updateSpeed() themselves instead of waiting for the timer, and the
 * expected figures treat such a call as closing a 2 s interval. Each test builds its own monitor,
 * so nothing carries over from one to the next.
 */
#include <bvo/osmero/NetworkRequestsMonitoring.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using bvo::osmero::NetworkRequestsMonitoring;

class tst_NetworkRequestsMonitoring : public QObject
{
    Q_OBJECT

private:
    // Looks the timer up by type among the monitor's children, so it relies on the speed timer
    // being the one QTimer there.
    static QTimer* speedTimer(NetworkRequestsMonitoring& monitor) { return monitor.findChild<QTimer*>(); }

private slots:
    void unknownUrlGivesEmptyRecord()
    {
        NetworkRequestsMonitoring monitor;
        const auto info = monitor.infos(QUrl("http://a/x"));
        QVERIFY(info.url.isEmpty());
        QVERIFY(!info.finished);
        QCOMPARE(monitor.totalDownloads(), 0);
    }

    void failedGetKeepsSecondFinishReport()
    {
        NetworkRequestsMonitoring monitor;
        const QUrl url("http://a/missing");
        QSignalSpy modified(&monitor, &NetworkRequestsMonitoring::modified);
        monitor.update(url, 0, 0);
        QVERIFY2(speedTimer(monitor)->isActive(), "a running transfer runs the speed timer");
        monitor.update(url, 0, 0, true, QNetworkReply::ContentNotFoundError);
        // The second report adds the HTTP status to a record already finished, and counts as a
        // change of its own: start, finish and this one make the three modified() signals.
        monitor.update(url, 0, 0, true, QNetworkReply::ContentNotFoundError, 404);

        const auto info = monitor.infos(url);
        QCOMPARE(info.url, url);
        QVERIFY(info.finished);
        QCOMPARE(info.error, QNetworkReply::ContentNotFoundError);
        QCOMPARE(info.httpStatus, 404);
        QVERIFY(!info.timer.isValid());
        QVERIFY(monitor.hasFailedRequests());
        QCOMPARE(modified.count(), 3);
        QVERIFY2(!speedTimer(monitor)->isActive(), "nothing runs any more");
    }

    void postRecordCreatedAtFinish()
    {
        NetworkRequestsMonitoring monitor;
        const QUrl url("http://a/rpc");
        // No start comes first, so the finish itself has to create the record, or the failure
        // would go unnoticed.
        monitor.update(url, 0, 0, true, QNetworkReply::InternalServerError, 500);
        const auto info = monitor.infos(url);
        QVERIFY2(info.url.isEmpty(), "only a start sets the URL");
        QVERIFY(info.finished);
        QVERIFY(monitor.hasFailedRequests());
    }

    void secondGetRestartsRecord()
    {
        NetworkRequestsMonitoring monitor;
        const QUrl url("http://a/file");
        monitor.update(url, 0, 0);
        monitor.update(url, 300, 300);
        monitor.update(url, 0, 0, true, QNetworkReply::NoError, 200);
        QVERIFY(!monitor.hasFailedRequests());
        // Speed after the last finish: the bytes of the partial interval.
        QCOMPARE(monitor.currentSpeed(), 300.0);
        // Closes the interval that holds the first transfer's 300 bytes, so that the 50.0 below
        // comes from the second transfer alone.
        monitor.updateSpeed();

        monitor.update(url, 0, 0);
        auto info = monitor.infos(url);
        QVERIFY(!info.finished);
        QCOMPARE(info.received, qint64(0));
        QVERIFY(info.timer.isValid());

        // The restart set received back to 0, yet the progression keeps the earlier bytes: 300 +
        // 100 = 400 transferred, against an expected size that is not added up.
        monitor.update(url, 100, 300);
        info = monitor.infos(url);
        QCOMPARE(info.progression.transferred, quint32(400));
        QCOMPARE(info.progression.expected, quint32(300));
        monitor.updateSpeed();
        QCOMPARE(monitor.currentSpeed(), 50.0); // 100 bytes over 2 s
        QCOMPARE(monitor.totalDownloads(), 1);
    }

    // Two transfers of one URL report out of step: the one behind never
    // takes bytes back (once this wrapped to about 9.2e18 B/s).
    void transfersOutOfStepNeverWrap()
    {
        NetworkRequestsMonitoring monitor;
        const QUrl url("http://a/file");
        monitor.update(url, 0, 0);
        monitor.update(url, 0, 0);
        monitor.update(url, 1000, 4000);
        // 200 lies behind the 1000 already reported and adds nothing; the 1200 after it adds only
        // the 200 above 1000, so 1200 bytes count in total.
        monitor.update(url, 200, 4000);
        monitor.update(url, 1200, 4000);
        monitor.updateSpeed();
        QCOMPARE(monitor.currentSpeed(), 600.0); // 1200 bytes over 2 s
        QCOMPARE(monitor.infos(url).progression.transferred, quint32(1200));
        QCOMPARE(monitor.infos(url).received, qint64(1200));
    }

    void speedIsBytesOverInterval()
    {
        NetworkRequestsMonitoring monitor;
        const QUrl a("http://a/1"), b("http://a/2");
        monitor.update(a, 0, 0);
        monitor.update(b, 0, 0);
        monitor.update(a, 600000, 2000000);
        monitor.update(b, 400000, 2000000);
        monitor.updateSpeed();
        QCOMPARE(monitor.currentSpeed(), 500000.0);

        // A tick without bytes soon after an active one keeps the figure.
        monitor.updateSpeed();
        QCOMPARE(monitor.currentSpeed(), 500000.0);

        // The end of one transfer leaves the timer running for the other. The last one stops it,
        // and with no bytes since the last tick the speed falls to 0.
        monitor.update(a, 0, 0, true);
        QVERIFY(speedTimer(monitor)->isActive());
        monitor.update(b, 0, 0, true);
        QVERIFY(!speedTimer(monitor)->isActive());
        QCOMPARE(monitor.currentSpeed(), 0.0);
        QCOMPARE(monitor.downloads().size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_NetworkRequestsMonitoring)
#include "tst_NetworkRequestsMonitoring.moc"
