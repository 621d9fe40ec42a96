#pragma once

// The hash of an order id in a book's index. A byte-by-byte hash of the 16
// bytes is a chain of sixteen dependent steps per lookup; folding each half in
// through a wide multiply by a constant costs two, and spreads every bit of
// the id over the high bits that pick a slot. The result is marked
// avalanching so that the index does not mix it again.

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace yvo::finance {

struct order_id_hash
{
    using is_avalanching = std::true_type;

    std::size_t operator()(const boost::uuids::uuid & id) const noexcept
    {
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, id.data, 8);
        std::memcpy(&high, id.data + 8, 8);
        return fold(fold(low ^ 0x9E3779B97F4A7C15ULL, 0xD6E8FEB86659FD93ULL) ^ high, 0x9E3779B97F4A7C15ULL);
    }

  private:
    static std::uint64_t fold(std::uint64_t value, std::uint64_t constant) noexcept
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(value) * constant;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
};

} // namespace yvo::finance
