// Rounding of result columns, one instantiation per rounding type and path so
// that the per-point loop tests neither.

#include "query_results/columns/column_rounding.hpp"

#include "query_results/columns/column_numeric_ops.hpp"
#include "query_results/columns/column_operation.hpp"
#include "records/aggregation/null_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace yvo::query {
namespace {

// 2^63: every double in [-2^63, 2^63) converts to int64.
constexpr double int64_limit = 9223372036854775808.0;

template <rounding_type K> double round_to_integral(double y) noexcept
{
    if constexpr (K == rounding_type::nearest) return std::round(y);
    if constexpr (K == rounding_type::lower) return std::floor(y);
    if constexpr (K == rounding_type::upper) return std::ceil(y);
    if constexpr (K == rounding_type::inward) return std::trunc(y);
    // -0.0 counts as not negative.
    if constexpr (K == rounding_type::outward) return y >= 0.0 ? std::ceil(y) : std::floor(y);
}

// The integral value as int64, or null when it lies outside int64.
std::int64_t to_int64(double integral) noexcept
{
    if (!(integral >= -int64_limit && integral < int64_limit)) return null_int64;
    return static_cast<std::int64_t>(integral);
}

// Decides the point's value from the operand value taken as a double; `Out`
// is int64 for the integer paths and double for a column of kind none.
template <typename Out> struct rounding_base
{
    template <typename T> static constexpr bool accepts = detail::is_number<T>;
    template <typename T> using result = Out;

    yvo_query_result_value_type_t result_kind;
    yvo_query_result_value_type_t kind(yvo_query_result_value_type_t) const { return result_kind; }

    static Out from_int64(std::int64_t v) noexcept
    {
        if constexpr (std::is_same_v<Out, double>)
            return v == null_int64 ? null_double : static_cast<double>(v);
        else
            return v;
    }
};

template <rounding_type K, typename Out> struct result_rounding0 : rounding_base<Out>
{
    template <typename T> Out operator()(T value) const noexcept
    {
        return this->from_int64(to_int64(round_to_integral<K>(static_cast<double>(value))));
    }
};

template <rounding_type K> struct result_rounding_decimals : rounding_base<double>
{
    double factor;
    double reciprocal;
    template <typename T> double operator()(T value) const noexcept
    {
        return round_to_integral<K>(static_cast<double>(value) * factor) * reciprocal;
    }
};

template <rounding_type K, typename Out> struct result_rounding_tens : rounding_base<Out>
{
    double factor;
    std::int64_t multiplier;
    template <typename T> Out operator()(T value) const noexcept
    {
        const std::int64_t n = to_int64(round_to_integral<K>(static_cast<double>(value) * factor));
        if (n == null_int64) return this->from_int64(null_int64);
        return this->from_int64(detail::wrapping_mul(n, multiplier));
    }
};

// The result kind, checked before anything is allocated.
yvo_query_result_value_type_t rounded_kind(yvo_query_result_value_type_t kind, std::int32_t decimals)
{
    switch (kind) {
    case yvo_query_result_none:
        return kind;
    case yvo_query_result_double:
    case yvo_query_result_int64:
    case yvo_query_result_count:
        return decimals > 0 ? yvo_query_result_double : yvo_query_result_int64;
    default:
        throw_incompatible_type();
    }
}

template <template <rounding_type, typename> class Op, rounding_type K, typename... Fields>
std::shared_ptr<timestamped_column> run_integral(const std::shared_ptr<timestamped_column> & column,
                                                 yvo_query_result_value_type_t kind, Fields... fields)
{
    if (kind == yvo_query_result_none)
        return column_unary_operation(Op<K, double>{{kind}, fields...}, column);
    return column_unary_operation(Op<K, std::int64_t>{{kind}, fields...}, column);
}

} // namespace

template <rounding_type K>
std::shared_ptr<timestamped_column> op_round(const std::shared_ptr<timestamped_column> & operand,
                                             std::int32_t decimals)
{
    const auto column = column_or_empty(operand);
    const auto kind = rounded_kind(column->value_type, decimals);
    if (decimals > 0) {
        const double factor = std::pow(10.0, std::min(decimals, 308));
        return column_unary_operation(result_rounding_decimals<K>{{kind}, factor, 1.0 / factor}, column);
    }
    if (decimals == 0) return run_integral<result_rounding0, K>(column, kind);
    const double factor = std::pow(10.0, std::max(decimals, -17));
    return run_integral<result_rounding_tens, K>(column, kind, factor, std::lround(1.0 / factor));
}

template std::shared_ptr<timestamped_column>
op_round<rounding_type::nearest>(const std::shared_ptr<timestamped_column> &, std::int32_t);
template std::shared_ptr<timestamped_column>
op_round<rounding_type::lower>(const std::shared_ptr<timestamped_column> &, std::int32_t);
template std::shared_ptr<timestamped_column>
op_round<rounding_type::upper>(const std::shared_ptr<timestamped_column> &, std::int32_t);
template std::shared_ptr<timestamped_column>
op_round<rounding_type::inward>(const std::shared_ptr<timestamped_column> &, std::int32_t);
template std::shared_ptr<timestamped_column>
op_round<rounding_type::outward>(const std::shared_ptr<timestamped_column> &, std::int32_t);

std::string rounding_text(rounding_type type, std::int32_t decimals, std::string_view argument)
{
    switch (type) {
    case rounding_type::inward:
    case rounding_type::outward:
        return fmt::format("round({},{},{})", argument, decimals,
                           type == rounding_type::inward ? "inward" : "outward");
    default:
        break;
    }
    const char * name = type == rounding_type::lower   ? "floor"
                        : type == rounding_type::upper ? "ceil"
                                                       : "round";
    if (decimals == 0) return fmt::format("{}({})", name, argument);
    return fmt::format("{}({},{})", name, argument, decimals);
}

} // namespace yvo::query
