#include "query_results/expressions/binary_aggregation.hpp"

#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "query_results/columns/pair_statistics.hpp"
#include "query_results/columns/time_weighted_preparation.hpp"
#include "query_results/expressions/execute_expression.hpp"
#include "query_results/expressions/group_key_ids.hpp"
#include "query_results/expressions/table_names.hpp"
#include "query_results/group_by/group_clause.hpp"
#include "records/aggregation/null_values.hpp"

#include <xxhash.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace yvo::query {

namespace {

double hashed(const void * data, std::size_t size) noexcept
{
    return static_cast<double>(XXH3_64bits(size == 0 ? nullptr : data, size));
}

// A null is no value, so it must not weigh in as a huge number.
double as_double(std::int64_t value) noexcept
{
    return value == null_int64 ? null_double : static_cast<double>(value);
}

double as_double(double value) noexcept
{
    return value;
}

// Seconds with their fraction, computed apart so that no time overflows.
double as_double(const yvo::timespec & value) noexcept
{
    if (value.is_null()) return null_double;
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9;
}

double as_double(const yvo_timespec_t & value) noexcept
{
    return as_double(yvo::timespec{value.tv_sec, value.tv_nsec});
}

// A text without bytes is the NULL of strings: no value, as the NULLs of
// the other kinds, and not the hash of nothing.
double as_double(const shared_buffer & value) noexcept
{
    if (!value || value->empty()) return null_double;
    return hashed(value->data(), value->size());
}

double as_double(const yvo_string_t & value) noexcept
{
    if (value.data == nullptr || value.length == 0) return null_double;
    return hashed(value.data, value.length);
}

double as_double(const yvo_blob_t & value) noexcept
{
    if (value.content == nullptr || value.content_length == 0) return null_double;
    return hashed(value.content, value.content_length);
}

template <typename T> constexpr bool is_array_v = false;
template <typename T> constexpr bool is_array_v<result_array<T>> = true;

template <typename Values> std::vector<double> converted(const Values & values)
{
    std::vector<double> out;
    out.reserve(values.size());
    for (const auto & value : values) {
        if constexpr (is_array_v<std::decay_t<decltype(value)>>)
            out.push_back(0.0);
        else
            out.push_back(as_double(value));
    }
    return out;
}

template <typename T> std::vector<double> elements_as_doubles(const std::vector<T> & elements)
{
    std::vector<double> out;
    out.reserve(elements.size());
    for (const auto & element : elements)
        out.push_back(as_double(element));
    return out;
}

double whole_column(pair_kernel kernel, const timestamped_column & x, const timestamped_column & y)
{
    // A double side reaches the kernel in place.
    const auto * xd = std::get_if<yvo::detail::result_column_storage<double>>(&x.storage);
    const auto * yd = std::get_if<yvo::detail::result_column_storage<double>>(&y.storage);
    std::vector<double> xs;
    std::vector<double> ys;
    if (xd == nullptr) xs = values_as_doubles(x.storage);
    if (yd == nullptr) ys = values_as_doubles(y.storage);
    return kernel(xd != nullptr ? std::span<const double>{xd->values} : std::span<const double>{xs},
                  yd != nullptr ? std::span<const double>{yd->values} : std::span<const double>{ys});
}

bool holds_arrays(const timestamped_column & column) noexcept
{
    return column.storage.index() >= 4;
}

// The elements of one array row as doubles; a double array is viewed in place.
template <typename T>
std::span<const double> array_row(const result_array<T> & row, std::vector<double> & scratch)
{
    if constexpr (std::is_same_v<T, double>) {
        return {*row};
    } else {
        scratch = elements_as_doubles(*row);
        return {scratch};
    }
}

void per_row(pair_kernel kernel, const timestamped_column & x, const timestamped_column & y,
             timestamped_column & out)
{
    auto & result = std::get<yvo::detail::result_column_storage<double>>(out.storage);
    std::visit(
        [&](const auto & left) {
            using left_value = typename std::decay_t<decltype(left)>::value_type;
            if constexpr (is_array_v<left_value>) {
                result.reserve(left.size());
                std::visit(
                    [&](const auto & right) {
                        using right_value = typename std::decay_t<decltype(right)>::value_type;
                        if constexpr (is_array_v<right_value>) {
                            std::vector<double> xs;
                            std::vector<double> ys;
                            for (std::size_t j = 0; j < left.size(); ++j) {
                                // Rows past the right column's end have nothing to pair with.
                                if (j >= right.size() || !left.values[j] || !right.values[j]) {
                                    result.push_back(left.timestamps[j], null_double);
                                    continue;
                                }
                                result.push_back(left.timestamps[j], kernel(array_row(left.values[j], xs),
                                                                            array_row(right.values[j], ys)));
                            }
                        }
                    },
                    y.storage);
            }
        },
        x.storage);
}

} // namespace

std::vector<double> values_as_doubles(const result_column_storage_variant & storage)
{
    return std::visit([](const auto & s) { return converted(s.values); }, storage);
}

