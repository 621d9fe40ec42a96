#include "util/decimal.hpp"

#include <charconv>

namespace yvo::util {
namespace {

template <typename Integer> tl::expected<Integer, decimal_error> read_decimal(std::string_view text) noexcept
{
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error == std::errc::result_out_of_range) return tl::unexpected{decimal_error::too_large};
    if (error != std::errc{}) return tl::unexpected{decimal_error::no_digit};
    return value;
}

} // namespace

std::optional<std::int64_t> read_signed_decimal(std::string_view text) noexcept
{
    const auto value = read_decimal<std::int64_t>(text);
    return value ? std::optional{*value} : std::nullopt;
}

tl::expected<std::uint64_t, decimal_error> read_unsigned_decimal(std::string_view text) noexcept
{
    return read_decimal<std::uint64_t>(text);
}

} // namespace yvo::util
