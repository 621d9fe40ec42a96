#include "util/int_from_string.hpp"

#include <algorithm>
#include <charconv>

namespace yvo::util {

boost::system::error_code int_from_string(std::string_view text, std::uint64_t & out) noexcept
{
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || !std::ranges::all_of(text, is_digit)) return invalid;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return invalid;
    out = value;
    return {};
}

} // namespace yvo::util