std::vector<table_column_result> compute_binary_aggregation(aggregation_type type, pair_kernel kernel,
                                                            const std::vector<table_column_result> & left,
                                                            const std::vector<table_column_result> & right)
{
    std::vector<table_column_result> results;
    results.reserve(left.size());
    for (std::size_t j = 0; j < left.size(); ++j) {
        table_column_result entry{fold_table_names(left[j].table, right[j].table),
                                  std::make_shared<timestamped_column>(yvo_query_result_double, type)};
        const timestamped_column * x = left[j].column.get();
        const timestamped_column * y = right[j].column.get();
        if (x != nullptr && y != nullptr && holds_arrays(*x) && holds_arrays(*y)) {
            per_row(kernel, *x, *y, *entry.column);
        } else {
            // An absent side is a series without values.
            const timestamped_column none{yvo_query_result_double};
            const double value = whole_column(kernel, x != nullptr ? *x : none, y != nullptr ? *y : none);
            std::get<yvo::detail::result_column_storage<double>>(entry.column->storage)
                .push_back(yvo::timespec::null(), value);
        }
        results.push_back(std::move(entry));
    }
    return results;
}

namespace {

struct pair_statistic
{
    aggregation_type type;
    pair_kernel kernel;
};

template <typename Tag> pair_statistic statistic_of() noexcept
{
    if constexpr (std::is_same_v<Tag, covariance>)
        return {aggregation_type::covariance, aggregation::calculate_covariance};
    else if constexpr (std::is_same_v<Tag, correlation>)
        return {aggregation_type::correlation, aggregation::calculate_correlation};
    else if constexpr (std::is_same_v<Tag, slope>)
        return {aggregation_type::slope, aggregation::calculate_slope};
    else
        return {aggregation_type::time_weighted_avg, aggregation::calculate_time_weighted_avg};
}

// Copies of both sides, moved onto the ranges, in place of the shared ones;
// grouped rows carry their values within their keys.
void prepare_time_weighted(const extract_native_members_visitor & visitor, table_column_results & left,
                           table_column_results & right)
{
    const expression_context & context = visitor.context();
    const std::vector<yvo::time::interval> ranges{context.time_ranges.begin(), context.time_ranges.end()};
    const yvo::time::duration width =
        context.group_by != nullptr ? context.group_by->duration : yvo::time::duration{};
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!left[i].column || !right[i].column) continue;
        left[i].column = std::make_shared<timestamped_column>(*left[i].column);
        right[i].column = std::make_shared<timestamped_column>(*right[i].column);
        const std::vector<std::size_t> keys =
            holds_arrays(*left[i].column) ? group_key_ids(visitor, left[i].table, left[i].column->size())
                                          : std::vector<std::size_t>{};
        aggregation::asof_time_weighted_results(left[i].column->storage, right[i].column->storage, ranges,
                                                width, keys);
    }
}

bool all_hold_arrays(const table_column_results & results) noexcept
{
    return !results.empty() && std::ranges::all_of(results, [](const table_column_result & r) {
        return r.column != nullptr && holds_arrays(*r.column);
    });
}

// A grouped statement gathers both operands' rows of each group; a column
// that is also a key of the grouping resolves to the key, one value a
// group. The statistic reads the column's gathered rows instead.
void read_gathered_rows(const extract_native_members_visitor & visitor, const expression & operand,
                        table_column_results & resolved)
{
    const group_clause * group = visitor.context().group_by;
    if (group == nullptr || (!group->has_duration() && group->columns.empty())) return;
    native_function f;
    if (all_hold_arrays(resolved) || !get_native_function(operand, f) ||
        f.aggregation != aggregation_type::none)
        return;
    f.aggregation = aggregation_type::array_accum;
    table_column_results gathered = visitor.resolve_native_function(f);
    if (!all_hold_arrays(gathered) || gathered.size() != resolved.size()) return;
    for (std::size_t i = 0; i < gathered.size(); ++i)
        if (!resolved[i].column || gathered[i].column->size() != resolved[i].column->size()) return;
    resolved = std::move(gathered);
}

} // namespace

table_column_results evaluate_pair_statistic(const extract_native_members_visitor & visitor,
                                             const expression & node)
{
    return std::visit(
        [&](const auto & held) -> table_column_results {
            if constexpr (requires { held.get().rhs; }) {
                using tag = std::decay_t<decltype(held.get().op)>;
                if constexpr (is_pair_statistic_v<tag>) {
                    table_column_results left = visitor.visit(held.get().lhs);
                    table_column_results right = visitor.visit(held.get().rhs);
                    read_gathered_rows(visitor, held.get().lhs, left);
                    read_gathered_rows(visitor, held.get().rhs, right);
                    if (left.size() != right.size()) {
                        log::emit(log::level::error, "Got invalid expression at '{}'", node.print());
                        throw yvo_e_invalid_query;
                    }
                    if constexpr (std::is_same_v<tag, time_weighted_avg>)
                        prepare_time_weighted(visitor, left, right);
                    const pair_statistic statistic = statistic_of<tag>();
                    return compute_binary_aggregation(statistic.type, statistic.kernel, left, right);
                }
            }
            throw yvo_e_invalid_query;
        },
        node.base());
}

} // namespace yvo::query
