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

// Integers accumulate both exactly and as a double (which cannot overflow).
// A plain sum wraps in int_value; `wraps` counts the turns it took, so that
// int_value + wraps x 2^64 is the exact sum and a mean never leaves the range
// of its values. Only the client's own sums count them: the wire carries
// count, value and int_value, and a decoded sum takes int_value as exact.
template <> struct accumulation_result<std::int64_t>
{
    std::uint64_t count = 0;
    double value = 0.0;
    std::int64_t int_value = 0;
    std::int64_t wraps = 0;
};

// The exact sum that a plain int64 sum stands for, and the sum made of an
// exact one. Unsigned arithmetic: a sum beyond 128 bits wraps, it is never
// undefined.
inline __int128 exact_sum(const accumulation_result<std::int64_t> & a) noexcept
{
    return static_cast<__int128>(static_cast<unsigned __int128>(static_cast<__int128>(a.wraps)) << 64) +
           a.int_value;
}

inline void set_exact_sum(accumulation_result<std::int64_t> & a, __int128 sum) noexcept
{
    const auto bits = static_cast<unsigned __int128>(sum);
    a.int_value = static_cast<std::int64_t>(static_cast<std::uint64_t>(bits));
    a.wraps = static_cast<std::int64_t>(static_cast<std::uint64_t>(
        (bits - static_cast<unsigned __int128>(static_cast<__int128>(a.int_value))) >> 64));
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
