// A core instance running a task on worker threads, as the fractal object's
// full preview does: rows taken from a shared queue, every row written once,
// every worker joined before the call returns, errors carried back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core-interface/Core.h"
#include "core-interface/Exception.h"
#include "core-interface/Volume.h"

using namespace Nimbal;

namespace {

// Instances from createInstance are released through destroyInstance, so CorePtr frees the core
// when a test ends, even after a failed assertion.
struct CoreDeleter {
    void operator()(ICore* core) const { ICore::destroyInstance(core); }
};
using CorePtr = std::unique_ptr<ICore, CoreDeleter>;

// Writes each row of an image once; records which worker wrote it and on
// which thread each worker ran.
class RowTask final : public Runnable {
public:
    // writes counts the writes to each row, and writer holds the index of the worker that last
    // wrote a row, starting at -1. Both are sized here once, so workers only index them.
    RowTask(int rows, int chunk) : queue(rows, chunk), writes(size_t(rows)), writer(size_t(rows), -1) {}

    // Under the mutex, each worker records its index, the reported worker count and its own
    // thread, then takes row ranges until the queue is empty. The write counts can use relaxed
    // increments because they are read only after runTask returns.
    void run(int threadIndex, int threadCount) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            indices.push_back(threadIndex);
            counts.insert(threadCount);
            threads.insert(std::this_thread::get_id());
        }
        int begin, end;
        while (queue.take(begin, end)) {
            for (int r = begin; r < end; ++r) {
                writes[size_t(r)].fetch_add(1, std::memory_order_relaxed);
                writer[size_t(r)] = threadIndex;
            }
            // Long enough that a second worker gets rows too.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // Counted last, so a value equal to the worker count after runTask shows that every worker
        // ran to its end.
        finished.fetch_add(1);
    }

    WorkQueue queue;
    std::vector<std::atomic<int>> writes;
    std::vector<int> writer;
    std::mutex mutex;
    std::vector<int> indices;
    std::set<int> counts;
    std::set<std::thread::id> threads;
    std::atomic<int> finished{0};
};

}  // namespace

// The count must be at least one and the same on a second call.
TEST(Threads, ProcessorCountIsAskedOnceAndAtLeastOne) {
    const int n = ICore::processorCount();
    EXPECT_GE(n, 1);
    EXPECT_EQ(ICore::processorCount(), n);
}

// A thread count of zero or below asks for processorCount workers. With 0 rows, or with 16 workers
// for 5 rows, every worker still runs once and some find the queue empty.
TEST(Threads, EveryRowIsWrittenOnceAndEveryWorkerRunsOnce) {
    CorePtr core(ICore::createInstance());
    ASSERT_TRUE(core);
    struct Case {
        int threads, rows, chunk, expectedWorkers;
    } cases[] = {
        {1, 97, 1, 1},
        {2, 97, 1, 2},
        {2, 97, 8, 2},
        {7, 50, 3, 7},   // more workers than processors
        {16, 5, 1, 16},  // more workers than rows: some find the queue empty
        {3, 0, 1, 3},
        {0, 40, 2, ICore::processorCount()},
        {-4, 40, 2, ICore::processorCount()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows by " << c.chunk);
        RowTask task(c.rows, c.chunk);
        core->runTask(task, c.threads);
        // Joined before returning: every worker has finished.
        EXPECT_EQ(task.finished.load(), c.expectedWorkers);
        for (int r = 0; r < c.rows; ++r) ASSERT_EQ(task.writes[size_t(r)].load(), 1) << "row " << r;
        // Worker indices must be exactly 0 to n-1, each once; every worker must see the same total
        // n; and each must run on a thread of its own.
        std::multiset<int> indices(task.indices.begin(), task.indices.end());
        ASSERT_EQ(int(indices.size()), c.expectedWorkers);
        for (int i = 0; i < c.expectedWorkers; ++i) EXPECT_EQ(indices.count(i), 1u) << "index " << i;
        EXPECT_EQ(task.counts, std::set<int>{c.expectedWorkers});
        EXPECT_EQ(int(task.threads.size()), c.expectedWorkers) << "each worker on a thread of its own";
    }
}

// Each take yields a non-empty half-open range. Taken one after another, the ranges must list 0 to
// count-1 in order. A count of zero or below gives nothing, and a chunk of zero or below still
// covers every row, so 5 by 0 gives rows 0 to 4.
TEST(Threads, ChunksCoverTheRowsExactly) {
    struct Case {
        int count, chunk;
    } cases[] = {{10, 3}, {10, 10}, {10, 25}, {1, 1}, {0, 4}, {-3, 2}, {5, 0}, {5, -2}};
    for (const Case& c : cases) {
        WorkQueue q(c.count, c.chunk);
        std::vector<int> seen;
        int begin, end;
        while (q.take(begin, end)) {
            ASSERT_LT(begin, end);
            for (int r = begin; r < end; ++r) seen.push_back(r);
        }
        const int expected = c.count > 0 ? c.count : 0;
        ASSERT_EQ(int(seen.size()), expected) << c.count << " by " << c.chunk;
        for (int r = 0; r < expected; ++r) EXPECT_EQ(seen[size_t(r)], r);
        EXPECT_FALSE(q.take(begin, end)) << "stays empty";
    }
}

// The workers that do not throw sleep 20 ms before counting. A finished count of threads minus one
// therefore shows that runTask waited for all of them before passing the worker's exception on,
// with its message intact.
TEST(Threads, AnExceptionInAWorkerReachesTheCallerAfterAllFinish) {
    CorePtr core(ICore::createInstance());
    // Each case: which worker throws, with how many workers.
    struct Case {
        int thrower, threads;
    } cases[] = {{0, 1}, {0, 3}, {2, 3}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "worker " << c.thrower << " of " << c.threads);
        // Declared inside the loop, so each case starts with a fresh finished counter.
        struct Throwing final : Runnable {
            int thrower = 0;
            std::atomic<int> finished{0};
            void run(int index, int) override {
                if (index == thrower) throw std::runtime_error("row 3 failed");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                finished.fetch_add(1);
            }
        } task;
        task.thrower = c.thrower;
        try {
            core->runTask(task, c.threads);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "row 3 failed");
        }
        EXPECT_EQ(task.finished.load(), c.threads - 1) << "the others ran to their end first";
    }
}

