#include "util/record_slots.hpp"

#include "util/address_poison.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace yvo::util {

namespace {

// Chunk k holds first_chunk_slots << k slots: the last of them would hold
// more than any machine's memory.
constexpr std::size_t first_chunk_slots = 256;
constexpr std::size_t chunk_limit = 48;
// A slot given back waits behind at least this many others before it is
// reused.
constexpr std::size_t reuse_after = 4096;
// Each thread takes free slots from the pool, and hands it the slots it
// does not keep, a batch at a time: threads that publish results side by
// side meet at the pool's lock once a batch, and hold it for a few words.
constexpr std::size_t batch_size = 64;

constexpr std::size_t chunk_bytes(std::size_t chunk) noexcept
{
    return (first_chunk_slots << chunk) * record_slots::slot_size;
}

// Slots given back wait for reuse in chains, one per batch, the chains in
// line oldest first. A waiting slot holds in its first word the next slot of
// its chain; the first slot of a chain also the next chain and the chain's
// length.
enum class chain_word : std::size_t
{
    next_slot = 0,
    next_chain = 1,
    length = 2,
};

std::uintptr_t read_word(void * slot, chain_word word) noexcept
{
    auto * at = static_cast<std::byte *>(slot) + static_cast<std::size_t>(word) * sizeof(std::uintptr_t);
    std::uintptr_t value = 0;
    unpoison_bytes(at, sizeof value);
    std::memcpy(&value, at, sizeof value);
    poison_bytes(at, sizeof value);
    return value;
}

void write_word(void * slot, chain_word word, std::uintptr_t value) noexcept
{
    auto * at = static_cast<std::byte *>(slot) + static_cast<std::size_t>(word) * sizeof(std::uintptr_t);
    unpoison_bytes(at, sizeof value);
    std::memcpy(at, &value, sizeof value);
    poison_bytes(at, sizeof value);
}

void * as_slot(std::uintptr_t word) noexcept
{
    return reinterpret_cast<void *>(word);
}

std::uintptr_t as_word(void * slot) noexcept
{
    return reinterpret_cast<std::uintptr_t>(slot);
}

// Links `count` poisoned slots into one chain (outside the pool's lock);
// returns its first slot.
void * chain_of(void * const * slots, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        write_word(slots[i], chain_word::next_slot, i + 1 < count ? as_word(slots[i + 1]) : 0);
    write_word(slots[0], chain_word::next_chain, 0);
    write_word(slots[0], chain_word::length, count);
    return slots[0];
}

struct slot_pool
{
    // Read without the lock: a chunk's start is stored before the count
    // that makes it visible.
    std::array<std::atomic<std::uintptr_t>, chunk_limit> chunk_starts{};
    std::atomic<std::size_t> chunk_count{0};

    std::mutex lock;
    // The slots of the newest chunk never taken yet.
    std::byte * fresh = nullptr;
    std::byte * fresh_end = nullptr;
    // The chains of slots given back, oldest first, and how many slots
    // they hold.
    void * oldest_chain = nullptr;
    void * newest_chain = nullptr;
    std::size_t waiting = 0;

    // Under the lock.
    void add_chain(void * first, std::size_t length) noexcept
    {
        if (newest_chain == nullptr)
            oldest_chain = first;
        else
            write_word(newest_chain, chain_word::next_chain, as_word(first));
        newest_chain = first;
        waiting += length;
    }

    // Under the lock: the oldest chain when enough slots wait behind it,
    // with its length; null otherwise.
    void * take_chain(std::size_t & length) noexcept
    {
        if (oldest_chain == nullptr) return nullptr;
        length = static_cast<std::size_t>(read_word(oldest_chain, chain_word::length));
        if (waiting - length < reuse_after) return nullptr;
        void * first = oldest_chain;
        oldest_chain = as_slot(read_word(first, chain_word::next_chain));
        if (oldest_chain == nullptr) newest_chain = nullptr;
        waiting -= length;
        return first;
    }

    // Under the lock: up to `wanted` slots never taken, at least one (or
    // std::bad_alloc).
    std::size_t take_fresh(void ** out, std::size_t wanted)
    {
        if (fresh == fresh_end) add_chunk();
        std::size_t count = 0;
        while (count < wanted && fresh != fresh_end) {
            out[count++] = fresh;
            fresh += record_slots::slot_size;
        }
        return count;
    }

