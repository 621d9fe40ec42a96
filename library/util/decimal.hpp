#pragma once

// Leading decimal numbers of entry names: digits are read up to the first
// character that is not one, and whatever follows is ignored. A value that
// does not fit is refused, never wrapped. The result type is tl::expected so
// that every compiler the project builds with (the fuzz tree's clang among
// them) reads this header.

#include <cstdint>
#include <optional>
#include <string_view>

#include <tl/expected.hpp>

namespace yvo::util {

// An optional '-' then at least one digit, within the signed 64-bit range.
std::optional<std::int64_t> read_signed_decimal(std::string_view text) noexcept;

enum class decimal_error
{
    no_digit,
    too_large,
};

// At least one digit (no sign), within the unsigned 64-bit range.
tl::expected<std::uint64_t, decimal_error> read_unsigned_decimal(std::string_view text) noexcept;

} // namespace yvo::util
