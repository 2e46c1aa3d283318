#include "utils/OwnerThread.h"

#include "LogCapture.h"

#include <vornik/LogBound.h>
#include <vornik/Logger.h>

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using bvo::osmero::OwnerThread;

namespace {

// Runs `work` on a thread of its own and waits for it; with `serve` this
// thread delivers its events meanwhile, so calls the worker waits for are
// served; without it, what the worker posts stays pending.
void onWorker(const std::function<void()>& work, bool serve)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    if (serve)
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
    QVERIFY(thread->wait(10000));
}

} // namespace

class tst_OwnerThread : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void resultFromAnotherThread();
    void callForAGoneObjectIsDropped();
    void waitedCallLogsUnderCallersBound();
};

void tst_OwnerThread::run_data()
{
    QTest::addColumn<bool>("fromWorker");
    QTest::addColumn<int>("wait");
    QTest::addColumn<bool>("doneOnReturn");
    QTest::newRow("own thread") << false << int(OwnerThread::DontWait) << true;
    QTest::newRow("own thread, waiting") << false << int(OwnerThread::WaitForIt) << true;
    QTest::newRow("another thread") << true << int(OwnerThread::DontWait) << false;
    QTest::newRow("another thread, waiting") << true << int(OwnerThread::WaitForIt) << true;
}

// The call always runs on the object's thread; the caller sees it done on
// return unless it came from elsewhere without waiting.
void tst_OwnerThread::run()
{
    QFETCH(bool, fromWorker);
    QFETCH(int, wait);
    QFETCH(bool, doneOnReturn);
    QObject owner;
    QAtomicPointer<QThread> ranOn;
    QAtomicInt seenOnReturn{-1};
    const auto call = [&] {
        OwnerThread::run(&owner, OwnerThread::Wait(wait), [&ranOn] { ranOn.storeRelease(QThread::currentThread()); });
        seenOnReturn.storeRelease(ranOn.loadAcquire() ? 1 : 0);
    };
    if (fromWorker)
        onWorker(call, wait == OwnerThread::WaitForIt);
    else
        call();
    QCOMPARE(seenOnReturn.loadAcquire() == 1, doneOnReturn);
    QTRY_VERIFY(ranOn.loadAcquire());
    QCOMPARE(ranOn.loadAcquire(), owner.thread());
}

void tst_OwnerThread::resultFromAnotherThread()
{
    QObject owner;
    QThread* servedBy = nullptr;
    int answer = 0;
    onWorker([&] {
        answer = OwnerThread::result(&owner, [&servedBy] {
            servedBy = QThread::currentThread();
            return 42;
        });
    }, true);
    QCOMPARE(answer, 42);
    QCOMPARE(servedBy, owner.thread());
    QCOMPARE(OwnerThread::result(&owner, [] { return QStringLiteral("here"); }), QStringLiteral("here"));
}

void tst_OwnerThread::callForAGoneObjectIsDropped()
{
    bool ran = false;
    auto* owner = new QObject;
    onWorker([&] { OwnerThread::run(owner, OwnerThread::DontWait, [&ran] { ran = true; }); }, false);
    delete owner;
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

// A call the caller waits for logs under the bound the caller stands
// under, as if the caller logged it; one it does not wait for, under its
// own thread's.
void tst_OwnerThread::waitedCallLogsUnderCallersBound()
{
    QObject owner;
    LogCapture log;
    const QString line(2000, 'x');
    onWorker(
        [&] {
            bvo::LogBound bound(1 << 20, "cut");
            const bvo::LogBound::Scope scope(&bound);
            OwnerThread::run(&owner, OwnerThread::WaitForIt, [&line] { BV_LOG(2, line); });
            OwnerThread::result(&owner, [&line] {
                BV_LOG(2, line);
                return 1;
            });
            OwnerThread::run(&owner, OwnerThread::DontWait, [&line] { BV_LOG(2, line); });
        },
        true);
    QTRY_COMPARE(log.messages().size(), 3);
    const QString cut = QString(bvo::LogBound::LineLength, 'x') + "... (2000 characters)";
    QCOMPARE(log.messages(), (QStringList{cut, cut, line}));
}

QTEST_GUILESS_MAIN(tst_OwnerThread)
#include "tst_OwnerThread.moc"
