#include <vornik/StopSignals.h>

#include <QtTest>

#include <csignal>

using bvo::StopSignals;

namespace {

// The handler the process has for the signal now.
void (*currentHandler(int signalNumber))(int)
{
    struct sigaction action = {};
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

} // namespace

class tst_StopSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalReachesTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // The process survives the signal, which arrives as received() once the
    // loop turns; the default handler is back afterwards.
    void signalReachesTheEventLoop()
    {
        QFETCH(int, signalNumber);
        {
            StopSignals stop;
            QVERIFY(stop.isWatching());
            QSignalSpy received(&stop, &StopSignals::received);
            QCOMPARE(::raise(signalNumber), 0);
            QCOMPARE(received.count(), 0);
            QVERIFY(received.wait(5000));
            QCOMPARE(received.takeFirst().at(0).toInt(), signalNumber);
        }
        QVERIFY(currentHandler(signalNumber) == SIG_DFL);
    }

    // A second watcher would steal the first one's signals: it watches nothing.
    void onlyOneWatcherAtATime()
    {
        StopSignals first;
        {
            StopSignals second;
            QVERIFY(!second.isWatching());
        }
        QVERIFY2(currentHandler(SIGTERM) != SIG_DFL, "the second one leaves the first one's handler");
        QSignalSpy received(&first, &StopSignals::received);
        QCOMPARE(::raise(SIGTERM), 0);
        QVERIFY(received.wait(5000));
    }
};

QTEST_GUILESS_MAIN(tst_StopSignals)
#include "tst_StopSignals.moc"
