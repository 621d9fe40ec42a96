#include "records/aggregation/aggregation_result_type.hpp"

#include <cstdint>

namespace yvo::aggregation {

namespace {

// Bit n stands for aggregation n, for the numbers below 40.
constexpr std::uint64_t keeps_argument_type = 0x300270E9FULL;
constexpr std::uint64_t yields_double = 0x4C018F060ULL;
constexpr std::uint64_t yields_int64 = 0x8020400100ULL;

constexpr bool has_bit(std::uint64_t mask, unsigned number) noexcept
{
    return ((mask >> number) & 1U) != 0;
}

} // namespace

kernel::column_type aggregation_result_type(aggregation_type type, kernel::column_type argument) noexcept
{
    const auto number = static_cast<unsigned>(type);
    if (number < 40) {
        if (has_bit(keeps_argument_type, number)) return argument;
        if (has_bit(yields_double, number)) return kernel::column_type::double_;
        if (has_bit(yields_int64, number)) return kernel::column_type::int64;
        return uninitialized_column_type;
    }
    if (number <= 41) return kernel::column_type::double_;
    if (number <= 45) return argument;
    if (number <= 51) return kernel::column_type::timestamp;
    return uninitialized_column_type;
}

} // namespace yvo::aggregation
