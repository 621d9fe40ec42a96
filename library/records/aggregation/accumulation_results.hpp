#pragma once

// Partial aggregates that fold their values into running numbers: counts,
// sums and other accumulations, products and power sums. Every one starts
// with the number of values it aggregates.

#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <array>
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

// Integers accumulate both exactly and as a double (which cannot overflow).
template <> struct accumulation_result<std::int64_t>
{
    std::uint64_t count = 0;
    double value = 0.0;
    std::int64_t int_value = 0;
};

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

// The sums of the first `Powers` powers of the values, power 1 first.
template <std::size_t Powers> struct moments
{
    std::uint64_t count = 0;
    std::array<double, Powers> sums{};
};

} // namespace yvo::aggregation

BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::count_result, count)
BOOST_FUSION_ADAPT_TPL_STRUCT((T), (yvo::aggregation::accumulation_result)(T), count, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::accumulation_result<std::int64_t>, count, value, int_value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::accumulation_result<std::string_view>, count, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::symbol_accumulation_result, count, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::aggregation::product_result, count, mantissa, exponent)