// Every worker stops with NIMBAL_STOP, and the caller catches one Nimbal Exception carrying
// STOP_CODE. The same core must then run an ordinary pass and write every row once.
TEST(Threads, TheCoresOwnExceptionKeepsItsCodeAndWhenAllThrowOneArrives) {
    CorePtr core(ICore::createInstance());
    struct AllThrow final : Runnable {
        void run(int, int) override { NIMBAL_STOP(); }
    } task;
    try {
        core->runTask(task, 4);
        ADD_FAILURE() << "nothing thrown";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), STOP_CODE);
    }
    // The instance runs the next pass as usual.
    RowTask rows(20, 1);
    core->runTask(rows, 2);
    for (int r = 0; r < 20; ++r) EXPECT_EQ(rows.writes[size_t(r)].load(), 1);
}

// Two callers use one core at the same time, one of them from another std::thread. Each task must
// still get its own workers, 2 and 3, and every row must be written once.
TEST(Threads, PassesFromSeveralCallersRunAtOnce) {
    CorePtr core(ICore::createInstance());
    RowTask a(60, 1), b(60, 1);
    std::thread other([&] { core->runTask(b, 3); });
    core->runTask(a, 2);
    other.join();
    for (int r = 0; r < 60; ++r) {
        EXPECT_EQ(a.writes[size_t(r)].load(), 1);
        EXPECT_EQ(b.writes[size_t(r)].load(), 1);
    }
    EXPECT_EQ(a.finished.load(), 2);
    EXPECT_EQ(b.finished.load(), 3);
}

TEST(Threads, AFractalPassOnWorkersMatchesOneThread) {
    // The preview's use: one ray per pixel of a small image, rows from the
    // queue; the picture does not depend on the number of workers.
    constexpr int W = 24, H = 24;
    // Each ray starts at z = -3 and runs along +Z. Pixel x = 0 maps to 0.5/24*2.4 - 1.2 = -1.15
    // and x = 23 to 1.15, so the grid spans -1.15 to 1.15 on both axes. A miss stores -1, and a
    // hit stores the part of the normal facing the ray, never below 0.
    struct Pass final : Runnable {
        VolumeFractalData data;
        WorkQueue rows{H, 1};
        float shade[H][W] = {};
        void run(int, int) override {
            int begin, end;
            while (rows.take(begin, end)) {
                for (int y = begin; y < end; ++y) {
                    for (int x = 0; x < W; ++x) {
                        const Pos origin((x + 0.5f) / W * 2.4f - 1.2f, (y + 0.5f) / H * 2.4f - 1.2f, -3.f);
                        Pos hit;
                        Dir normal;
                        shade[y][x] = data.intersect(0.5f, Ray(origin, Dir::UNIT_Z), hit, normal)
                                          ? std::max(-normal.z, 0.f)
                                          : -1.f;
                    }
                }
            }
        }
    };
    CorePtr core(ICore::createInstance());
    auto one = std::make_unique<Pass>();
    auto four = std::make_unique<Pass>();
    core->runTask(*one, 1);
    core->runTask(*four, 4);
    int hits = 0;
    // The shades must be exactly equal because each pixel runs the same code whichever worker
    // takes its row.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(one->shade[y][x], four->shade[y][x]) << x << "," << y;
            hits += one->shade[y][x] >= 0.f;
        }
    // The bounds require some pixels to hit and some to miss, so the comparison covers both
    // branches of the shading.
    EXPECT_GT(hits, W * H / 4);
    EXPECT_LT(hits, W * H);
}
