/*
 * Tests how pooled buffers reuse, bound and grow their storage. A pool cannot be looked into from
 * here, so the tests release a buffer and then ask for one of 0 bytes: such a request reserves
 * nothing itself, and the capacity and address it shows are those of the record the pool handed
 * out. Addresses of released storage are compared but not read through. Buffers made without a
 * pool use that of the current thread, which outlives a single test; the others use a pool local
 * to the test.
 */
#include <bvo/osmero/ozp/BufferPool.h>
#include <bvo/osmero/ozp/PooledBuffer.h>

#include <QtTest>

#include <memory>

using bvo::osmero::BufferPool;
using bvo::osmero::PooledBuffer;

class tst_BufferPool : public QObject
{
    Q_OBJECT

    enum Pool { Explicit, Bounded, Thread };

private slots:
    void threadPoolReusesStorage()
    {
        const char* first = nullptr;
        {
            PooledBuffer buffer(32760);
            buffer.append("abc", 3);
            first = buffer.constData();
        }
        PooledBuffer again(0);
        QVERIFY2(again.constData() == first, "the storage must be reused");
        QCOMPARE(again.reserved(), size_t(32760));
        // The three bytes appended before the release must not show up in the next buffer,
        // although their storage does.
        QCOMPARE(again.size(), size_t(0));
    }

    void reuseIsOldestFirstWhateverTheSize()
    {
        BufferPool pool;
        auto older = std::make_unique<PooledBuffer>(10, &pool);
        auto newer = std::make_unique<PooledBuffer>(1000, &pool);
        const char* olderStorage = older->constData();
        // The newer buffer is released first and still comes second: age counts from creation, not
        // from release. Its larger capacity gives it no preference either.
        newer.reset();
        older.reset();
        PooledBuffer taken(0, &pool);
        QVERIFY2(taken.constData() == olderStorage, "the older free buffer must be taken");
        QCOMPARE(taken.reserved(), size_t(10));
    }

    void poolCap_data()
    {
        QTest::addColumn<int>("pool");
        QTest::addColumn<size_t>("otherCapacity");
        QTest::addColumn<bool>("kept");
        const size_t released = 1024;
        QTest::newRow("exactly 20 MiB in all") << int(Explicit) << BufferPool::MaxPooledBytes - released << true;
        QTest::newRow("one byte more") << int(Explicit) << BufferPool::MaxPooledBytes - released + 1 << false;
        // With the bound of 4096 the other buffer holds 3072 bytes, and 3072 + 1024 is exactly the
        // bound, so the released one stays. One byte more makes 4097 and it is freed.
        QTest::newRow("bound of 4096, exactly") << int(Bounded) << size_t(4096) - released << true;
        QTest::newRow("bound of 4096, one byte more") << int(Bounded) << size_t(4096) - released + 1 << false;
        QTest::newRow("a thread's pool, a decoder's blocks exactly")
            << int(Thread) << BufferPool::ThreadPooledBytes - released << true;
        QTest::newRow("a thread's pool, one byte more")
            << int(Thread) << BufferPool::ThreadPooledBytes - released + 1 << false;
    }

