// Multiplication, division and modulus of result columns.

#include "query_results/columns/column_arithmetic.hpp"
#include "query_results/columns/column_numeric_ops.hpp"
#include "query_results/columns/column_operation.hpp"
#include "records/aggregation/null_values.hpp"

#include <cmath>
#include <limits>

namespace yvo::query {
namespace {

struct result_times : detail::numeric_binary_op
{
    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        return detail::wrapping_mul(a, b);
    }
    template <typename L, typename R> double operator()(L a, R b) const noexcept
    {
        return static_cast<double>(a) * static_cast<double>(b);
    }
};

// A zero divisor (-0.0 included) gives null, never an infinity. The smallest
// integer is null and never reaches the division, so -2^63 / -1 cannot occur.
struct result_divide : detail::numeric_binary_op
{
    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        return b == 0 ? null_int64 : a / b;
    }
    template <typename L, typename R> double operator()(L a, R b) const noexcept
    {
        const double divisor = static_cast<double>(b);
        return divisor == 0.0 ? null_double : static_cast<double>(a) / divisor;
    }
};

struct result_modulus : detail::numeric_binary_op
{
    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        return b == 0 ? null_int64 : a % b;
    }
    template <typename L, typename R> double operator()(L a, R b) const noexcept
    {
        const double divisor = static_cast<double>(b);
        return divisor == 0.0 ? null_double : std::remainder(static_cast<double>(a), divisor);
    }
};

} // namespace

column_ptr operator*(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation(result_times{}, left, right);
}

column_ptr operator/(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation(result_divide{}, left, right);
}

column_ptr operator%(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation(result_modulus{}, left, right);
}

} // namespace yvo::query
