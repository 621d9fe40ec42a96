#pragma once

// The entries a transaction's successful modifying requests touched, each
// once, for its precommit, commit or rollback. A push of one row into each
// of many shards has one participant a shard, all held until the commit: a
// participant is its id and a view of its alias, whose bytes lie side by
// side in large blocks, rather than a node of a hash map with a string
// each.

#include "records/entries/id.hpp"

#include <tbb/scalable_allocator.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace yvo::client {

struct participant
{
    yvo::id id;
    // The alias's bytes, followed by a zero byte that size() does not count;
    // the four bytes before them hold its length, so that a record is 40
    // bytes, not 48 (a push of 87 600 shards holds one each until its commit).
    const char * alias = nullptr;

    std::uint32_t size() const noexcept
    {
        std::uint32_t length = 0;
        std::memcpy(&length, alias - sizeof length, sizeof length);
        return length;
    }
    std::string_view name() const noexcept { return {alias, size()}; }
};

class participant_list
{
  public:
    participant_list() = default;
    participant_list(const participant_list &) = delete;
    participant_list & operator=(const participant_list &) = delete;

    // Room for `count` participants, so that a list of known length (a
    // push's shards) is not grown one doubling at a time.
    void reserve(std::size_t count);

    // Adds the entry unless it is listed already.
    void add(const yvo::id & id, std::string_view alias);

    // Every participant once, in id order: the order of the ring, so that
    // the participants of one node lie side by side. Valid until the next add.
    std::span<const participant> sorted();

    std::size_t size() { return sorted().size(); }
    bool empty() const noexcept { return records_.empty(); }

  private:
    const char * keep(std::string_view alias);
    void compact();

    // [0, unique_) is in id order, each entry once; what follows was added
    // since, repeats possibly among it.
    std::vector<participant, tbb::scalable_allocator<participant>> records_;
    std::size_t unique_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t block_used_ = 0;
    std::size_t block_size_ = 0;
    // The bytes of every block, and of the aliases listed once.
    std::size_t kept_bytes_ = 0;
    std::size_t live_bytes_ = 0;
};

} // namespace yvo::client
