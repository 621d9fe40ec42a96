#pragma once

// The 256-bit identifier of an entry. A named entry's identifier is the
// Skein-256 digest of its alias followed by one zero byte; it places the entry
// on the cluster's ring, so its ordering decides which node owns the entry.

#include <boost/system/error_code.hpp>
#include <fmt/format.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yvo {

struct id
{
    // w3 is the most significant word.
    std::uint64_t w0 = 0;
    std::uint64_t w1 = 0;
    std::uint64_t w2 = 0;
    std::uint64_t w3 = 0;

    // The position-th of `count` evenly spaced places on the ring, positions
    // counting from 1; the null identifier when position is 0 or above count.
    static id positional(std::uint64_t position, std::uint64_t count) noexcept;

    // The identifier of a 32-byte digest read as four little-endian words.
    static id from_digest(const std::uint8_t (&digest)[32]) noexcept;

    bool is_null() const noexcept { return (w0 | w1 | w2 | w3) == 0; }

    friend bool operator==(const id &, const id &) noexcept = default;
};

// Compares as 256-bit unsigned numbers, w3 first.
std::strong_ordering operator<=>(const id & left, const id & right) noexcept;

// The identifier of the alias `name`: its bytes plus one terminating zero byte, hashed.
id compute_alias_id(std::string_view name) noexcept;

// "w3-w2-w1-w0", each word in lower-case hexadecimal without leading zeros.
std::string to_string(const id & value);

// Reads "random" (the null identifier), "position/count" (decimal) or the
// four-word hexadecimal form that to_string writes. A failure is the generic
// invalid-argument error; the target is then not to be used.
boost::system::error_code parse_id(std::string_view text, id & target);

// The longest alias, in bytes without its terminating zero.
inline constexpr std::size_t max_alias_length = 1024;

// Bytes before the first zero byte, at most max_alias_length; 0 for null.
std::size_t alias_length(const char * alias) noexcept;

// alias_length + 1 (the bytes hashed into the identifier); 0 for null.
std::size_t alias_length_including_zero(const char * alias) noexcept;

} // namespace yvo

template <> struct fmt::formatter<yvo::id> : fmt::formatter<std::string_view>
{
    template <typename FormatContext> auto format(const yvo::id & value, FormatContext & context) const
    {
        return fmt::formatter<std::string_view>::format(yvo::to_string(value), context);
    }
};
