#include "query_results/group_by/lean_path.hpp"

#include "query_results/group_by/general_path.hpp"
#include "query_results/group_by/pass_groups.hpp"

#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace yvo::query::detail {
namespace {

// Rows are numbered by their groups a block at a time, then folded into
// their groups' accumulators in row order; the accumulators are merged into
// the table once the column is done.
template <typename X, typename V>
void aggregate_rows_lean(const X & aggregator, column_cursor_of<V> begin, column_cursor_of<V> end,
                         const column_walk & walk)
{
    if (begin == end) return;
    using accumulator_type = lean_accumulator<one_row::row_result_t<X, V>>;
    const auto rows = static_cast<std::size_t>(end.time - begin.time);
    const std::unique_ptr<pass_groups> groups = make_pass_groups(begin.time, rows, walk);
    std::vector<accumulator_type, tbb::scalable_allocator<accumulator_type>> accumulators;
    std::uint32_t numbers[pass_groups::block_rows];
    for (std::size_t first = 0; first < rows; first += pass_groups::block_rows) {
        const std::size_t count = std::min(pass_groups::block_rows, rows - first);
        groups->number_rows(first, count, numbers);
        accumulators.resize(groups->group_count());
        const yvo::timespec * times = begin.time + first;
        const V * values = begin.value + first;
        for (std::size_t i = 0; i < count; ++i) {
            const V & v = values[i];
            if (one_row::is_null_value(v)) continue;
            accumulator_type & accumulator = accumulators[numbers[i]];
            accumulator.no_value = false;
            one_row::fold_into(aggregator, accumulator.value, one_row::row_result(aggregator, times[i], v));
        }
    }
    groups->file_groups([&](std::uint32_t number, group_slots & slots, bool inserted) {
        merge_accumulator(aggregator, slots, inserted, walk.column, walk.width, accumulators[number]);
    });
}

template <typename X> constexpr std::size_t lean_moments_powers = 0;
template <> constexpr std::size_t lean_moments_powers<aggregation::variance_aggregator> = 2;
template <> constexpr std::size_t lean_moments_powers<aggregation::skewness_aggregator> = 3;
template <> constexpr std::size_t lean_moments_powers<aggregation::kurtosis_aggregator> = 4;

// Variance, skewness and kurtosis take each group's powers about the group's
// mean, found in a first pass over the rows. Folded one row after another
// they were taken about the group's first value, and grew and rounded with
// its distance from the rest (1e3 before a million values 0 and 1: a
// kurtosis of 639746.6 for 639739.6).
template <std::size_t Powers, typename X, typename V>
void aggregate_moments_lean(const X & aggregator, column_cursor_of<V> begin, column_cursor_of<V> end,
                            const column_walk & walk)
{
    if (begin == end) return;
    using accumulator_type = lean_accumulator<aggregation::moments<Powers>>;
    const auto rows = static_cast<std::size_t>(end.time - begin.time);
    const std::unique_ptr<pass_groups> groups = make_pass_groups(begin.time, rows, walk);
    std::vector<std::uint32_t, tbb::scalable_allocator<std::uint32_t>> numbers(rows);
    for (std::size_t first = 0; first < rows; first += pass_groups::block_rows)
        groups->number_rows(first, std::min(pass_groups::block_rows, rows - first), numbers.data() + first);
    std::vector<accumulator_type, tbb::scalable_allocator<accumulator_type>> accumulators(
        groups->group_count());
    // Each group's values less its first one, summed; the first is the
    // shift until the mean replaces it.
    std::vector<double, tbb::scalable_allocator<double>> offsets(accumulators.size());
    for (std::size_t i = 0; i < rows; ++i) {
        if (one_row::is_null_value(begin.value[i])) continue;
        const double x = one_row::as_double(begin.value[i]);
        accumulator_type & accumulator = accumulators[numbers[i]];
        if (accumulator.no_value) accumulator.value.shift = x;
        accumulator.no_value = false;
        ++accumulator.value.count;
        offsets[numbers[i]] += x - accumulator.value.shift;
    }
    for (std::size_t g = 0; g < accumulators.size(); ++g)
        if (!accumulators[g].no_value)
            accumulators[g].value.shift += offsets[g] / static_cast<double>(accumulators[g].value.count);
    for (std::size_t i = 0; i < rows; ++i) {
        if (one_row::is_null_value(begin.value[i])) continue;
        auto & m = accumulators[numbers[i]].value;
        const double d = one_row::as_double(begin.value[i]) - m.shift;
        double power = 1.0;
        for (double & sum : m.sums)
            sum += (power *= d);
    }
    groups->file_groups([&](std::uint32_t number, group_slots & slots, bool inserted) {
        merge_accumulator(aggregator, slots, inserted, walk.column, walk.width, accumulators[number]);
    });
}

template <typename V>
void lean_column(const aggregation::aggregator_variant & aggregator, const column_cursor_of<V> & begin,
                 const column_cursor & end, const column_walk & walk)
{
    const auto & last = std::get<column_cursor_of<V>>(end);
    std::visit(
        [&](const auto & chosen) {
            using aggregator_type = std::remove_cvref_t<decltype(chosen)>;
            if constexpr (lean_moments_powers<aggregator_type> != 0)
                aggregate_moments_lean<lean_moments_powers<aggregator_type>>(chosen, begin, last, walk);
            else if constexpr (one_row::folds<aggregator_type, V>)
                aggregate_rows_lean(chosen, begin, last, walk);
            else
                aggregate_general(aggregator, begin, end, walk);
        },
        aggregator);
}

} // namespace

void aggregate_lean(const aggregation::aggregator_variant & aggregator, const column_cursor & begin,
                    const column_cursor & end, const column_walk & walk)
{
    if (const auto * ints = std::get_if<column_cursor_of<std::int64_t>>(&begin))
        lean_column(aggregator, *ints, end, walk);
    else if (const auto * doubles = std::get_if<column_cursor_of<double>>(&begin))
        lean_column(aggregator, *doubles, end, walk);
    else
        aggregate_general(aggregator, begin, end, walk);
}

} // namespace yvo::query::detail
