#pragma once

// Where the vectors of a batch's requests and replies take their blocks.
//
// A batch holds one element a request: for a push of 87 600 shards, 7 MB of
// requests built on a pool thread and 8.7 MB of replies decoded on an event
// loop's thread. From the C heap such a block stays with the thread that
// took it: glibc serves it from that thread's arena once the free of any
// large block (the application's own among them) has raised its mapping
// threshold, and keeps a thread arena's free top up to twice that threshold,
// which neither a free nor malloc_trim gives back. A handle that pushed many
// shards then kept a dozen such tops, 7 to 18 MB each, for as long as it ran,
// and they outlived its close. The scalable allocator would keep each freed
// block of its size for the next one until the handle idles, and batches
// come in every size. So every container of these elements, wherever it is
// declared, maps a large block from the system and unmaps it when freed
// (util/mapped_allocator.hpp): a block of requests from 64 KiB, of replies
// from 1 MiB (the thresholds below say why). A smaller one comes from the
// scalable allocator, which serves the many small batches of calls back to
// back without a system call; the types' names, the wire and the process's
// malloc settings stay as they are.

#include "util/allocation_policy.hpp"
#include "util/block_allocator.hpp"
#include "util/mapped_allocator.hpp"

#include <cstddef>
#include <memory>
#include <type_traits>

namespace yvo::chord {

struct chord_carrier_request;
struct chord_carrier_reply;

namespace detail {

// `Smallest` is the size from which a block is mapped, by `Mapped`.
template <std::size_t Smallest, typename Mapped = util::mapped_blocks> struct batch_blocks
{
    static constexpr std::size_t smallest_mapped_block = Smallest;

    static void * allocate(std::size_t size)
    {
        return size < smallest_mapped_block ? throwing_allocation_policy::allocate(size)
                                            : Mapped::allocate(size);
    }
    static void free(void * block, std::size_t size) noexcept
    {
        if (size < smallest_mapped_block) return throwing_allocation_policy::free(block);
        Mapped::free(block, size);
    }
};

// A batch's replies are decoded, read and released on the event loop's
// thread that received them: the scalable allocator's cache of that thread
// serves the next reply of the size.
using reply_blocks = batch_blocks<std::size_t{1} << 20>;

// A batched message's copy of its requests (a load of 256 shards' requests
// is 64 KiB) is made on the caller's or a pool thread and freed on the event
// loop's thread once it was sent. The scalable allocator keeps a few dozen
// freed large blocks on the thread that freed them, for that thread's own
// next requests of the size, which never come: every event loop's thread
// held 2 to 4 MB of a transaction's commit messages until the handle idled.
// The C heap would keep them in the heap of the thread that took them after
// the handle closed. Mapped, such a block is the system's again once sent,
// but for the few the next batches of its size take again (a bulk read
// sends one such batch after another: mapping each anew cost it a tenth of
// its time in page faults).
using request_blocks = batch_blocks<util::smallest_mapped_block, util::kept_mapped_blocks>;

template <typename T> struct batch_blocks_of;
template <> struct batch_blocks_of<chord_carrier_request>
{
    using type = request_blocks;
};
template <> struct batch_blocks_of<chord_carrier_reply>
{
    using type = reply_blocks;
};

// The members that std::allocator<T> specifies, over the batch blocks
// (which throw std::bad_alloc when memory runs out).
template <typename T> class mapped_standard_allocator
{
  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    using blocks = typename batch_blocks_of<T>::type;

    [[nodiscard]] T * allocate(std::size_t n) { return util::block_allocator<T, blocks>{}.allocate(n); }
    void deallocate(T * block, std::size_t n) noexcept
    {
        util::block_allocator<T, blocks>{}.deallocate(block, n);
    }

    friend bool operator==(const mapped_standard_allocator &, const mapped_standard_allocator &) noexcept
    {
        return true;
    }
};

} // namespace detail
} // namespace yvo::chord

// Declared before any container of either type is instantiated: both are
// only ever used complete, through carrier.hpp, which includes this first.
template <>
class std::allocator<yvo::chord::chord_carrier_request>
    : public yvo::chord::detail::mapped_standard_allocator<yvo::chord::chord_carrier_request>
{
  public:
    allocator() noexcept = default;
    template <typename U> allocator(const std::allocator<U> &) noexcept {}
};

template <>
class std::allocator<yvo::chord::chord_carrier_reply>
    : public yvo::chord::detail::mapped_standard_allocator<yvo::chord::chord_carrier_reply>
{
  public:
    allocator() noexcept = default;
    template <typename U> allocator(const std::allocator<U> &) noexcept {}
};
