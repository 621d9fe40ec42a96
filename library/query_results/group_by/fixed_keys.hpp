#pragma once

// Keys of fixed width read straight from the key columns: each key value as
// one word (an int64, the bits of a double) or two (a timestamp's seconds and
// nanoseconds), kept beside the bucket start and compared and hashed as
// plain words. Only a pass's groups, once the pass is done, get the values
// tuple that make_group writes for their rows.

#include "query_results/group_by/column_iterators.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "records/aggregation/values_tuple.hpp"
#include "time/timespec.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace yvo::query::detail {

// The most words a key of this form holds; wider keys take the tuples.
inline constexpr std::size_t most_fixed_words = 4;

// Where the words of each row's key are read, and the key columns' tags.
struct fixed_key_columns
{
    struct word_source
    {
        // The word of the cursor's current row, and the bytes between rows.
        const unsigned char * first = nullptr;
        std::size_t step = 0;
    };

    std::array<word_source, most_fixed_words> words{};
    std::size_t word_count = 0;
    // One tag per key column, in cursor order.
    std::array<std::uint8_t, most_fixed_words> tags{};
    std::size_t column_count = 0;
    // Whether the clause names key columns; without any, the key is the
    // empty tuple.
    bool keyed = false;

    std::uint64_t word(std::size_t w, std::size_t row) const noexcept
    {
        std::uint64_t value;
        std::memcpy(&value, words[w].first + row * words[w].step, sizeof value);
        return value;
    }
};

// The key words of the cursors' rows, when the clause names no key column
// or has_fixed_width_keys accepts the cursors and their words fit.
std::optional<fixed_key_columns> find_fixed_key_columns(const group_clause & clause,
                                                        const column_iterators & keys) noexcept;

// Moves every key cursor `rows` rows on.
void advance_key_cursors(column_iterators & keys, std::size_t rows) noexcept;

// The tuple make_group writes for a row whose key columns hold `words`,
// written into `bytes` (fixed_group_bytes long); it lives as long as the
// bytes.
aggregation::values_tuple encode_fixed_key(std::uint8_t * bytes, const fixed_key_columns & columns,
                                           const std::uint64_t * words) noexcept;

// A group of a pass over keys of `Words` words.
template <std::size_t Words> struct fixed_group
{
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::array<std::uint64_t, Words> words{};

    // Word by word: every row compares its key once or twice, and the
    // defaulted comparison of the array goes through memcmp. Always inline:
    // the compiler otherwise calls it from the row loop.
    [[gnu::always_inline]] friend bool operator==(const fixed_group & a, const fixed_group & b) noexcept
    {
        if (a.seconds != b.seconds || a.nanoseconds != b.nanoseconds) return false;
        for (std::size_t w = 0; w < Words; ++w)
            if (a.words[w] != b.words[w]) return false;
        return true;
    }

    yvo::timespec bucket() const noexcept { return {seconds, nanoseconds}; }

    // Each word folded in by a 64 x 64 -> 128-bit product, the halves
    // xored; the map mixes the result once more.
    struct hash
    {
        static std::uint64_t fold(std::uint64_t h, std::uint64_t word) noexcept
        {
            const unsigned __int128 product = static_cast<unsigned __int128>(h ^ word) * 0x9e3779b97f4a7c15u;
            return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
        }

        std::size_t operator()(const fixed_group & group) const noexcept
        {
            std::uint64_t h = fold(static_cast<std::uint64_t>(group.seconds) + 0x2545f4914f6cdd1du,
                                   static_cast<std::uint64_t>(group.nanoseconds));
            for (const std::uint64_t word : group.words)
                h = fold(h, word);
            return static_cast<std::size_t>(h);
        }
    };
};

} // namespace yvo::query::detail
