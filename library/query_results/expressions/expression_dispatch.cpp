#include "query_results/expressions/execute_expression.hpp"

#include "errors/api_exception.hpp"
#include "language/parse/reserved.hpp"
#include "query_results/columns/column_arithmetic.hpp"
#include "query_results/columns/column_casts.hpp"
#include "query_results/columns/column_comparison.hpp"
#include "query_results/columns/column_derived.hpp"
#include "query_results/columns/column_math.hpp"
#include "query_results/columns/column_rounding.hpp"
#include "query_results/columns/column_transformations.hpp"
#include "query_results/expressions/binary_aggregation.hpp"
#include "query_results/expressions/operand_refusal.hpp"
#include "query_results/expressions/result_operators.hpp"
#include "query_results/expressions/shared_quantiles.hpp"
#include "query_results/expressions/window_operations.hpp"
#include "query_results/fill/digest_fill.hpp"
#include "records/aggregation/partial_result.hpp"

#include <concepts>
#include <limits>
#include <span>
#include <type_traits>

namespace yvo::query {
namespace {

using column_ptr = std::shared_ptr<timestamped_column>;

// The cases whose evaluation is not built yet.
[[noreturn]] void throw_not_implemented()
{
    throw yvo_e_not_implemented;
}

template <typename Value> table_column_results literal_result(yvo_query_result_value_type_t kind, Value value)
{
    auto column = std::make_shared<timestamped_column>(kind, aggregation_type::none);
    auto & storage = std::get<yvo::detail::result_column_storage<Value>>(column->storage);
    storage.push_back(yvo::timespec::null(), std::move(value));
    table_column_results result;
    result.push_back({reserved::table::none, std::move(column)});
    return result;
}

// Each entry keeps its table; its column becomes `apply(column)`.
template <typename Apply> table_column_results map_columns(table_column_results operands, Apply && apply)
{
    for (auto & entry : operands)
        entry.column = apply(entry.column);
    return operands;
}

column_ptr checked_cast_result(cast_result result)
{
    if (result.first != yvo_e_ok) throw result.first;
    return std::move(result.second);
}

column_ptr round_column(const column_ptr & column, const rounding & op)
{
    switch (op.type) {
    case rounding_type::nearest:
        return op_round<rounding_type::nearest>(column, op.precision);
    case rounding_type::lower:
        return op_round<rounding_type::lower>(column, op.precision);
    case rounding_type::upper:
        return op_round<rounding_type::upper>(column, op.precision);
    case rounding_type::inward:
        return op_round<rounding_type::inward>(column, op.precision);
    case rounding_type::outward:
        return op_round<rounding_type::outward>(column, op.precision);
    }
    throw yvo_e_invalid_argument;
}

// The $timestamp of the selected row of each partial result.
column_ptr aggregation_timestamps(const column_ptr & column)
{
    if (!column) return nullptr;
    auto times = std::make_shared<timestamped_column>(yvo_query_result_timestamp, aggregation_type::none);
    times->reserve(column->partial_results.size());
    auto & storage = std::get<yvo::detail::result_column_storage<yvo::timespec>>(times->storage);
    for (const auto & [ts, partial] : column->partial_results) {
        const yvo::timespec selected = aggregation::get_timestamp(partial);
        storage.push_back(ts, selected);
        times->partial_results.emplace(
            ts, aggregation::partial_result{data_point<yvo::timespec>{ts, selected, 1}});
    }
    return times;
}

class dispatcher
{
  public:
    explicit dispatcher(const extract_native_members_visitor & visitor) noexcept : visitor_{visitor} {}

    // The operators evaluate their operands through the executor.
    auto visit_operand() const
    {
        return [this](const expression & operand) { return visitor_.visit(operand); };
    }

    table_column_results operator()(const null_value &) const
    {
        return literal_result(yvo_query_result_double, std::numeric_limits<double>::quiet_NaN());
    }
    table_column_results operator()(std::int64_t value) const
    {
        return literal_result(yvo_query_result_int64, value);
    }
    table_column_results operator()(double value) const
    {
        return literal_result(yvo_query_result_double, value);
    }
    table_column_results operator()(const timespec & value) const
    {
        return literal_result(yvo_query_result_timestamp, value);
    }
    table_column_results operator()(const std::string & value) const
    {
        return literal_result(yvo_query_result_string, make_shared_buffer(slice{std::string_view{value}}));
    }
    table_column_results operator()(const identifier & value) const
    {
        // A column reference is a native function, resolved before dispatch.
        return visitor_.resolve_native_function(native_function{aggregation_type::none, value});
    }

