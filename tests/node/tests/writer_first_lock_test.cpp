// The shared lock of a node's stores and of the cluster's answers, under
// threads: a writer alone, readers beside one another but never beside a
// writer, a waiting writer before the readers that come after it, and
// try_lock (which std::scoped_lock takes over two such locks) refused beside
// readers as beside a writer.

#include "node/stores/writer_first_lock.hpp"

#include "support/time_bound.hpp"
#include "support/within_bound.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_node::writer_first_lock;

// Far past what a thread takes to wake up, under the sanitizers on two busy
// cores too: a wait for an event that takes microseconds.
constexpr auto hang = std::chrono::seconds{60};

template <typename Done> void wait_until(Done && done)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        ASSERT_TRUE(yvo::test::within(std::chrono::steady_clock::now() - start, yvo::test::hang_bound(hang)));
        std::this_thread::sleep_for(std::chrono::microseconds{200});
    }
}

TEST(writer_first_lock, readers_read_beside_one_another)
{
    writer_first_lock lock;
    lock.lock_shared();
    std::future<void> beside = std::async(std::launch::async, [&] {
        lock.lock_shared();
        lock.unlock_shared();
    });
    EXPECT_EQ(beside.wait_for(hang), std::future_status::ready) << "a reader waited for another";
    lock.unlock_shared();
}

TEST(writer_first_lock, try_lock_is_refused_beside_a_reader_and_beside_a_writer)
{
    writer_first_lock lock;
    EXPECT_TRUE(lock.try_lock());
    std::future<bool> beside = std::async(std::launch::async, [&] { return lock.try_lock(); });
    EXPECT_FALSE(beside.get()) << "try_lock taken beside a writer";
    lock.unlock();

    lock.lock_shared();
    // Another thread, as a scoped lock of a hand-over would take it.
    beside = std::async(std::launch::async, [&] { return lock.try_lock(); });
    EXPECT_FALSE(beside.get()) << "try_lock taken beside a reader";
    lock.unlock_shared();
    EXPECT_TRUE(lock.try_lock()) << "refused with no one holding the lock";
    lock.unlock();
}

// Once a writer waits, a reader that comes after it waits for it, though
// another reader still holds the lock.
TEST(writer_first_lock, a_waiting_writer_goes_before_the_readers_that_come_after_it)
{
    writer_first_lock lock;
    std::mutex order_lock;
    std::vector<char> order;
    const auto note = [&](char who) {
        const std::lock_guard guard{order_lock};
        order.push_back(who);
    };
    lock.lock_shared();
    std::thread writer{[&] {
        lock.lock();
        note('w');
        lock.unlock();
    }};
    wait_until([&] { return lock.waiting_writers() == 1; });
    std::atomic<bool> read{false};
    std::thread reader{[&] {
        const std::shared_lock held{lock};
        note('r');
        read = true;
    }};
    // The later reader waits while the first one reads on.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    EXPECT_FALSE(read.load()) << "a reader went before the writer waiting";
    lock.unlock_shared();
    writer.join();
    reader.join();
    EXPECT_EQ(order, (std::vector<char>{'w', 'r'}));
}

// Threads taking the lock alone, shared, and two locks at once through
// std::scoped_lock in either order: no writer beside anyone, and no wait
// left hanging.
TEST(writer_first_lock, writers_hold_it_alone_under_threads)
{
    writer_first_lock first;
    writer_first_lock second;
    std::atomic<int> writers_in{0};
    std::atomic<int> readers_in{0};
    std::atomic<int> faults{0};
    // Written by writers alone, read by readers: a race the sanitizer sees.
    long value = 0;
    const auto check_alone = [&] {
        if (writers_in.fetch_add(1) != 0 || readers_in.load() != 0) ++faults;
        ++value;
        writers_in.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    constexpr int rounds = 2000;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                const std::lock_guard held{first};
                check_alone();
            }
        });
    // Two locks over scoped_lock's try_lock, taken in both orders.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds / 4; ++i) {
                if (t == 0) {
                    const std::scoped_lock held{first, second};
                    check_alone();
                } else {
                    const std::scoped_lock held{second, first};
                    check_alone();
                }
            }
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                const std::shared_lock held{first};
                readers_in.fetch_add(1);
                if (writers_in.load() != 0) ++faults;
                volatile long read = value;
                (void)read;
                readers_in.fetch_sub(1);
            }
        });
    for (auto & thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0) << "a writer held the lock beside another holder";
    EXPECT_EQ(value, 3 * rounds + 2 * (rounds / 4));
    const std::lock_guard free_again{first};
    const std::lock_guard both_free{second};
}

} // namespace YVO_FILE_ID
