#pragma once

// A shared lock whose writer, once it waits, goes before the readers that
// come after it: where readers follow one another all the time (three nodes
// reading, or the connections of one node), a writer would otherwise wait
// for a moment when none reads.
//
// A node's connections answer on threads of their own, and each push or
// read of one takes its store's lock for a few microseconds: taking or
// letting go of a free lock is one atomic step, a thread that finds it held
// tries again for a little while before it sleeps, and letting it go wakes
// a sleeper only where there is one. Sleeping at every meeting, and waking
// every waiter at every release, cost a push into many shards four times
// its time on one node.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace yvo::test_node {

class writer_first_lock
{
  public:
    void lock()
    {
        if (try_lock()) return;
        // Announced: the readers that come from now on wait for it.
        state_.fetch_add(waiting_writer, std::memory_order_relaxed);
        wait_until([this] { return take_announced(); });
    }

    // For std::scoped_lock over two such locks: taken where no one holds it,
    // whatever writers wait.
    bool try_lock()
    {
        auto seen = state_.load(std::memory_order_relaxed);
        while ((seen & held) == 0)
            if (state_.compare_exchange_weak(seen, seen | writing, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        return false;
    }

    void unlock()
    {
        state_.fetch_and(~writing, std::memory_order_release);
        wake_sleepers();
    }

    void lock_shared()
    {
        if (try_lock_shared()) return;
        wait_until([this] { return try_lock_shared(); });
    }

    void unlock_shared()
    {
        const auto before = state_.fetch_sub(1, std::memory_order_release);
        // The last reader lets a waiting writer in.
        if ((before & readers) == 1 && (before & waiting_writers_mask) != 0) wake_sleepers();
    }

    // The writers waiting for the lock now (for tests).
    std::size_t waiting_writers() const
    {
        return static_cast<std::size_t>(state_.load(std::memory_order_relaxed) / waiting_writer);
    }

  private:
    // The readers holding it, whether a writer holds it, and how many
    // writers wait for it.
    static constexpr std::uint64_t readers = (std::uint64_t{1} << 32) - 1;
    static constexpr std::uint64_t writing = std::uint64_t{1} << 32;
    static constexpr std::uint64_t waiting_writer = std::uint64_t{1} << 33;
    static constexpr std::uint64_t waiting_writers_mask = ~(readers | writing);
    static constexpr std::uint64_t held = readers | writing;

    bool try_lock_shared()
    {
        auto seen = state_.load(std::memory_order_relaxed);
        while ((seen & (writing | waiting_writers_mask)) == 0)
            if (state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        return false;
    }

    // A writer that announced itself takes the lock where no one holds it.
    bool take_announced()
    {
        auto seen = state_.load(std::memory_order_relaxed);
        while ((seen & held) == 0)
            if (state_.compare_exchange_weak(seen, (seen - waiting_writer) | writing,
                                             std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }

    static void pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }

    // Tries `taken` for a while, then sleeps until it succeeds: every change
    // of the state that may let a waiter in wakes the sleepers.
    template <typename Taken> void wait_until(Taken && taken)
    {
        for (int round = 0; round < spun_rounds; ++round) {
            if (taken()) return;
            pause();
        }
        for (int round = 0; round < yielded_rounds; ++round) {
            if (taken()) return;
            std::this_thread::yield();
        }
        std::unique_lock guard{park_};
        sleepers_.fetch_add(1, std::memory_order_relaxed);
        // Against wake_sleepers: either it sees this sleeper, or this look
        // sees the state it left.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        while (!taken())
            woken_.wait(guard);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }

    void wake_sleepers()
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_relaxed) == 0) return;
        // A sleeper holds `park_` from its count to its wait: once taken
        // here, it waits, and hears the notification.
        {
            const std::lock_guard guard{park_};
        }
        woken_.notify_all();
    }

    static constexpr int spun_rounds = 128;
    static constexpr int yielded_rounds = 16;

    std::atomic<std::uint64_t> state_ = 0;
    std::atomic<std::size_t> sleepers_ = 0;
    std::mutex park_;
    std::condition_variable woken_;
};

} // namespace yvo::test_node
