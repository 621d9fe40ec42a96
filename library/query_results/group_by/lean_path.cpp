#include "query_results/group_by/lean_path.hpp"

#include "query_results/group_by/fixed_keys.hpp"
#include "query_results/group_by/general_path.hpp"
#include "query_results/group_by/group_columns.hpp"

#include <algorithm>
#include <utility>

namespace yvo::query::detail {
namespace {

// A tenth of the rows, but no more room than the group table starts with:
// a table far larger than its groups spreads them over more cache lines than
// the rows can pay back.
inline std::size_t accumulator_room(std::size_t rows) noexcept { return std::min(rows / 10, reserved_groups); }

// The pass over keys of fixed width: each row's key words and bucket start
// find its accumulator with one hash (none for a row of the previous row's
// group), and the values tuples are written once per group, when the pass
// merges into the table.
template <std::size_t Words, typename X, typename V>
void aggregate_rows_fixed(const X & aggregator, column_cursor_of<V> begin, column_cursor_of<V> end,
                          const fixed_key_columns & keys, const column_walk & walk)
{
    using result_type = one_row::row_result_t<X, V>;
    using key_type = fixed_group<Words>;
    using accumulator_type = lean_accumulator<result_type>;
    boost::unordered_flat_map<key_type, accumulator_type, typename key_type::hash, std::equal_to<key_type>,
                              tbb::scalable_allocator<std::pair<const key_type, accumulator_type>>>
        accumulators;
    const auto rows = static_cast<std::size_t>(end.time - begin.time);
    accumulators.reserve(accumulator_room(rows));
    const bool timed = walk.clause.has_duration();
    time_bucket bucket;
    key_type last_key;
    accumulator_type * last = nullptr;
    for (std::size_t row = 0; row < rows; ++row) {
        const yvo::timespec & t = begin.time[row];
        if (timed) follow_group_by_duration(t, bucket, walk.clause);
        key_type key{bucket.start.tv_sec, bucket.start.tv_nsec, {}};
        for (std::size_t w = 0; w < Words; ++w)
            key.words[w] = keys.word(w, row);
        if (last == nullptr || !(key == last_key)) {
            last = &accumulators.try_emplace(key).first->second;
            last_key = key;
        }
        const V & v = begin.value[row];
        if (one_row::is_null_value(v)) continue;
        last->no_value = false;
        one_row::fold_into(aggregator, last->value, one_row::row_result(aggregator, t, v));
    }
    advance_key_cursors(walk.keys, rows);

    for (const auto & [key, accumulator] : accumulators) {
        std::uint8_t bytes[fixed_group_bytes];
        raw_group group{key.bucket(), encode_fixed_key(bytes, keys, key.words.data())};
        // Copied into the arena before the look-up, so that a group hashes
        // once; a group an earlier column made leaves its copy unused.
        group.key = aggregation::clone_values_tuple(walk.arena, group.key);
        auto [at, inserted] = walk.groups.try_emplace(group);
        merge_accumulator(aggregator, at->second, inserted, walk.column, walk.width, accumulator);
    }
}

template <typename X, typename V>
void aggregate_rows_lean(const X & aggregator, column_cursor_of<V> begin, column_cursor_of<V> end,
                         const column_walk & walk)
{
    if (begin == end) return;
    if (const auto fixed = find_fixed_key_columns(walk.clause, walk.keys)) {
        switch (fixed->word_count) {
        case 0: return aggregate_rows_fixed<0>(aggregator, begin, end, *fixed, walk);
        case 1: return aggregate_rows_fixed<1>(aggregator, begin, end, *fixed, walk);
        case 2: return aggregate_rows_fixed<2>(aggregator, begin, end, *fixed, walk);
        case 3: return aggregate_rows_fixed<3>(aggregator, begin, end, *fixed, walk);
        default: return aggregate_rows_fixed<4>(aggregator, begin, end, *fixed, walk);
        }
    }
    using result_type = one_row::row_result_t<X, V>;
    accumulator_table<result_type> accumulators;
    accumulators.reserve(accumulator_room(static_cast<std::size_t>(end.time - begin.time)));
    group_finder finder{accumulators, walk.arena, walk.clause, walk.keys, [](lean_accumulator<result_type> &) {}};
    for (; begin != end; ++begin) {
        const yvo::timespec & t = begin.timestamp();
        const auto at = finder.find(t);
        const V & v = *begin;
        if (one_row::is_null_value(v)) continue;
        lean_accumulator<result_type> & accumulator = at->second;
        accumulator.no_value = false;
        one_row::fold_into(aggregator, accumulator.value, one_row::row_result(aggregator, t, v));
    }
    merge_specialized_aggregations(aggregator, walk.groups, walk.column, walk.width, accumulators);
}

template <typename V>
void lean_column(const aggregation::aggregator_variant & aggregator, const column_cursor_of<V> & begin,
                 const column_cursor & end, const column_walk & walk)
{
    const auto & last = std::get<column_cursor_of<V>>(end);
    std::visit(
        [&](const auto & chosen) {
            using aggregator_type = std::remove_cvref_t<decltype(chosen)>;
            if constexpr (one_row::folds<aggregator_type, V>)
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
