#include "core-interface/Core.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Nimbal {

namespace {

// Keeps the first exception of a pass; later ones are dropped.
class FirstError {
public:
    void capture() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
    }
    void rethrowIfAny() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

void runCaught(Runnable& task, int index, int count, FirstError& error) noexcept {
    try {
        task.run(index, count);
    } catch (...) {
        error.capture();
    }
}

// Threads are started for each pass and joined at its end: a pass (a
// viewport redraw, a render bucket) is long beside a thread's start, and no
// idle workers outlive it.
class Core final : public ICore {
public:
    void runTask(Runnable& task, int threadCount) override {
        const int count = threadCount > 0 ? threadCount : processorCount();
        FirstError error;
        std::vector<std::thread> workers;
        int started = 1;
        try {
            workers.reserve(size_t(count - 1));
            for (; started < count; ++started)
                workers.emplace_back(runCaught, std::ref(task), started, count, std::ref(error));
        } catch (...) {
            // The system refused a thread (or room to keep it): the indices
            // from there on run on this thread after its own, so that each
            // still runs once.
        }
        runCaught(task, 0, count, error);
        for (int i = started; i < count; ++i) runCaught(task, i, count, error);
        for (std::thread& worker : workers) worker.join();
        error.rethrowIfAny();
    }
};

}  // namespace

ICore* ICore::createInstance() { return new Core(); }

void ICore::destroyInstance(ICore* core) { delete static_cast<Core*>(core); }

int ICore::processorCount() {
    static const int count = std::max(1, int(std::thread::hardware_concurrency()));
    return count;
}

}  // namespace Nimbal
