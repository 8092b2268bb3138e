#include "numerics/ThreadObject.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::atomic<int> destroyed{0};

// A per-thread buffer like the detector's and the resize's: a vector that a thread grows.
template <int kKind>
struct Buffer {
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { destroyed++; }
    std::vector<int> values;
};

template <int... kKinds>
void GrowEvery(std::integer_sequence<int, kKinds...>, int size) {
    (ThreadObject<Buffer<kKinds>>().values.resize(static_cast<size_t>(size + kKinds)), ...);
}

TEST(ThreadObjectTest, EachThreadHasItsOwnObjectForItsWholeLife) {
    Buffer<0>* mine = &ThreadObject<Buffer<0>>();
    EXPECT_EQ(&ThreadObject<Buffer<0>>(), mine);
    EXPECT_NE(static_cast<void*>(&ThreadObject<Buffer<1>>()), static_cast<void*>(mine));
    Buffer<0>* theirs = nullptr;
    bool stable = false;
    std::thread other([&] {
        theirs = &ThreadObject<Buffer<0>>();
        stable = &ThreadObject<Buffer<0>>() == theirs && theirs->values.empty();
    });
    other.join();
    EXPECT_TRUE(stable);
    EXPECT_NE(theirs, mine);
}

// Threads that end holding many objects with destructors: every object is destroyed once, and
// no thread's end touches storage already released (a crash of emulated thread-local storage).
TEST(ThreadObjectTest, ThreadsEndingWithManyObjectsDestroyEachOnce) {
    constexpr int kKinds = 12;
    constexpr int kRounds = 2000;
    constexpr int kThreads = 4;
    const int before = destroyed.load();
    for (int round = 0; round < kRounds; round++) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back(
                [round] { GrowEvery(std::make_integer_sequence<int, kKinds>{}, 100 + round); });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(destroyed.load() - before, kKinds * kRounds * kThreads);
}

}  // namespace
