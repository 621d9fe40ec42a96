#pragma once

// The shapes an operator meets: a single value standing for every element,
// or a run of elements, read at the same positions on both sides.

#include "query_results/expressions/operand_kinds.hpp"
#include "query_results/expressions/operand_views.hpp"

#include <variant>

#include <cstddef>
#include <vector>

namespace yvo::query {

template <typename T> struct repeated
{
    T value;
    const T & operator[](std::size_t) const noexcept { return value; }
};

template <typename T> constexpr bool is_repeated = false;
template <typename T> constexpr bool is_repeated<repeated<T>> = true;

// The element count of a result: the left run's, else the right run's. A
// right run shorter than the left one fails; a longer one is cut.
template <typename L, typename R> std::size_t result_length(const L & left, const R & right)
{
    if constexpr (!is_repeated<L>) {
        if constexpr (!is_repeated<R>)
            if (right.size() < left.size()) throw_short_operand();
        return left.size();
    } else if constexpr (!is_repeated<R>)
        return right.size();
    else
        return 1;
}

// One allocation of n results, then element(i) for i = 0 .. n-1 in order.
template <typename Out, typename Element> std::vector<Out> apply_column(std::size_t n, Element && element)
{
    std::vector<Out> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(element(i));
    return out;
}

// An element-wise operator's result: one value for two single values, else
// a new list.
template <typename L, typename R, typename Element>
evaluator_value elementwise(const L & left, const R & right, Element element)
{
    if constexpr (is_repeated<L> && is_repeated<R>)
        return element(left.value, right.value);
    else {
        using out = decltype(element(left[0], right[0]));
        return apply_column<out>(result_length(left, right),
                                 [&](std::size_t i) { return element(left[i], right[i]); });
    }
}

// Operands as sides of an element-wise operator. A bool counts as 0 or 1
// beside numbers; a string and a string reference are one text.
using numeric_side = std::variant<repeated<std::int64_t>, repeated<double>, std::span<const std::int64_t>,
                                  std::span<const double>>;
using timestamp_side = std::variant<repeated<timespec>, std::span<const timespec>>;
using text_side = std::variant<repeated<std::string_view>, std::span<const std::string>,
                               std::span<const slice>, std::span<const blob_value>>;

inline numeric_side numeric_of(const evaluator_value & v)
{
    switch (kind_of(v)) {
    case value_kind::boolean:
        return repeated<std::int64_t>{std::get<bool>(v) ? 1 : 0};
    case value_kind::int64:
        return repeated<std::int64_t>{std::get<std::int64_t>(v)};
    case value_kind::float64:
        return repeated<double>{std::get<double>(v)};
    case value_kind::int64_list:
    case value_kind::int64_column:
        return run_of<std::int64_t>(v);
    default:
        return run_of<double>(v);
    }
}

inline timestamp_side timestamp_of(const evaluator_value & v)
{
    if (const auto * t = std::get_if<timespec>(&v)) return repeated<timespec>{*t};
    return run_of<timespec>(v);
}

inline text_side text_of(const evaluator_value & v)
{
    switch (kind_of(v)) {
    case value_kind::string:
    case value_kind::string_reference:
        return repeated<std::string_view>{string_of(v)};
    case value_kind::symbol_column:
        return std::get<std::span<const slice>>(v);
    case value_kind::blob_column:
        return std::get<std::span<const blob_value>>(v);
    default:
        return run_of<std::string>(v);
    }
}

} // namespace yvo::query
