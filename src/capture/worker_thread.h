// The one way this program runs work off the window's thread: a thread of its
// own that runs jobs one after the other, in the order they were posted, and
// the way back to the owner's thread (the thread this object lives on).
//
// A job hands what it has to the owner with handBack(); those calls run on
// the owner's thread in the order they were handed, in turns of at most about
// kTurnMs, so that a window paints and answers between them (a call that
// opens a dialog does not hold up the calls behind it: the next turn is on its
// way first). A job that must not run ahead of the owner waits with
// waitUntil() for a condition that the owner changes and announces with
// wake().
//
// The scan of captured pages, the session writer and the keyword import each
// own one. A long job checks stopping() (waitUntil() returns false) so that
// the owner can end it: stop() drops what was queued, waits for the running
// job and drops what it hands back afterwards; finish() runs what was queued
// first.
#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class WorkerThread : public QObject {
    Q_OBJECT

public:
    static constexpr int kTurnMs = 25;
    // Background: the thread gives way to the window's and the scan's threads.
    enum class Priority { Normal, Background };

    explicit WorkerThread(Priority priority = Priority::Normal, QObject* parent = nullptr);
    // stop().
    ~WorkerThread() override;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Queues `job`; it runs on the worker after every job posted before.
    // Ignored once the thread has ended.
    void post(std::function<void()> job);
    // From any thread: `call` runs on the owner's thread, after every call
    // handed back before. Calls still waiting when the object goes are dropped.
    void handBack(std::function<void()> call);

    // From a job: waits until `ready()` holds; false (at once) when the thread
    // is to stop. `ready` is called with the worker's lock held.
    bool waitUntil(const std::function<bool()>& ready);
    // From any thread: what a waitUntil() condition reads has changed.
    void wake();
    // The thread is to stop: a running job should end soon.
    bool stopping() const;

    // Runs every job queued so far, then ends the thread.
    void finish();
    // Drops the queued jobs, lets the running one end, then ends the thread.
    void stop();

private:
    void run(Priority priority);
    void end(bool dropQueued);
    // Owner's thread: runs the handed-back calls for one turn.
    void deliver();
    // With mutex_ held: makes sure a turn of deliver() is on its way.
    void scheduleDeliveryLocked();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::deque<std::function<void()>> handedBack_;
    bool deliveryScheduled_ = false;
    bool stopping_ = false;
    bool finishing_ = false;
    std::thread thread_;
};
