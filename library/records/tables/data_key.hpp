#pragma once

#include "records/entries/id.hpp"
#include "util/buffer.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace yvo::kernel {

// The key of every map of a stored entry package. It owns its name; moving
// a key takes the name's storage and copies the rest.
struct data_key
{
    // May be empty or hold no storage; both read the same.
    yvo::buffer name;
    std::uint64_t number_a = 0;
    std::uint64_t number_b = 0;
    yvo::id id;
    std::uint32_t number_c = 0;

    friend bool operator==(const data_key & left, const data_key & right) noexcept;
};

// Combines the name's XXH3 hash with the two first numbers; the id and
// number_c take no part, so keys differing only there share a hash.
std::uint64_t hash_value(const data_key & key) noexcept;

} // namespace yvo::kernel

template <> struct std::hash<yvo::kernel::data_key>
{
    std::size_t operator()(const yvo::kernel::data_key & key) const noexcept
    {
        return static_cast<std::size_t>(yvo::kernel::hash_value(key));
    }
};

// Wire order: the name as a byte string, number_a and number_b as 64-bit
// LEB128, the id's 32 bytes, number_c as 32-bit LEB128.
BOOST_FUSION_ADAPT_STRUCT(yvo::kernel::data_key, name, number_a, number_b, id, number_c)
