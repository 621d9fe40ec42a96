#pragma once

// The frame of the element-wise operators over result columns. An operation
// is a small stateless type that gives
//   - kind(left, right) or kind(operand): the result's value kind, raising
//     yvo_e_incompatible_type for kinds it refuses;
//   - accepts<L, R> (accepts<T>): whether it has a point function for the
//     storages' value types, and result<L, R> (result<T>) the value type it
//     writes;
//   - operator()(a, b) (operator()(a)): the value of non-null inputs.
// Only the accepted storage pairs instantiate a loop; every other pair of
// the nine storages is one shared refusal, so the dispatch stays small.
// Operands are never changed; a missing one stands for an empty column of
// kind none. Refusals happen before any point is computed.

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_comparison_values.hpp"
#include "query_results/columns/column_pairing.hpp"
#include "query_results/columns/result_kind_rules.hpp"
#include "records/aggregation/null_values.hpp"

#include <memory>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace detail {

template <typename T> T written_null(const shared_buffer & empty_text) noexcept
{
    if constexpr (std::is_same_v<T, shared_buffer>)
        return empty_text;
    else
        return aggregation::null_value<T>();
}

// The storage of the result column for the value type the operation writes;
// a kind whose storage holds another type is refused.
template <typename T> yvo::detail::result_column_storage<T> & result_storage(timestamped_column & column)
{
    auto * storage = std::get_if<yvo::detail::result_column_storage<T>>(&column.storage);
    if (storage == nullptr) throw_incompatible_type();
    return *storage;
}

} // namespace detail

template <typename Op>
std::shared_ptr<timestamped_column> column_binary_operation(const Op & op,
                                                            const std::shared_ptr<timestamped_column> & lhs,
                                                            const std::shared_ptr<timestamped_column> & rhs)
{
    const auto left = column_or_empty(lhs);
    const auto right = column_or_empty(rhs);
    const auto kind = op.kind(left->value_type, right->value_type);
    return std::visit(
        [&op, kind](const auto & l, const auto & r) -> std::shared_ptr<timestamped_column> {
            using L = typename std::remove_cvref_t<decltype(l)>::value_type;
            using R = typename std::remove_cvref_t<decltype(r)>::value_type;
            if constexpr (!Op::template accepts<L, R>) {
                throw_incompatible_type();
            } else {
                using T = typename Op::template result<L, R>;
                auto result = make_result_column(kind);
                auto & out = detail::result_storage<T>(*result);
                shared_buffer empty_text;
                if constexpr (std::is_same_v<T, shared_buffer>) empty_text = make_empty_text();
                const T null = detail::written_null<T>(empty_text);
                detail::pair_points(
                    out, l, r,
                    [&op, &null](const L & a, const R & b) -> T {
                        if (detail::is_null_value(a) || detail::is_null_value(b)) return null;
                        return op(a, b);
                    },
                    null);
                return result;
            }
        },
        left->storage, right->storage);
}

template <typename Op>
std::shared_ptr<timestamped_column>
column_unary_operation(const Op & op, const std::shared_ptr<timestamped_column> & operand)
{
    const auto column = column_or_empty(operand);
    const auto kind = op.kind(column->value_type);
    return std::visit(
        [&op, kind](const auto & in) -> std::shared_ptr<timestamped_column> {
            using V = typename std::remove_cvref_t<decltype(in)>::value_type;
            if constexpr (!Op::template accepts<V>) {
                throw_incompatible_type();
            } else {
                using T = typename Op::template result<V>;
                auto result = make_result_column(kind);
                auto & out = detail::result_storage<T>(*result);
                out.reserve(in.size());
                const T null = detail::written_null<T>(shared_buffer{});
                for (std::size_t i = 0; i < in.size(); ++i)
                    out.push_back(in.timestamps[i],
                                  detail::is_null_value(in.values[i]) ? null : op(in.values[i]));
                return result;
            }
        },
        column->storage);
}

} // namespace yvo::query
