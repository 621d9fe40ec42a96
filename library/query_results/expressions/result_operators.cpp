#include "query_results/expressions/result_operators.hpp"

#include "errors/api_exception.hpp"
#include "log/emit.hpp"
#include "query_results/columns/column_arithmetic.hpp"
#include "query_results/columns/column_comparison.hpp"
#include "query_results/columns/column_math.hpp"

namespace yvo::query {

result_column_ptr apply_column_operator(const equal &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_equal(l, r);
}
result_column_ptr apply_column_operator(const not_equal &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_not_equal(l, r);
}
result_column_ptr apply_column_operator(const less &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_less(l, r);
}
result_column_ptr apply_column_operator(const less_equal &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_less_equal(l, r);
}
result_column_ptr apply_column_operator(const greater &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_greater(l, r);
}
result_column_ptr apply_column_operator(const greater_equal &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_greater_equal(l, r);
}
result_column_ptr apply_column_operator(const logarithm &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_logarithm(l, r);
}
result_column_ptr apply_column_operator(const power & op, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    // A root's constant exponent is what it was written as, not read.
    if (op.root == root_kind::square) return op_square_root(l);
    if (op.root == root_kind::cube) return op_cube_root(l);
    return op_power(l, r);
}
result_column_ptr apply_column_operator(const plus &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return l + r;
}
result_column_ptr apply_column_operator(const minus &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return l - r;
}
result_column_ptr apply_column_operator(const times &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return l * r;
}
result_column_ptr apply_column_operator(const divide &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return l / r;
}
result_column_ptr apply_column_operator(const modulus &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return l % r;
}
result_column_ptr apply_column_operator(const bitwise_and &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return l & r;
}
result_column_ptr apply_column_operator(const concat &, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_concat(l, r);
}
result_column_ptr apply_column_operator(const has_null & tag, const result_column_ptr & l,
                                        const result_column_ptr & r)
{
    return op_has_null(l, r, tag.negated);
}

namespace detail {

void refuse_table_counts(const std::string & node_text)
{
    log::emit(log::level::error, "Got invalid expression at '{}'", node_text);
    throw api_error_exception{yvo_e_invalid_query};
}

bool constant_condition_value(const timestamped_column & condition)
{
    const auto * values = std::get_if<yvo::detail::result_column_storage<std::int64_t>>(&condition.storage);
    if (condition.value_type != yvo_query_result_int64 || values == nullptr)
        throw api_error_exception{yvo_e_incompatible_type};
    return condition_holds(values->values.front());
}

result_column_ptr reduce_present(const result_column_ptr & current, const result_column_ptr & next)
{
    if (!next) return current;
    if (!current) return next;
    return apply_reduce(current, next);
}

} // namespace detail

} // namespace yvo::query
