#pragma once

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace yvo::tools {

// Hashes texts by their bytes with 64-bit XXH3; transparent, so maps keyed by
// std::string can be searched with a string_view.
struct string_hasher
{
    using is_transparent = void;

    std::size_t operator()(std::string_view text) const noexcept
    {
        return static_cast<std::size_t>(XXH3_64bits(text.data(), text.size()));
    }
};

// Byte-wise equality of texts, transparent like the hasher.
struct string_equal_to
{
    using is_transparent = void;

    bool operator()(std::string_view left, std::string_view right) const noexcept { return left == right; }
};

} // namespace yvo::tools
