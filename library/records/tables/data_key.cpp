#include "records/tables/data_key.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace yvo::kernel {

bool operator==(const data_key & left, const data_key & right) noexcept
{
    const bool same_name =
        left.name.size() == right.name.size() &&
        (left.name.empty() || std::memcmp(left.name.data(), right.name.data(), left.name.size()) == 0);
    return same_name && left.number_a == right.number_a && left.number_b == right.number_b &&
           left.id == right.id && left.number_c == right.number_c;
}

std::uint64_t hash_value(const data_key & key) noexcept
{
    constexpr std::uint64_t golden = 0x9E3779B9u;
    const std::uint64_t name_hash = XXH3_64bits(key.name.data(), key.name.size());
    std::uint64_t seed = key.number_a;
    seed ^= key.number_b + golden + (seed << 6) + (seed >> 2);
    seed ^= name_hash + golden + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace yvo::kernel
