// Addition, subtraction, bitwise and and negation of result columns.

#include "query_results/columns/column_arithmetic.hpp"
#include "query_results/columns/column_numeric_ops.hpp"
#include "query_results/columns/column_operation.hpp"

namespace yvo::query {
namespace {

// Numbers add as numbers; two timestamps add the right one as a span.
struct result_plus : detail::numeric_binary_op
{
    template <typename L, typename R>
    static constexpr bool accepts = detail::numeric_binary_op::accepts<L, R> ||
                                    (std::is_same_v<L, yvo::timespec> && std::is_same_v<R, yvo::timespec>);

    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        return detail::wrapping_add(a, b);
    }
    template <typename L, typename R> double operator()(L a, R b) const noexcept
    {
        return static_cast<double>(a) + static_cast<double>(b);
    }
    yvo::timespec operator()(yvo::timespec a, const yvo::timespec & b) const noexcept
    {
        a += b;
        return a;
    }
};

// The difference of two timestamps is the span between them, and the epoch
// when the right one is later; the whole timestamp is compared, so a right
// side a few nanoseconds later in the same second gives the epoch too.
struct result_minus : detail::numeric_binary_op
{
    template <typename L, typename R> static constexpr bool accepts = result_plus::accepts<L, R>;

    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        return detail::wrapping_sub(a, b);
    }
    template <typename L, typename R> double operator()(L a, R b) const noexcept
    {
        return static_cast<double>(a) - static_cast<double>(b);
    }
    yvo::timespec operator()(yvo::timespec a, const yvo::timespec & b) const noexcept
    {
        if (b > a) return yvo::timespec{};
        a -= b;
        return a;
    }
};

struct result_bitwise_and
{
    template <typename L, typename R>
    static constexpr bool accepts = std::is_same_v<L, std::int64_t> && std::is_same_v<R, std::int64_t>;
    template <typename L, typename R> using result = std::int64_t;

    // Only integers; a column of kind none holds doubles and is refused.
    static yvo_query_result_value_type_t kind(yvo_query_result_value_type_t l,
                                              yvo_query_result_value_type_t r)
    {
        if (l == yvo_query_result_none || r == yvo_query_result_none) throw_incompatible_type();
        return result_base::result_data_type(l, r);
    }

    std::int64_t operator()(std::int64_t a, std::int64_t b) const noexcept { return a & b; }
};

struct result_negate
{
    template <typename T> static constexpr bool accepts = detail::is_number<T>;
    template <typename T> using result = T;

    static yvo_query_result_value_type_t kind(yvo_query_result_value_type_t kind)
    {
        switch (kind) {
        case yvo_query_result_double:
        case yvo_query_result_none:
        case yvo_query_result_int64:
            return kind;
        case yvo_query_result_count:
            return yvo_query_result_int64;
        default:
            throw_incompatible_type();
        }
    }

    std::int64_t operator()(std::int64_t a) const noexcept { return detail::wrapping_sub(0, a); }
    double operator()(double a) const noexcept { return -a; }
};

} // namespace

column_ptr operator+(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation(result_plus{}, left, right);
}

column_ptr operator-(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation(result_minus{}, left, right);
}

column_ptr operator&(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation(result_bitwise_and{}, left, right);
}

column_ptr operator-(const column_ptr & operand)
{
    return column_unary_operation(result_negate{}, operand);
}

} // namespace yvo::query