    // A released buffer is kept while all the pool's buffers, the one in use
    // included, stay within the pool's bound; beyond it, it is freed.
    void poolCap()
    {
        QFETCH(int, pool);
        QFETCH(size_t, otherCapacity);
        QFETCH(bool, kept);
        const auto release = [otherCapacity](BufferPool* explicitPool, size_t* nextCapacity, size_t* inUseCapacity,
                                             bool* sameStorage) {
            // This buffer lives until the lambda ends, so its capacity counts towards the bound at
            // the moment the second one is released.
            PooledBuffer inUse(otherCapacity, explicitPool);
            const char* releasedStorage = nullptr;
            {
                PooledBuffer released(1024, explicitPool);
                releasedStorage = released.constData();
            }
            // A kept buffer comes back with its capacity of 1024. If it was freed, the pool has to
            // supply a new record, whose capacity is 0.
            PooledBuffer next(0, explicitPool);
            *nextCapacity = next.reserved();
            *sameStorage = next.constData() == releasedStorage;
            *inUseCapacity = inUse.reserved();
        };
        size_t nextCapacity = 0;
        size_t inUseCapacity = 0;
        bool sameStorage = false;
        if (pool == Thread) {
            // A fresh thread: its pool holds nothing of earlier tests.
            std::unique_ptr<QThread> thread(QThread::create(release, nullptr, &nextCapacity, &inUseCapacity, &sameStorage));
            thread->start();
            QVERIFY(thread->wait(5000));
        } else {
            // The pool is created after the thread case has branched off; there a null pool
            // pointer selects the pool of the new thread.
            BufferPool explicitPool(pool == Bounded ? 4096 : BufferPool::MaxPooledBytes);
            release(&explicitPool, &nextCapacity, &inUseCapacity, &sameStorage);
        }
        if (kept) {
            QVERIFY2(sameStorage && nextCapacity == 1024, "a release within the bound keeps the buffer");
        } else {
            QVERIFY2(nextCapacity == 0, "a release over the bound frees the buffer");
        }
        // Whatever happens to the released buffer, the one in use keeps its storage.
        QCOMPARE(inUseCapacity, otherCapacity);
    }

    void growthIsExact()
    {
        BufferPool pool;
        PooledBuffer buffer(10, &pool);
        buffer.append("12345678", 8);
        // 8 + 5 bytes exceed the capacity of 10, which grows by the 5 appended bytes to 15, not to
        // the 13 needed. Two single bytes then fill it to 15, and the next one grows it by 1 to
        // 16.
        buffer.append("abcde", 5);
        QCOMPARE(buffer.reserved(), size_t(15));
        QCOMPARE(QByteArray(buffer.constData(), int(buffer.size())), QByteArray("12345678abcde"));
        buffer.append('!');
        buffer.append('?');
        QCOMPARE(buffer.reserved(), size_t(15));
        buffer.append('#');
        QCOMPARE(buffer.reserved(), size_t(16));
        // An empty append returns early and must not reallocate, even with the buffer full.
        buffer.append("", 0);
        QCOMPARE(buffer.size(), size_t(16));
        QCOMPARE(buffer.reserved(), size_t(16));
    }

    void reserveAndClearKeepCapacity()
    {
        BufferPool pool;
        PooledBuffer buffer(64, &pool);
        buffer.append("abc", 3);
        // A request below the capacity does not shrink the buffer.
        buffer.reserve(8);
        QCOMPARE(buffer.reserved(), size_t(64));
        buffer.clear();
        QCOMPARE(buffer.size(), size_t(0));
        QCOMPARE(buffer.reserved(), size_t(64));
        // reserve grows to the requested total, here 100; append would have added to the 64
        // instead.
        buffer.reserve(100);
        QCOMPARE(buffer.reserved(), size_t(100));
    }

    void threadsHaveTheirOwnPools()
    {
        const char* mainStorage = nullptr;
        {
            PooledBuffer buffer(4096);
            mainStorage = buffer.constData();
        }
        const char* otherStorage = nullptr;
        // The main thread's buffer is already released, so it would be free for the taking if the
        // threads shared a pool. Asking for 0 bytes leaves this thread's buffer with whatever
        // storage its own pool hands out.
        std::unique_ptr<QThread> thread(QThread::create([&otherStorage] {
            PooledBuffer buffer(0);
            otherStorage = buffer.constData();
        }));
        thread->start();
        QVERIFY(thread->wait(5000));
        QVERIFY2(otherStorage != mainStorage, "another thread must not take this thread's free buffer");
    }
};

QTEST_GUILESS_MAIN(tst_BufferPool)
#include "tst_BufferPool.moc"
