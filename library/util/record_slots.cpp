#include "util/record_slots.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace yvo::util {

namespace {

// Chunk k holds first_chunk_slots << k slots: the last of them would hold
// more than any machine's memory.
constexpr std::size_t first_chunk_slots = 256;
constexpr std::size_t chunk_limit = 48;
// A slot given back waits behind this many others before it is reused.
constexpr std::size_t reuse_after = 4096;

constexpr std::size_t chunk_bytes(std::size_t chunk) noexcept
{
    return (first_chunk_slots << chunk) * record_slots::slot_size;
}

void poison_slot_bytes([[maybe_unused]] void * at, [[maybe_unused]] std::size_t size) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(at, size);
#endif
}

void unpoison_slot_bytes([[maybe_unused]] void * at, [[maybe_unused]] std::size_t size) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(at, size);
#endif
}

// A slot waiting for reuse holds the next one in line in its first bytes.
void * next_in_line(void * slot) noexcept
{
    void * next = nullptr;
    unpoison_slot_bytes(slot, sizeof next);
    std::memcpy(&next, slot, sizeof next);
    poison_slot_bytes(slot, sizeof next);
    return next;
}

void set_next_in_line(void * slot, void * next) noexcept
{
    unpoison_slot_bytes(slot, sizeof next);
    std::memcpy(slot, &next, sizeof next);
    poison_slot_bytes(slot, sizeof next);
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
    // Slots given back, oldest first.
    void * oldest = nullptr;
    void * newest = nullptr;
    std::size_t waiting = 0;

    // Under the lock.
    void add_chunk()
    {
        const std::size_t chunk = chunk_count.load(std::memory_order_relaxed);
        if (chunk == chunk_limit) throw std::bad_alloc{};
        const std::size_t bytes = chunk_bytes(chunk);
        // Never freed: that is the point.
        auto * start = static_cast<std::byte *>(
            ::operator new (bytes, std::align_val_t{record_slots::slot_size}, std::nothrow));
        if (start == nullptr) throw std::bad_alloc{};
        poison_slot_bytes(start, bytes);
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

} // namespace

void * record_slots::take()
{
    auto & slots = pool();
    const std::lock_guard guard{slots.lock};
    void * slot = nullptr;
    if (slots.waiting > reuse_after) {
        slot = slots.oldest;
        slots.oldest = next_in_line(slot);
        if (--slots.waiting == 0) slots.newest = nullptr;
    } else {
        if (slots.fresh == slots.fresh_end) slots.add_chunk();
        slot = slots.fresh;
        slots.fresh += slot_size;
    }
    unpoison_slot_bytes(slot, slot_size);
    return slot;
}

void record_slots::give_back(void * slot) noexcept
{
    if (slot == nullptr) return;
    auto & slots = pool();
    const std::lock_guard guard{slots.lock};
    poison_slot_bytes(slot, slot_size);
    set_next_in_line(slot, nullptr);
    if (slots.newest == nullptr)
        slots.oldest = slot;
    else
        set_next_in_line(slots.newest, slot);
    slots.newest = slot;
    ++slots.waiting;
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
