#pragma once

// What the arithmetic operators share: which storage pairs are numeric and
// the value type they compute in.

#include "query_results/columns/result_kind_rules.hpp"
#include "time/wrapping.hpp"

#include <cstdint>
#include <type_traits>

namespace yvo::query::detail {

template <typename T>
inline constexpr bool is_number = std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>;

// int64 with int64 stays int64; a double on either side computes in double.
template <typename L, typename R>
using numeric_result = std::conditional_t<std::is_same_v<L, double> || std::is_same_v<R, double>, double, L>;

using yvo::time::detail::wrapping_add;
using yvo::time::detail::wrapping_mul;
using yvo::time::detail::wrapping_sub;

// The common base of the operators that combine numbers under the shared
// kind rule.
struct numeric_binary_op
{
    template <typename L, typename R> static constexpr bool accepts = is_number<L> && is_number<R>;
    template <typename L, typename R> using result = numeric_result<L, R>;

    static yvo_query_result_value_type_t kind(yvo_query_result_value_type_t l,
                                              yvo_query_result_value_type_t r)
    {
        return result_base::result_data_type(l, r);
    }
};

} // namespace yvo::query::detail
