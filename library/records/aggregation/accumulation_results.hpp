#pragma once

// Partial aggregates that fold their values into running numbers: counts,
// sums and other accumulations, products and power sums (whose family,
// moments.hpp, keeps its state, merge, finish and bound together). Every one
// starts with the number of values it aggregates.

#include "records/aggregation/moments.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace yvo::aggregation {

struct count_result
{
    std::uint64_t count = 0;
};

// The accumulated value has the type of the values aggregated.
template <typename T> struct accumulation_result
{
    std::uint64_t count = 0;
    T value{};
};

// Integers accumulate both as an int64 that wraps in two's complement and as
// a double (which cannot overflow). The wire carries the int64 sum of 64
// bits, so that the wrapped sum is all every road to a sum can give: a plain
// sum and a mean both read it, whatever nodes or shards the values came
// from, and the double is there for a double result.
template <> struct accumulation_result<std::int64_t>
{
    std::uint64_t count = 0;
    double value = 0.0;
    std::int64_t int_value = 0;
};

// The plain sum that an exact one wraps to. Unsigned arithmetic: never
// undefined.
inline void set_wrapped_sum(accumulation_result<std::int64_t> & a, __int128 sum) noexcept
{
    a.int_value = static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<unsigned __int128>(sum)));
}

// Texts accumulate into a shared buffer.
template <> struct accumulation_result<std::string_view>
{
    std::uint64_t count = 0;
    shared_buffer value;
};

struct symbol_accumulation_result
{
    std::uint64_t count = 0;
    shared_buffer value;
};

// The product is mantissa x 2^exponent, so that long products neither
// overflow nor underflow.
struct product_result
{
    std::uint64_t count = 0;
    double mantissa = 1.0;
    std::int64_t exponent = 0;
};

} // namespace yvo::aggregation

BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::count_result, count)
BOOST_FUSION_ADAPT_TPL_STRUCT((T), (yvo::aggregation::accumulation_result)(T), count, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::accumulation_result<std::int64_t>, count, value, int_value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::accumulation_result<std::string_view>, count, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::symbol_accumulation_result, count, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::product_result, count, mantissa, exponent)