    void add_chunk()
    {
        const std::size_t chunk = chunk_count.load(std::memory_order_relaxed);
        if (chunk == chunk_limit) throw std::bad_alloc{};
        const std::size_t bytes = chunk_bytes(chunk);
        // Never freed: that is the point.
        auto * start = static_cast<std::byte *>(
            ::operator new (bytes, std::align_val_t{record_slots::slot_size}, std::nothrow));
        if (start == nullptr) throw std::bad_alloc{};
        poison_bytes(start, bytes);
        chunk_starts[chunk].store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_relaxed);
        chunk_count.store(chunk + 1, std::memory_order_release);
        fresh = start;
        fresh_end = start + bytes;
    }
};

// Never destroyed: a record may be released after static destruction began.
slot_pool & pool()
{
    static slot_pool * const state = new slot_pool;
    return *state;
}

// A thread's free slots, and the slots it gave back: it takes those again
// itself once reuse_after others were given back here after them, so that a
// thread that publishes and releases results reuses memory its own cache
// still holds, and meets no other thread. Beyond that, the oldest go into
// the pool's line a batch at a time (a thread that releases what others
// made), where they wait again.
struct thread_slots
{
    static constexpr std::size_t kept_capacity = reuse_after + batch_size;

    std::array<void *, batch_size> free{};
    std::size_t free_count = 0;
    // The slots given back, oldest first, in a ring; made at the first one.
    std::unique_ptr<void *[]> kept;
    std::size_t kept_first = 0;
    std::size_t kept_count = 0;

    void * take()
    {
        if (kept_count > reuse_after) {
            void * slot = kept[kept_first];
            kept_first = (kept_first + 1) % kept_capacity;
            --kept_count;
            return slot;
        }
        if (free_count == 0) refill();
        return free[--free_count];
    }

    void give_back(void * slot) noexcept
    {
        if (!kept) kept.reset(new (std::nothrow) void *[kept_capacity]);
        if (!kept) {
            hand_in(&slot, 1);
            return;
        }
        kept[(kept_first + kept_count) % kept_capacity] = slot;
        if (++kept_count == kept_capacity) hand_in_oldest(batch_size);
    }

    // The oldest `count` slots kept (at most batch_size) join the line.
    void hand_in_oldest(std::size_t count) noexcept
    {
        std::array<void *, batch_size> oldest{};
        for (std::size_t i = 0; i < count; ++i)
            oldest[i] = kept[(kept_first + i) % kept_capacity];
        kept_first = (kept_first + count) % kept_capacity;
        kept_count -= count;
        hand_in(oldest.data(), count);
    }

    void refill()
    {
        auto & slots = pool();
        std::size_t length = 0;
        void * chain = nullptr;
        {
            const std::lock_guard guard{slots.lock};
            chain = slots.take_chain(length);
            if (chain == nullptr) {
                free_count = slots.take_fresh(free.data(), batch_size);
                return;
            }
        }
        // The chain is this thread's now: walked without the lock.
        for (void * slot = chain; slot != nullptr && free_count < batch_size;
             slot = as_slot(read_word(slot, chain_word::next_slot)))
            free[free_count++] = slot;
    }

    static void hand_in(void * const * slots, std::size_t count) noexcept
    {
        if (count == 0) return;
        void * first = chain_of(slots, count);
        auto & all = pool();
        const std::lock_guard guard{all.lock};
        all.add_chain(first, count);
    }

    // A thread that ends hands everything in, oldest first, its free slots
    // too.
    ~thread_slots();
};

// Read after the thread's slots are destroyed (a record released by a later
// thread-local destructor): the pool is then used directly.
thread_local bool thread_slots_gone = false;
thread_local thread_slots this_thread_slots;

thread_slots::~thread_slots()
{
    thread_slots_gone = true;
    while (kept_count > 0)
        hand_in_oldest(std::min(kept_count, batch_size));
    hand_in(free.data(), free_count);
}

} // namespace

void * record_slots::take()
{
    void * slot = nullptr;
    if (thread_slots_gone) {
        auto & slots = pool();
        const std::lock_guard guard{slots.lock};
        slots.take_fresh(&slot, 1);
    } else {
        slot = this_thread_slots.take();
    }
    unpoison_bytes(slot, slot_size);
    return slot;
}

void record_slots::give_back(void * slot) noexcept
{
    if (slot == nullptr) return;
    poison_bytes(slot, slot_size);
    if (thread_slots_gone)
        thread_slots::hand_in(&slot, 1);
    else
        this_thread_slots.give_back(slot);
}

bool record_slots::holds(const void * address) noexcept
{
    const auto & slots = pool();
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    const std::size_t chunks = slots.chunk_count.load(std::memory_order_acquire);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        const std::uintptr_t start = slots.chunk_starts[chunk].load(std::memory_order_relaxed);
        if (value >= start && value - start < chunk_bytes(chunk)) return true;
    }
    return false;
}

} // namespace yvo::util
