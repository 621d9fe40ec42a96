#include "client/requests/participant_list.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace yvo::client {

namespace {

// Aliases of a few dozen bytes (a shard's) fill a block by the thousand.
constexpr std::size_t alias_block_bytes = 64 * 1024;

// Repeats are looked for once this many entries came since the last look,
// and at least as many as were then listed: each entry is sorted a bounded
// number of times, and an entry changed over and over is held a few times
// at most.
constexpr std::size_t fewest_added_between_looks = 4096;

bool id_less(const participant & left, const participant & right) noexcept
{
    return left.id < right.id;
}

bool same_id(const participant & left, const participant & right) noexcept
{
    return left.id == right.id;
}

// What a block holds of an alias: its length, its bytes and a zero byte.
std::size_t kept_alias_bytes(std::string_view alias) noexcept
{
    return sizeof(std::uint32_t) + alias.size() + 1;
}

} // namespace

void participant_list::reserve(std::size_t count)
{
    records_.reserve(count);
}

void participant_list::add(const yvo::id & id, std::string_view alias)
{
    if (records_.size() >= 2 * unique_ + fewest_added_between_looks) compact();
    records_.push_back({id, keep(alias)});
    live_bytes_ += kept_alias_bytes(alias);
}

std::span<const participant> participant_list::sorted()
{
    if (unique_ != records_.size()) compact();
    return {records_.data(), records_.size()};
}

const char * participant_list::keep(std::string_view alias)
{
    const std::size_t size = kept_alias_bytes(alias);
    if (blocks_.empty() || block_used_ + size > block_size_) {
        block_size_ = std::max(alias_block_bytes, size);
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size_));
        kept_bytes_ += block_size_;
        block_used_ = 0;
    }
    char * room = blocks_.back().get() + block_used_;
    const auto length = static_cast<std::uint32_t>(alias.size());
    std::memcpy(room, &length, sizeof length);
    room += sizeof length;
    if (!alias.empty()) std::memcpy(room, alias.data(), alias.size());
    room[alias.size()] = '\0';
    block_used_ += size;
    return room;
}

void participant_list::compact()
{
    // A sort in place: a merge would take a buffer of the heap's as large
    // as the list.
    std::sort(records_.begin(), records_.end(), id_less);
    const auto repeats = std::unique(records_.begin(), records_.end(), same_id);
    for (auto it = repeats; it != records_.end(); ++it)
        live_bytes_ -= kept_alias_bytes(it->name());
    records_.erase(repeats, records_.end());
    unique_ = records_.size();
    // Blocks held mostly for repeats are written anew with the aliases kept.
    if (kept_bytes_ <= 2 * live_bytes_ + 2 * alias_block_bytes) return;
    auto old_blocks = std::exchange(blocks_, {});
    block_used_ = block_size_ = kept_bytes_ = 0;
    for (auto & record : records_)
        record.alias = keep(record.name());
}

} // namespace yvo::client
