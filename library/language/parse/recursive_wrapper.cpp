#include "language/parse/recursive_wrapper.hpp"

#include "log/emit_caught.hpp"
#include "util/address_poison.hpp"

#include <tbb/scalable_allocator.h>

#include <bit>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace yvo::variant::detail {

namespace {

struct release_queue
{
    std::vector<record_head *> waiting;
};

thread_local release_queue queue_of_thread;

// Releases nested in one another up to this depth run at once (a tree of
// ordinary depth then never waits in the queue); deeper ones wait.
constexpr int released_in_place = 16;

// Trivially destructible, so that it is read without the queue's guard
// of first use: how deep the releases of the thread are nested, and
// whether any record waits.
struct release_state
{
    int depth;
    bool waiting;
};

thread_local release_state state_of_thread{};

// Blocks of sizes rounded up to `block_step`, kept per thread in one list
// per size up to `largest_kept`; at most `kept_per_size` of each size wait,
// so what a thread keeps stays bounded whatever size of tree it dropped.
constexpr std::size_t block_step = 64;
constexpr std::size_t largest_kept = 1024;
constexpr std::size_t size_classes = largest_kept / block_step;
constexpr std::size_t kept_per_size = 256;

struct free_block
{
    free_block * next;
};

// The blocks larger than any list keeps (the lists of a long chain's
// operands, thousands of them) come from the scalable allocator. Each such
// request to the general allocator first merges every small block freed
// before it, and a long chain is lowered just after the tree of the last
// one was dropped: the same chain then cost twice as much after other
// parses as alone.
//
// Their sizes are rounded up to a power of two: the scalable allocator
// keeps a freed large block for the next request of its size, and the lists
// of chains of every length asked for a new size each time, so that a
// process that had lowered chains of many lengths held a block of each
// (19 MB after chains of 100 to 2 600 terms and SELECTs, 11 MB rounded).
std::size_t large_block_bytes(std::size_t size) noexcept
{
    return std::bit_ceil(size);
}

// Under AddressSanitizer the rounded blocks come from the general
// allocator, whose frees the sanitizer watches (a block given back to the
// scalable one would no longer be checked), and the room past the size
// asked for is poisoned: a block rounded short, or a list that runs past
// its size, is then caught where a build without the sanitizer would
// overwrite its neighbours.
struct sanitizer_record_blocks
{
    static void * allocate(std::size_t bytes) { return ::operator new(bytes); }
    static void free(void * block) noexcept { ::operator delete(block); }
};
using large_record_blocks =
    std::conditional_t<util::address_sanitized, sanitizer_record_blocks, scalable_record_blocks>;

void * new_large_block(std::size_t size)
{
    const std::size_t bytes = large_block_bytes(size);
    void * block = large_record_blocks::allocate(bytes);
    if (bytes > size) util::poison_bytes(static_cast<char *>(block) + size, bytes - size);
    return block;
}

void free_large_block(void * block, std::size_t size) noexcept
{
    util::unpoison_bytes(block, large_block_bytes(size));
    large_record_blocks::free(block);
}

// A kept block is poisoned but for its link, so that a use of a record
// after its release is still caught.
void poison(free_block * block, std::size_t size) noexcept
{
    util::poison_bytes(reinterpret_cast<char *>(block) + sizeof(free_block), size - sizeof(free_block));
}

void unpoison(free_block * block, std::size_t size) noexcept
{
    util::unpoison_bytes(block, size);
}

// Trivially destructible, so that a record released while the thread's
// objects are being destroyed (or after) still finds it; `closed` then
// sends blocks to the general allocator.
struct block_lists
{
    free_block * heads[size_classes];
    std::size_t counts[size_classes];
    bool closed;
};

thread_local block_lists lists_of_thread{};

// Returns the kept blocks when the thread ends; touched whenever a block is
// kept, so that it exists in every thread that keeps one.
struct block_lists_closer
{
    bool armed = false;
    ~block_lists_closer()
    {
        block_lists & lists = lists_of_thread;
        lists.closed = true;
        for (std::size_t i = 0; i < size_classes; ++i) {
            while (lists.heads[i] != nullptr) {
                free_block * block = lists.heads[i];
                lists.heads[i] = block->next;
                unpoison(block, (i + 1) * block_step);
                ::operator delete(block);
            }
            lists.counts[i] = 0;
        }
    }
};

thread_local block_lists_closer closer_of_thread;

std::size_t size_class(std::size_t size) noexcept
{
    return (size + block_step - 1) / block_step - 1;
}

} // namespace

void * scalable_record_blocks::allocate(std::size_t bytes)
{
    void * block = scalable_malloc(bytes);
    if (block == nullptr) throw std::bad_alloc{};
    return block;
}

void scalable_record_blocks::free(void * block) noexcept
{
    scalable_free(block);
}

void * take_record_block(std::size_t size)
{
    if (size == 0) return ::operator new(size);
    if (size > largest_kept) return new_large_block(size);
    block_lists & lists = lists_of_thread;
    const std::size_t at = size_class(size);
    if (free_block * block = lists.heads[at]; block != nullptr) {
        lists.heads[at] = block->next;
        --lists.counts[at];
        unpoison(block, (at + 1) * block_step);
        return block;
    }
    return ::operator new((at + 1) * block_step);
}

void give_record_block(void * block, std::size_t size) noexcept
{
    if (size != 0 && size <= largest_kept) {
        block_lists & lists = lists_of_thread;
        const std::size_t at = size_class(size);
        if (!lists.closed && lists.counts[at] < kept_per_size) {
            closer_of_thread.armed = true;
            auto * kept = new (block) free_block{lists.heads[at]};
            poison(kept, (at + 1) * block_step);
            lists.heads[at] = kept;
            ++lists.counts[at];
            return;
        }
    }
    if (size > largest_kept)
        free_large_block(block, size);
    else
        ::operator delete(block);
}

void let_go(record_head * record) noexcept
{
    // The last holder reads a count of one (no other holder is left to add
    // to it) and skips the atomic decrement.
    if (record->holders.load(std::memory_order_acquire) != 1 &&
        record->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    drop_record(record);
}

void drop_record(record_head * record) noexcept
{
    release_state & state = state_of_thread;
    if (state.depth >= released_in_place) {
        try {
            queue_of_thread.waiting.push_back(record);
            state.waiting = true;
            return;
        } catch (...) {
            // Without memory to wait in, the record goes at once: the stack
            // then grows with the depth of what it holds.
            log::emit_caught(log::level::warning, "the queue of the records released later");
        }
        record->drop(record);
        return;
    }
    ++state.depth;
    record->drop(record);
    if (state.depth == 1 && state.waiting) {
        auto & waiting = queue_of_thread.waiting;
        while (!waiting.empty()) {
            record_head * next = waiting.back();
            waiting.pop_back();
            next->drop(next);
        }
        state.waiting = false;
    }
    --state.depth;
}

} // namespace yvo::variant::detail
