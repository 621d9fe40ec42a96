#pragma once

// The distinct byte strings among those of one piece of rows, in the order
// they first come, each with its number of uses. Strings of up to 16 bytes,
// the usual cell, are told apart by their length and two words that between
// them hold every byte, kept in the index itself: no call per string to hash
// or compare them. Longer ones are hashed and compared whole.

#include "util/slice.hpp"
#include "util/string_hasher.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace yvo::query {

class distinct_bytes
{
  public:
    // The index of an empty value, which has no entry.
    static constexpr std::uint32_t no_bytes = std::numeric_limits<std::uint32_t>::max();

    struct entry
    {
        std::string_view bytes;
        std::uint64_t uses = 0;
    };

    // Writes at slots[i x stride] the index of values[i] among the distinct
    // strings (no_bytes for an empty value), which take the values that are
    // new; each value found adds one use to its entry.
    void add(const slice * values, std::size_t count, std::uint32_t * slots, std::size_t stride)
    {
        for (std::size_t i = 0; i < count; ++i, slots += stride) {
            const slice bytes = values[i];
            *slots = bytes.empty() ? no_bytes : add(bytes);
        }
    }

    const std::vector<entry> & entries() const noexcept { return _entries; }

  private:
    // Up to 16 bytes, `first` and `last` hold them all (the two words
    // overlap below 16); longer strings keep their hash in `first`. `held`
    // is 0 for a free slot, else one more than the index of its entry.
    struct index_slot
    {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::uint32_t size = 0;
        std::uint32_t held = 0;
    };

    static std::uint64_t word8(const std::uint8_t * at) noexcept
    {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        return word;
    }

    static std::uint64_t word4(const std::uint8_t * at) noexcept
    {
        std::uint32_t word;
        std::memcpy(&word, at, 4);
        return word;
    }

    static std::uint64_t hash_of(std::uint64_t first, std::uint64_t last, std::uint64_t size) noexcept
    {
        const unsigned __int128 product =
            static_cast<unsigned __int128>(first ^ 0x9E3779B97F4A7C15u) * (last ^ 0xC2B2AE3D27D4EB4Fu ^ size);
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }

    // The top bits of the hash times the golden ratio: every bit of the
    // hash moves the slot, so that strings that differ in a few bits do not
    // fill a run of neighbouring slots.
    std::size_t slot_of(std::uint64_t hash) const noexcept
    {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15u) >> _shift);
    }

    [[gnu::always_inline]] std::uint32_t add(slice bytes)
    {
        const std::size_t size = bytes.size();
        const std::uint8_t * data = bytes.data();
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (size > 16) {
            first = tools::string_hasher{}(bytes.as_string_view());
        } else if (size >= 8) {
            first = word8(data);
            last = word8(data + size - 8);
        } else if (size >= 4) {
            first = word4(data);
            last = word4(data + size - 4);
        } else {
            first = std::uint64_t{data[0]} | std::uint64_t{data[size / 2]} << 8 | std::uint64_t{data[size - 1]} << 16;
        }
        if (_entries.size() >= _room) grow();
        const std::uint64_t hash = hash_of(first, last, size);
        for (std::size_t at = slot_of(hash);; at = (at + 1) & _mask) {
            index_slot & slot = _table[at];
            if (slot.held == 0) {
                _entries.push_back({bytes.as_string_view(), 1});
                slot = {first, last, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(_entries.size())};
                return slot.held - 1;
            }
            if (slot.first == first && slot.last == last && slot.size == size &&
                (size <= 16 || _entries[slot.held - 1].bytes == bytes.as_string_view())) {
                ++_entries[slot.held - 1].uses;
                return slot.held - 1;
            }
        }
    }

    // Twice the slots, so that at most half of them are taken.
    void grow()
    {
        std::vector<index_slot> table(std::max<std::size_t>(64, 2 * _table.size()));
        _mask = table.size() - 1;
        _room = table.size() / 2;
        _shift = 64 - std::countr_zero(table.size());
        for (const index_slot & slot : _table) {
            if (slot.held == 0) continue;
            std::size_t at = slot_of(hash_of(slot.first, slot.last, slot.size));
            while (table[at].held != 0) at = (at + 1) & _mask;
            table[at] = slot;
        }
        _table.swap(table);
    }

    std::vector<index_slot> _table;
    std::size_t _mask = 0;
    std::size_t _room = 0;
    int _shift = 64;
    std::vector<entry> _entries;
};

} // namespace yvo::query
