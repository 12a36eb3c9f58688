#include "capture/worker_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <chrono>

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

WorkerThread::WorkerThread(Priority priority, QObject* parent) : QObject(parent) {
    thread_ = std::thread([this, priority] { run(priority); });
}

WorkerThread::~WorkerThread() {
    stop();
}

void WorkerThread::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || finishing_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void WorkerThread::handBack(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    handedBack_.push_back(std::move(call));
    scheduleDeliveryLocked();
}

bool WorkerThread::waitUntil(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [&] { return stopping_ || ready(); });
    return !stopping_;
}

void WorkerThread::wake() {
    // Taken and let go, so that a waitUntil() between its test and its wait
    // can't miss the change.
    { std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
}

bool WorkerThread::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void WorkerThread::finish() {
    end(false);
}

void WorkerThread::stop() {
    end(true);
}

void WorkerThread::end(bool dropQueued) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (dropQueued) {
            stopping_ = true;
            jobs_.clear();
        }
        finishing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing a stopped job handed back is delivered any more.
    if (dropQueued) handedBack_.clear();
}

void WorkerThread::run(Priority priority) {
    if (priority == Priority::Background) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || finishing_ || !jobs_.empty(); });
            if (stopping_ || jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void WorkerThread::scheduleDeliveryLocked() {
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(this, &WorkerThread::deliver, Qt::QueuedConnection);
}

void WorkerThread::deliver() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deliveryScheduled_ = false;
    }
    const std::int64_t started = NowMs();
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (handedBack_.empty()) return;
            call = std::move(handedBack_.front());
            handedBack_.pop_front();
            // The next turn is on its way before this call runs: a call that
            // opens a dialog does not hold up the calls behind it.
            if (!handedBack_.empty()) scheduleDeliveryLocked();
        }
        call();
        if (NowMs() - started >= kTurnMs) return;
    }
}
