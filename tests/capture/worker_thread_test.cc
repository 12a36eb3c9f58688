// The worker thread: jobs run off the owner's thread one after the other in
// the order posted, what they hand back runs on the owner's thread in order,
// finish() runs what was queued and stop() drops it.
#include "capture/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <vector>

#include "testing/wait_until.h"

namespace {

TEST(WorkerThreadTest, JobsRunInOrderOffTheOwnersThreadAndHandBackOnIt) {
    WorkerThread worker;
    std::vector<int> ran;  // worker only
    std::vector<int> back;
    bool allOnOwner = true;
    std::atomic<bool> anyOnOwner{false};
    QThread* owner = QThread::currentThread();
    for (int i = 0; i < 200; ++i) {
        worker.post([&, i] {
            if (QThread::currentThread() == owner) anyOnOwner = true;
            ran.push_back(i);
            worker.handBack([&, i] {
                if (QThread::currentThread() != owner) allOnOwner = false;
                back.push_back(i);
            });
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return back.size() == 200; }));
    EXPECT_FALSE(anyOnOwner);
    EXPECT_TRUE(allOnOwner);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(back[static_cast<std::size_t>(i)], i);
    worker.finish();
    EXPECT_EQ(ran, back);
}

TEST(WorkerThreadTest, FinishRunsWhatWasQueuedAndStopDropsIt) {
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finish" : "stop");
        WorkerThread worker;
        std::atomic<bool> release{false};
        std::atomic<int> ran{0};
        std::atomic<bool> started{false};
        // The first job waits until the owner lets it go (or the thread stops).
        worker.post([&] {
            started = true;
            worker.waitUntil([&] { return release.load(); });
            ++ran;
        });
        for (int i = 0; i < 5; ++i) worker.post([&] { ++ran; });
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
        if (finish) {
            release = true;
            worker.wake();
            worker.finish();
            EXPECT_EQ(ran, 6);
        } else {
            worker.stop();  // the waiting job is woken and ends; the others never run
            EXPECT_EQ(ran, 1);
        }
        worker.post([&] { ++ran; });  // ignored: the thread has ended
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, finish ? 6 : 1);
    }
}

// Calls handed back but not yet run when the worker goes are dropped.
TEST(WorkerThreadTest, CallsHandedBackAfterTheWorkerWentAreDropped) {
    bool called = false;
    {
        WorkerThread worker;
        std::atomic<bool> handed{false};
        worker.post([&] {
            worker.handBack([&] { called = true; });
            handed = true;
        });
        while (!handed) QThread::yieldCurrentThread();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

}  // namespace
