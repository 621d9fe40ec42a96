#include "query/prepare/set_trivial_conditions.hpp"

#include "language/conditions/reduce.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace yvo::query {

evaluation_type evaluation_of(const conditional_expression & condition) noexcept
{
    const auto constant = [](bool value) {
        return value ? evaluation_type::always_true : evaluation_type::always_false;
    };
    if (const auto * value = std::get_if<bool>(&condition.base())) return constant(*value);
    // The int64 NULL is unknown, as NaN is: neither keeps every row.
    if (const auto * value = std::get_if<std::int64_t>(&condition.base()))
        return *value == std::numeric_limits<std::int64_t>::min() ? evaluation_type::evaluate
                                                                  : constant(*value != 0);
    if (const auto * value = std::get_if<double>(&condition.base()))
        return std::isnan(*value) ? evaluation_type::evaluate : constant(*value != 0.0);
    if (const auto * value = std::get_if<yvo::timespec>(&condition.base()))
        return constant(value->tv_sec != 0 || value->tv_nsec != 0);
    return evaluation_type::evaluate;
}

yvo_error_t set_trivial_conditions::execute() const
{
    auto & p = prepared_;
    reduce_inplace(p.prewhere);
    if (asof_) {
        p.post_join_where = reduce(std::exchange(p.where, conditional_expression{true}));
    } else {
        reduce_inplace(p.where);
        p.post_join_where = conditional_expression{true};
    }
    if (restrict_to_.restriction == kernel::restriction_type::none) {
        auto merged = make_condition(and_{}, std::exchange(p.prewhere, conditional_expression{true}),
                                     std::move(p.where));
        p.where = reduce(std::move(merged));
    }
    p.prewhere_evaluation = evaluation_of(p.prewhere);
    p.where_evaluation = evaluation_of(p.where);
    p.post_join_evaluation = evaluation_of(p.post_join_where);
    p.restrict_to = restrict_to_;
    reduce_inplace(p.having);
    p.having_evaluation = evaluation_of(p.having);
    return yvo_e_ok;
}

} // namespace yvo::query
