#include "util/json/numbers.hpp"

#include <limits>

namespace yvo::json::detail {

namespace {

// The largest doubles that convert to 64-bit integers without overflow.
constexpr double largest_unsigned_double = 18446744073709549568.0;
constexpr double largest_signed_double = 9223372036854774784.0;

// A double in [low, high] that converts to Int and back unchanged.
template <typename Int>
number_reading read_whole_double(double number, double low, double high, Int & out) noexcept
{
    if (!(number >= low && number <= high)) return number_reading::refused;
    const auto whole = static_cast<Int>(number);
    if (static_cast<double>(whole) != number) return number_reading::refused;
    out = whole;
    return number_reading::accepted;
}

} // namespace

number_reading read_unsigned(const boost::json::value & value, std::uint64_t & out) noexcept
{
    switch (value.kind()) {
    case boost::json::kind::int64:
        if (value.get_int64() < 0) return number_reading::refused;
        out = static_cast<std::uint64_t>(value.get_int64());
        return number_reading::accepted;
    case boost::json::kind::uint64:
        out = value.get_uint64();
        return number_reading::accepted;
    case boost::json::kind::double_:
        return read_whole_double(value.get_double(), 0.0, largest_unsigned_double, out);
    default:
        return number_reading::not_a_number;
    }
}

number_reading read_signed(const boost::json::value & value, std::int64_t & out) noexcept
{
    switch (value.kind()) {
    case boost::json::kind::int64:
        out = value.get_int64();
        return number_reading::accepted;
    case boost::json::kind::uint64:
        if (value.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return number_reading::refused;
        }
        out = static_cast<std::int64_t>(value.get_uint64());
        return number_reading::accepted;
    case boost::json::kind::double_:
        return read_whole_double(value.get_double(), -largest_signed_double, largest_signed_double, out);
    default:
        return number_reading::not_a_number;
    }
}

} // namespace yvo::json::detail
