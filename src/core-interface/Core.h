// A core instance and the tasks it runs on worker threads.
#pragma once

#include <atomic>

namespace Nimbal {

// A task run once on each worker thread of a pass. Work is usually split by
// taking items from a shared WorkQueue, so that a fast worker takes more.
class Runnable {
public:
    // threadIndex runs from 0 to threadCount - 1, each index exactly once per
    // pass, on threads of their own while the system grants them (an index
    // it refuses a thread runs on the caller's after index 0), so a task must
    // not wait for another index.
    virtual void run(int threadIndex, int threadCount) = 0;

protected:
    Runnable() = default;
    Runnable(const Runnable&) = default;
    Runnable& operator=(const Runnable&) = default;
    ~Runnable() = default;
};

// The items 0 … count - 1 (image rows, say) handed out in ranges of `chunk`
// to whichever worker asks next. Taking is lock-free; each item is handed
// out exactly once.
class WorkQueue {
public:
    explicit WorkQueue(int count, int chunk = 1) : count_(count > 0 ? count : 0), chunk_(chunk > 0 ? chunk : 1) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // The next range [begin, end); false when every item has been taken.
    bool take(int& begin, int& end) {
        if (next_.load(std::memory_order_relaxed) >= count_) return false;
        const int first = next_.fetch_add(chunk_, std::memory_order_relaxed);
        if (first >= count_) return false;
        begin = first;
        end = first < count_ - chunk_ ? first + chunk_ : count_;
        return true;
    }

    int count() const { return count_; }

private:
    // A worker that finds the queue empty stops adding, so the counter stays
    // far from overflowing whatever the number of workers.
    std::atomic<int> next_{0};
    const int count_;
    const int chunk_;
};

// A core instance. Create one with createInstance and release it with
// destroyInstance; the object is not deleted through this interface.
class ICore {
public:
    static ICore* createInstance();
    // Accepts null.
    static void destroyInstance(ICore* core);

    // The number of processors the system reports, asked once per process;
    // at least 1.
    static int processorCount();

    // Runs task.run(i, n) for every i in 0 … n - 1 on n worker threads and
    // returns when all have returned. n = threadCount, or processorCount()
    // when threadCount is 0 or less. The calling thread serves as worker 0.
    // An exception thrown by a worker is carried here and rethrown once every
    // worker has finished (the first one when several throw). Several passes
    // may run on one instance at once from different threads.
    virtual void runTask(Runnable& task, int threadCount) = 0;

protected:
    ICore() = default;
    ICore(const ICore&) = delete;
    ICore& operator=(const ICore&) = delete;
    virtual ~ICore() = default;
};

}  // namespace Nimbal
