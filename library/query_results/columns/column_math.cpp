// Logarithms, exponential and power of result columns.

#include "query_results/columns/column_math.hpp"

#include "query_results/columns/column_numeric_ops.hpp"
#include "query_results/columns/column_operation.hpp"

#include <cmath>

namespace yvo::query {
namespace {

template <double (*F)(double)> struct result_double_function
{
    template <typename T> static constexpr bool accepts = detail::is_number<T>;
    template <typename T> using result = double;

    static yvo_query_result_value_type_t kind(yvo_query_result_value_type_t kind)
    {
        return arithmetic_result_data_type(kind, kind);
    }

    template <typename T> double operator()(T v) const noexcept { return F(static_cast<double>(v)); }
};

double natural_log(double v) noexcept
{
    return std::log(v);
}
double exponential_of(double v) noexcept
{
    return std::exp(v);
}
double square_root_of(double v) noexcept
{
    return std::sqrt(v);
}
// How far c cubed is from v, with the roundings of the two products added
// back: near the root the difference itself is exact.
double cube_residual(double c, double v) noexcept
{
    const double square = c * c;
    const double square_error = std::fma(c, c, -square);
    const double cube = square * c;
    const double cube_error = std::fma(square, c, -cube);
    return (cube - v) + cube_error + square_error * c;
}

// The C library's cube root may miss by a unit in the last place (27 gives
// 3.0000000000000004): of it and its two neighbours, the one whose cube is
// nearest.
double cube_root_of(double v) noexcept
{
    const double root = std::cbrt(v);
    if (!std::isfinite(root) || root == 0.0) return root;
    double best = root;
    double best_residual = std::fabs(cube_residual(root, v));
    for (const double c : {std::nextafter(root, -INFINITY), std::nextafter(root, INFINITY)}) {
        const double residual = std::fabs(cube_residual(c, v));
        if (residual < best_residual) {
            best = c;
            best_residual = residual;
        }
    }
    return best;
}

template <double (*F)(double, double)> struct result_double_function2
{
    template <typename L, typename R>
    static constexpr bool accepts = detail::is_number<L> && detail::is_number<R>;
    template <typename L, typename R> using result = double;

    static yvo_query_result_value_type_t kind(yvo_query_result_value_type_t l,
                                              yvo_query_result_value_type_t r)
    {
        return arithmetic_result_data_type(l, r);
    }

    template <typename L, typename R> double operator()(L a, R b) const noexcept
    {
        return F(static_cast<double>(a), static_cast<double>(b));
    }
};

double logarithm_in_base(double value, double base) noexcept
{
    return std::log(value) / std::log(base);
}
double raised_to_power(double base, double exponent) noexcept
{
    return std::pow(base, exponent);
}

} // namespace

std::shared_ptr<timestamped_column> op_logn(const std::shared_ptr<timestamped_column> & operand)
{
    return column_unary_operation(result_double_function<natural_log>{}, operand);
}

std::shared_ptr<timestamped_column> op_exp(const std::shared_ptr<timestamped_column> & operand)
{
    return column_unary_operation(result_double_function<exponential_of>{}, operand);
}

std::shared_ptr<timestamped_column> op_square_root(const std::shared_ptr<timestamped_column> & operand)
{
    return column_unary_operation(result_double_function<square_root_of>{}, operand);
}

std::shared_ptr<timestamped_column> op_cube_root(const std::shared_ptr<timestamped_column> & operand)
{
    return column_unary_operation(result_double_function<cube_root_of>{}, operand);
}

std::shared_ptr<timestamped_column> op_logarithm(const std::shared_ptr<timestamped_column> & value,
                                                 const std::shared_ptr<timestamped_column> & base)
{
    return column_binary_operation(result_double_function2<logarithm_in_base>{}, value, base);
}

std::shared_ptr<timestamped_column> op_power(const std::shared_ptr<timestamped_column> & base,
                                             const std::shared_ptr<timestamped_column> & exponent)
{
    return column_binary_operation(result_double_function2<raised_to_power>{}, base, exponent);
}

} // namespace yvo::query
