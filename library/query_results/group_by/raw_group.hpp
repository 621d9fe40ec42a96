#pragma once

// The key of a group: the start of its time bucket and its encoded key
// values, with the hash and equality every map of groups uses.

#include "records/aggregation/partial_result.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "records/aggregation/values_tuple_format.hpp"
#include "time/timespec.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>
#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace yvo::query::detail {

struct raw_group
{
    // The null timestamp when the clause has no duration.
    yvo::timespec bucket = yvo::timespec::null();
    // The empty tuple when the clause has no key column at all.
    aggregation::values_tuple key;

    struct hash
    {
        std::size_t operator()(const raw_group & group) const noexcept
        {
            const std::uint64_t keys = XXH3_64bits(group.key.data(), group.key.length());
            std::uint64_t h = static_cast<std::uint64_t>(group.bucket.tv_sec);
            h ^= static_cast<std::uint64_t>(group.bucket.tv_nsec) + 0x9e3779b9u + (h << 6) + (h >> 2);
            h ^= keys + 0x9e3779b9u + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };

    // Buckets field by field, then the key bytes: a double key compares by
    // its bit pattern.
    friend bool operator==(const raw_group & a, const raw_group & b) noexcept
    {
        return a.bucket.tv_sec == b.bucket.tv_sec && a.bucket.tv_nsec == b.bucket.tv_nsec &&
               same_key_bytes(a.key, b.key);
    }

    // The tuples' equality, inline and word by word (the last word
    // overlapping the one before): every look-up of a group compares keys,
    // most of them a few words long.
    static bool same_key_bytes(aggregation::values_tuple a, aggregation::values_tuple b) noexcept
    {
        if (a.empty() || b.empty()) return a.empty() && b.empty();
        using aggregation::tuple_format::load;
        const auto length = load<std::uint32_t>(a.data());
        if (length != load<std::uint32_t>(b.data())) return false;
        if (length < 8) return std::memcmp(a.data(), b.data(), length) == 0;
        const auto word_at = [](const std::uint8_t * bytes, std::uint32_t at) noexcept {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, sizeof word);
            return word;
        };
        for (std::uint32_t at = 0; at + 8 < length; at += 8)
            if (word_at(a.data(), at) != word_at(b.data(), at)) return false;
        return word_at(a.data(), length - 8) == word_at(b.data(), length - 8);
    }
};

// One partial result per value column of the table, slot i for column i.
using group_slots =
    std::vector<aggregation::partial_result, tbb::scalable_allocator<aggregation::partial_result>>;

template <typename Mapped>
using raw_group_map = boost::unordered_flat_map<raw_group, Mapped, raw_group::hash, std::equal_to<raw_group>,
                                                tbb::scalable_allocator<std::pair<const raw_group, Mapped>>>;

// The map of groups of one table's grouping. Its keys point into the
// grouping's memory arena, which must outlive it.
using group_table = raw_group_map<group_slots>;

} // namespace yvo::query::detail
