#pragma once

// Nodes of one tree carved from blocks that grow with the tree, and the
// allocator that hands them to an absl B-tree.
//
// A book of a million orders is some two hundred thousand nodes. Taken one by
// one from the scalable allocator, they land on pages the allocator gives
// back to the system once the tree is gone, so the next tree of that size
// faults every page in again, which costs more than filling the nodes. Here
// the blocks double up to the size the allocator keeps when freed (with the
// huge-page advice), and the smaller ones come from the kept blocks, so a
// large tree rebuilt reuses warm memory; a freed node goes to a list of its
// size for the next node of that size. Under AddressSanitizer the bytes of
// the blocks that no node in use holds (not carved yet, or freed) are
// poisoned, so that a node used after its free, or written past its end, is
// reported as one of the general allocator would be.

#include "util/address_poison.hpp"
#include "util/allocation_policy.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace yvo::util {

class node_arena
{
  public:
    node_arena() = default;
    node_arena(const node_arena &) = delete;
    node_arena & operator=(const node_arena &) = delete;
    ~node_arena();

    // `bytes` with the alignment of std::max_align_t; throws std::bad_alloc.
    void * allocate(std::size_t bytes);
    // A node of `bytes` given by allocate(bytes).
    void deallocate(void * node, std::size_t bytes) noexcept;
    // `count` nodes as `count` calls of allocate(bytes) would give them, into
    // `nodes`, without touching their memory: the freed ones first, then
    // consecutive ones carved from the blocks. Throws std::bad_alloc, having
    // kept none.
    void allocate_nodes(std::size_t bytes, std::size_t count, void ** nodes);

  private:
    struct free_node
    {
        free_node * next;
    };
    struct size_list
    {
        std::size_t bytes = 0;
        free_node * first = nullptr;
    };

    static constexpr std::size_t alignment = alignof(std::max_align_t);
    static constexpr std::size_t first_block_bytes = std::size_t{16} << 10;
    static constexpr std::size_t largest_block_bytes = std::size_t{16} << 20;

    static std::size_t rounded(std::size_t bytes) noexcept
    {
        return (bytes + alignment - 1) & ~(alignment - 1);
    }
    size_list * list_of(std::size_t bytes) noexcept;
    void * carve(std::size_t bytes);

    // A B-tree allocates nodes of a handful of sizes (a leaf, an inner node,
    // the small roots of a young tree); a node of another size is carved and,
    // once freed, left to its block.
    std::array<size_list, 8> free_{};
    struct block
    {
        void * start;
        std::size_t bytes;
    };
    std::vector<block> blocks_;
    std::byte * at_ = nullptr;
    std::byte * end_ = nullptr;
    std::size_t next_block_bytes_ = first_block_bytes;
};

// An allocator over one node_arena per tree. A copy of a tree starts an
// arena of its own; moves and swaps carry the arena along, and a tree moved
// from can still allocate.
template <typename T> class arena_allocator
{
  public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;
    template <typename U> struct rebind
    {
        using other = arena_allocator<U>;
    };

    arena_allocator() : arena_{std::make_shared<node_arena>()} {}
    arena_allocator(const arena_allocator & other) noexcept = default;
    template <typename U> arena_allocator(const arena_allocator<U> & other) noexcept : arena_{other.arena_} {}
    arena_allocator & operator=(const arena_allocator & other) noexcept = default;

    arena_allocator select_on_container_copy_construction() const { return {}; }

    T * allocate(std::size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw_bad_alloc();
        return static_cast<T *>(arena_->allocate(count * sizeof(T)));
    }
    // `count` nodes of `bytes` each, as allocations of `bytes` (those of
    // this allocator or of one rebound from it) give them, into `nodes`: a
    // tree built in bulk takes its nodes at once.
    void allocate_nodes(std::size_t bytes, std::size_t count, void ** nodes)
    {
        arena_->allocate_nodes(bytes, count, nodes);
    }
    void deallocate(T * node, std::size_t count) noexcept
    {
        // A B-tree poisons the empty slots of its nodes for AddressSanitizer;
        // the arena writes its list into a freed node and hands it out again.
        util::unpoison_bytes(node, count * sizeof(T));
        arena_->deallocate(node, count * sizeof(T));
    }

    template <typename U> bool operator==(const arena_allocator<U> & other) const noexcept
    {
        return arena_ == other.arena_;
    }

  private:
    template <typename U> friend class arena_allocator;
    std::shared_ptr<node_arena> arena_;
};

} // namespace yvo::util
