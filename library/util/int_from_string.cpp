#include "util/int_from_string.hpp"

#include "time/ascii_digit.hpp"

#include <algorithm>
#include <charconv>

namespace yvo::util {

boost::system::error_code int_from_string(std::string_view text, std::uint64_t & out) noexcept
{
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    if (text.empty() || !std::ranges::all_of(text, is_digit)) return invalid;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return invalid;
    out = value;
    return {};
}

boost::system::error_code int_from_string(std::string_view text, std::int64_t & out) noexcept
{
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    std::uint64_t magnitude = 0;
    if (const auto error = int_from_string(text, magnitude)) return error;
    constexpr std::uint64_t largest = std::uint64_t{1} << 63;
    if (magnitude > (negative ? largest : largest - 1))
        return make_error_code(boost::system::errc::invalid_argument);
    // Two's complement of the magnitude: no signed overflow at the minimum.
    out = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return {};
}

} // namespace yvo::util
