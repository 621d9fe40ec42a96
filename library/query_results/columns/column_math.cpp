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
