#pragma once

// A number that tells a shard's set of columns apart from every other one
// a shard has had: what was looked up in a shard's columns before (the
// columns a condition found there) still holds while the shard and its
// number are the same. Every shard gets a number no shard had before, and
// a new one when its columns are added, remade, renamed or dropped, or when
// another shard is assigned to it (the rows a push leaves in an emptied
// shard are moved into the same object, with columns of their own).

#include <atomic>
#include <cstdint>

namespace yvo::test_node {

class column_layout
{
  public:
    column_layout() noexcept : number_{next()} {}
    // A copy or a move holds columns of its own.
    column_layout(const column_layout &) noexcept : column_layout{} {}
    column_layout & operator=(const column_layout &) noexcept
    {
        changed();
        return *this;
    }
    ~column_layout() = default;

    void changed() noexcept { number_ = next(); }
    std::uint64_t number() const noexcept { return number_; }

  private:
    // Shards are made on every node's thread.
    static std::uint64_t next() noexcept
    {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::uint64_t number_;
};

} // namespace yvo::test_node
