#include "query_results/group_by/group_columns.hpp"

#include "query_results/group_by/direct_rows.hpp"
#include "query_results/group_by/general_path.hpp"
#include "query_results/group_by/lean_path.hpp"
#include "query_results/group_by/one_row_results.hpp"
#include "query_results/group_by/time_bucket.hpp"

#include <type_traits>
#include <variant>

namespace yvo::query::detail {
namespace {

// One pass: the rows between the cursors into the column's slots, by the
// path the aggregation and the storage kind choose.
void walk_column_rows(aggregation_type type, const column_cursor & begin, const column_cursor & end,
                      const column_walk & walk)
{
    if (type == aggregation_type::none)
        aggregate_plain_rows(begin, end, walk);
    else if (type == aggregation_type::array_accum)
        aggregate_array_accum_rows(begin, end, walk);
    else if (begin.index() <= 1)
        aggregate_lean(aggregation::make_aggregator(type), begin, end, walk);
    else
        aggregate_general(aggregation::make_aggregator(type), begin, end, walk);
}

// Whether the aggregation folds the column's values, leaving every NULL out
// of its slots: a plain column keeps its last row and array_accum gathers
// NULLs, and a refused pairing makes every row's group invalid.
bool leaves_nulls_out(aggregation_type type, const column_cursor & begin)
{
    if (type == aggregation_type::none || type == aggregation_type::array_accum) return false;
    const aggregation::aggregator_variant aggregator = aggregation::make_aggregator(type);
    return std::visit(
        [&aggregator](const auto & cursor) {
            using value_type = typename std::remove_cvref_t<decltype(cursor)>::value_type;
            return std::visit(
                [](const auto & chosen) {
                    return one_row::folds<std::remove_cvref_t<decltype(chosen)>, value_type>;
                },
                aggregator);
        },
        begin);
}

// The times of a timeline walked as rows without values.
struct timeline_cursor
{
    const yvo::timespec * time = nullptr;

    const yvo::timespec & timestamp() const noexcept { return *time; }
    int operator*() const noexcept { return 0; }
    timeline_cursor & operator++() noexcept
    {
        ++time;
        return *this;
    }
    friend bool operator==(const timeline_cursor &, const timeline_cursor &) noexcept = default;
};

// The group of every time of the timeline, as the pass of a laid out
// column makes them, each with its slots and nothing in them.
void make_timeline_groups(const timeline & times, const column_walk & walk)
{
    aggregate_rows(timeline_cursor{times.data()}, timeline_cursor{times.data() + times.size()}, walk,
                   [](aggregation::partial_result &, const yvo::timespec &, int) {});
}

// The layout of a column that only covariance, correlation and slope
// gather (column_iterators::paired_on_own_times), cut to what decides them:
// its own rows, and of the NULLs the layout adds to a group, the first two.
// Those statistics leave out every pair with a NULL, so the NULLs the
// layout adds change no group's answer; the ones kept give a group of no
// own row its place. A partner on the same own rows keeps its pairing,
// while a pivot of many values holds two rows a group for each.
timestamped_column paired_layout(const timestamped_column & column, std::span<const yvo::timespec> times,
                                 const group_clause & clause)
{
    // The NULL of the column's kind, as the layout writes it.
    const timestamped_column none_of_kind = laid_out_copy(
        timestamped_column{column.value_type}, times.first(std::min<std::size_t>(times.size(), 1)));
    if (none_of_kind.storage.index() != column.storage.index() || none_of_kind.size() != 1)
        return laid_out_copy(column, times);
    timestamped_column cut{column};
    cut.stable_sort();
    std::visit(
        [&](auto & storage) {
            using storage_type = std::decay_t<decltype(storage)>;
            storage_type kept;
            const auto null = std::get<storage_type>(none_of_kind.storage).values.front();
            std::size_t next = 0;
            std::size_t added = 0;
            time_bucket bucket;
            yvo::timespec group = yvo::timespec::null();
            bool first = true;
            for (std::size_t r = 0; r < times.size(); ++r) {
                const yvo::timespec & t = times[r];
                if (clause.has_duration()) {
                    follow_group_by_duration(t, bucket, clause);
                    if (first || !(bucket.start == group)) added = 0;
                    group = bucket.start;
                }
                first = false;
                if (next < storage.size() && storage.timestamps[next] == t) {
                    kept.push_back(t, std::move(storage.values[next++]));
                } else if (added < 2) {
                    kept.push_back(t, null);
                    ++added;
                }
            }
            storage = std::move(kept);
        },
        cut.storage);
    return cut;
}

} // namespace

group_table group_columns(const column_iterators & values, const column_iterators & keys,
                          const group_clause & clause, memory_arena & arena)
{
    group_table groups;
    if (values.empty()) return groups;
    groups.reserve(reserved_groups);
    group_columns_into(values, keys, clause, arena, groups);
    return groups;
}

void group_columns_into(const column_iterators & values, const column_iterators & keys,
                        const group_clause & clause, memory_arena & arena, group_table & groups)
{
    groups.clear();
    if (values.empty()) return;
    if (groups.bucket_count() < reserved_groups) groups.reserve(reserved_groups);
    const std::size_t width = values.size();
    bool timeline_groups_made = false;
    for (std::size_t i = 0; i < width; ++i) {
        column_iterators pass_keys = keys;
        const column_walk walk{arena, groups, i, width, clause, pass_keys};
        const aggregation_type type = values.aggregations[i];
        const timeline * layout = values.layouts[i];
        if (layout == nullptr) {
            walk_column_rows(type, values.begins[i], values.ends[i], walk);
            continue;
        }
        // A column standing for its layout: the NULLs the layout would add
        // change no slot of a fold, only which groups exist; key columns,
        // though, are read row by row beside the layout's rows.
        if (keys.empty() && leaves_nulls_out(type, values.begins[i])) {
            if (!timeline_groups_made) make_timeline_groups(*layout, walk);
            timeline_groups_made = true;
            walk_column_rows(type, values.begins[i], values.ends[i], walk);
            continue;
        }
        // Any other pass reads the layout itself, made for this pass alone.
        timestamped_column laid_out = keys.empty() && values.paired_on_own_times[i]
                                          ? paired_layout(*values.columns[i], *layout, clause)
                                          : laid_out_copy(*values.columns[i], *layout);
        walk_column_rows(type, cbegin_result_column(laid_out.storage), cend_result_column(laid_out.storage),
                         walk);
    }
}

} // namespace yvo::query::detail