    template <typename Tag> table_column_results operator()(const unary_node<Tag> & node) const
    {
        const auto & operation = node.get();
        if constexpr (std::same_as<Tag, lookup>) {
            if (!visitor_.context().lookup) throw_not_implemented();
            return visitor_.context().lookup(operation, visitor_.visit(operation.operand));
        } else if constexpr (std::same_as<Tag, aggregation_op>) {
            return evaluate_aggregation_operator(operation, visit_operand(), visitor_.reduce_tables());
        } else if constexpr (std::same_as<Tag, window_op>) {
            return evaluate_window_node(visitor_, operation);
        } else if constexpr (std::same_as<Tag, negation>) {
            // The minus sign of a kind that takes none says what it met.
            return map_columns(visitor_.visit(operation.operand), [this](const column_ptr & column) {
                try {
                    return -column;
                } catch (const api_error_exception & refused) {
                    if (auto * messages = visitor_.context().messages;
                        messages != nullptr && refused.code() == yvo_e_incompatible_type)
                        messages->push_back(negation_refusal(column));
                    throw;
                }
            });
        } else {
            if constexpr (std::same_as<Tag, quantile>) {
                native_function operand;
                if (auto * shared = visitor_.context().quantiles;
                    shared != nullptr && get_native_function(operation.operand, operand))
                    if (auto taken = shared->take(operand, operation.op.level,
                                                  [&] { return visitor_.visit(operation.operand); }))
                        return std::move(*taken);
            }
            table_column_results operands = visitor_.visit(operation.operand);
            return map_columns(std::move(operands), [&operation](const column_ptr & column) {
                return apply_unary(operation.op, column);
            });
        }
    }

    template <typename Tag> table_column_results operator()(const binary_node<Tag> & node) const
    {
        if constexpr (column_operator_tag<Tag>)
            return evaluate_binary_operator(node.get(), visit_operand(), visitor_.context().messages);
        else if constexpr (is_pair_statistic_v<Tag>)
            return evaluate_pair_statistic(visitor_, expression{node});
        else if constexpr (std::same_as<Tag, lead_op> || std::same_as<Tag, lag_op>)
            return evaluate_shift_node(visitor_, node.get());
        else
            throw_not_implemented();
    }
    table_column_results operator()(const ternary_node<conditional> & node) const
    {
        return evaluate_conditional(node.get(), visit_operand());
    }
    // A sub-select has no value per table: the client-function mapping adds
    // its column once the other items have their rows.
    table_column_results operator()(const variant::recursive_wrapper<sub_select> &) const { return {}; }

  private:
    static column_ptr apply_unary(const cast & op, const column_ptr & c)
    {
        return checked_cast_result(apply_cast(c, op));
    }
    static column_ptr apply_unary(const ip & op, const column_ptr & c)
    {
        return checked_cast_result(apply_ip_cast(c, op));
    }
    static column_ptr apply_unary(const at_time_zone & op, const column_ptr & c)
    {
        return c ? checked_cast_result(apply_at_time_zone(c, op)) : nullptr;
    }
    static column_ptr apply_unary(const transformation_op & op, const column_ptr & c)
    {
        return apply_transformation(c, op.type, std::span<const transformation_parameter>{op.parameters});
    }
    static column_ptr apply_unary(const exponential &, const column_ptr & c) { return op_exp(c); }
    static column_ptr apply_unary(const logn &, const column_ptr & c) { return op_logn(c); }
    static column_ptr apply_unary(const rounding & op, const column_ptr & c) { return round_column(c, op); }
    static column_ptr apply_unary(const has_value & op, const column_ptr & c)
    {
        return op_has_value(c, op.negated);
    }
    static column_ptr apply_unary(const quantile & op, const column_ptr & c)
    {
        return filled_quantile(c, op.level);
    }
    static column_ptr apply_unary(const agg_timestamp &, const column_ptr & c)
    {
        return aggregation_timestamps(c);
    }

    const extract_native_members_visitor & visitor_;
};

} // namespace

table_column_results extract_native_members_visitor::visit(const expression & e) const
{
    if (native_function function; get_native_function(e, function)) return resolve_native_function(function);
    return std::visit(dispatcher{*this}, e.base());
}

} // namespace yvo::query
