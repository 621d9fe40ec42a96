#include "query/select/execute_select.hpp"

#include "client/readers/oversize_answers.hpp"
#include "language/conditions/row_time_reads.hpp"
#include "language/parse/data_statements.hpp"
#include "language/parse/reserved.hpp"
#include "query/select/as_tables_columns.hpp"
#include "query/select/batch_load.hpp"
#include "query/select/dispatch_batches.hpp"
#include "query/select/empty_bucket_having.hpp"
#include "query/select/grouped_raw_results.hpp"
#include "query/select/merged_symbols.hpp"
#include "query/select/moments_from_rows.hpp"
#include "query/select/row_by_row.hpp"
#include "query/select/select_agg_policy.hpp"
#include "query/select/select_policy.hpp"
#include "query/statement/fill_targets.hpp"
#include "query_results/fill/table_ranges.hpp"
#include "query_results/group_by/has_aggregations.hpp"
#include "time/bucket_grid.hpp"
#include "time/gregorian_iterator.hpp"
#include "time/interval_lists.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace yvo::query {

namespace {

const group_clause::key_columns & grouping_columns_of(const intermediate_results & results,
                                                      const std::string & table)
{
    static const group_clause::key_columns none;
    const auto found = results.group_by.columns.find(table);
    return found == results.group_by.columns.end() ? none : found->second;
}

bool is_complete(const select_request & request) noexcept
{
    if (request.ranges == nullptr || request.transaction == nullptr || request.order_by == nullptr ||
        request.where == nullptr || request.tables == nullptr)
        return false;
    const auto & token = *request.transaction;
    return token.node.reference != yvo::id{} && token.uuid != yvo::uuid{};
}

// The symbol tables the conditions need on the nodes; none when empty.
protocol::ts::symbol_tables symbols_to_send(const symbol_table_texts * texts)
{
    if (texts == nullptr || texts->empty()) return nullptr;
    auto copy = std::make_shared<std::unordered_map<std::string, protocol::ts::symbol_codes>>();
    for (const auto & [name, codes] : *texts) {
        auto & target = (*copy)[name];
        for (const auto & [code, text] : codes)
            target.emplace(code, text);
    }
    return copy;
}

// Whether every select item is computed from its own row alone, so that the
// first rows the nodes send are the first rows of the result.
bool items_row_by_row(const std::list<client_function> * select_list)
{
    if (select_list == nullptr) return true;
    return std::ranges::all_of(
        *select_list, [](const client_function & item) { return computed_row_by_row(item.expression); });
}

// Whether some select item reads rows (of a grouped statement, groups)
// besides its own.
bool items_read_other_rows(const std::list<client_function> * select_list)
{
    if (select_list == nullptr) return false;
    return std::ranges::any_of(
        *select_list, [](const client_function & item) { return reads_other_rows(item.expression); });
}

// Whether the select item at `position` is the bare `$timestamp`.
bool selects_timestamp_at(const std::list<client_function> * select_list, std::uint64_t position)
{
    if (select_list == nullptr || position >= select_list->size()) return false;
    const auto & item = *std::next(select_list->begin(), static_cast<std::ptrdiff_t>(position));
    const auto * column = std::get_if<identifier>(&item.expression.base());
    return column != nullptr && *column == reserved::identifier::timestamp;
}

std::uint64_t saturating_sum(std::uint64_t left, std::uint64_t right) noexcept
{
    const std::uint64_t sum = left + right;
    return sum < left ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Keeps of the ranges the first `buckets` buckets after the begin of `span`
// (ascending) or before its end (descending).
void narrow_to_buckets(time::interval_list & ranges, const time::interval & span, const time::duration & step,
                       std::uint64_t buckets, ast::sort_order direction)
{
    if (ranges.empty()) return;
    const auto steps =
        static_cast<std::int64_t>(std::min<std::uint64_t>(buckets, std::numeric_limits<std::int64_t>::max()));
    // A bucket is a step of the grid, every term of the duration counting.
    const time::duration width = time::grid_step(step);
    time::interval window = span;
    if (direction == ast::sort_order::asc) {
        time::gregorian_iterator end{window.begin, width};
        end.advance(steps);
        window.end = end.current();
    } else {
        time::gregorian_iterator begin{window.end, width};
        begin.advance(-steps);
        window.begin = begin.current();
    }
    time::interval_list kept;
    for (const auto & range : ranges) {
        if (range.end <= window.begin || range.begin >= window.end) continue;
        const time::interval clipped{std::max(range.begin, window.begin), std::min(range.end, window.end)};
        if (clipped.begin < clipped.end) kept.push_back(clipped);
    }
    ranges = std::move(kept);
}

// The origin of the bucket grid as the nodes take it, in 64-bit
// nanoseconds: the start itself, or, for a start before 1677 or after 2262
// (WITH_START(AS RANGE) of such a range), a point of the same grid that
// fits, so that the rows, which lie within those years, fall into the
// buckets the fill lays out. Clamped only for a grid with no point there
// (steps of centuries).
std::int64_t node_grid_origin(const yvo::timespec & start, const time::duration & step)
{
    constexpr yvo::timespec low = time::from_wide_ns(std::numeric_limits<std::int64_t>::min());
    constexpr yvo::timespec high = time::from_wide_ns(std::numeric_limits<std::int64_t>::max());
    const yvo::timespec origin = time::grid_point_within(step, start, low, high).value_or(start);
    return time::detail::saturated(time::to_wide_ns(origin));
}

// Whether every time bucket of every table lies inside one shard, so that
// the node that holds the shard holds the bucket's every row: a node can
// then decide a HAVING on its groups alone. Shards start at multiples of
// their size from the epoch and buckets of a fixed width at multiples of it
// from the origin; a calendar unit, or groups that merge over several
// tables, never qualifies.
bool buckets_lie_in_single_shards(const table_map & tables, const time::duration & step,
                                  std::int64_t origin_ns, bool merged_tables) noexcept
{
    if (merged_tables || step.years != 0 || step.months != 0 || tables.empty()) return false;
    const __int128 width =
        (static_cast<__int128>(step.days) * 86'400 + step.seconds) * 1'000'000'000 + step.nanoseconds;
    if (width <= 0) return false;
    const __int128 offset = static_cast<__int128>(origin_ns) % width;
    for (const auto & [alias, info] : tables) {
        const std::uint64_t shard_ms = info.table_columns.shard_size;
        if (shard_ms == static_cast<std::uint64_t>(infinite_shard_size)) continue;
        if (shard_ms == 0 || offset != 0 || (static_cast<__int128>(shard_ms) * 1'000'000) % width != 0)
            return false;
    }
    return true;
}

// Where the buckets of a statement grouped by time alone start and end: its
// one range, or, when it names none, the span the buckets are laid over (the
// table's own, or for the merged result of several tables the span of every
// table; the rows are then those of that span, not of the epoch onwards).
// Nothing when that span is unknown, or when several tables each keep their
// own buckets.
std::optional<time::interval> bucket_span(const time::interval & range, const table_map & tables,
                                          const table_extent_map * extents, bool merged_tables)
{
    if (range != all_time_range) return range;
    if (extents == nullptr) return std::nullopt;
    std::string_view table;
    if (tables.size() == 1)
        table = tables.begin()->first.name;
    else if (merged_tables)
        table = reserved::table::multitables.name;
    else
        return std::nullopt;
    const yvo::time::interval_list spans = get_table_ranges(
        table, std::span{&range, 1}, true, *extents,
        [](const table_extent & extent) -> const time::interval & { return extent.interval; });
    if (spans.size() != 1 || spans.front().empty()) return std::nullopt;
    return spans.front();
}

// Whether the statement has rows to answer over no row read: the one row of
// an aggregation without GROUP BY, or one per table grouped by `$table`.
bool answers_over_no_row(const intermediate_results & results) noexcept
{
    return aggregates_into_one_row(results) || aggregates_into_one_row_per_table(results);
}

// A table without any of the key columns of a statement whose groups merge
// over several tables: its rows are all the NULL key's.
bool gives_its_rows_to_the_null_key(const intermediate_results & results, const select_request & request,
                                    const group_clause::key_columns & grouping) noexcept
{
    return grouping.empty() && !results.group_by.columns.empty() && !results.group_by_table &&
           request.tables != nullptr && request.tables->size() >= 2 && !is_asof_join(request.join_kind);
}

bool is_as_tables(const yvo::alias<> & key) noexcept
{
    return key.name == reserved::table::as_tables.name;
}

std::uint64_t scanned_of(const detail::select_policy & policy)
{
    return policy.scanned_count();
}
std::uint64_t scanned_of(const detail::select_agg_policy & policy)
{
    return policy.scanned();
}

} // namespace

query_analysis execute_select::analyze_and_prepare_for_query(time::interval_list & ranges) const
{
    query_analysis analysis;
    const bool timed = request_.group_duration != nullptr && !request_.group_duration->is_zero();
    const bool grouped_by_columns = !results_.group_by.columns.empty();
    bool aggregates = false;
    if (results_.client_functions != nullptr)
        for (const auto & item : *results_.client_functions)
            aggregates = aggregates || has_aggregations(item.expression);
    analysis.plain = !timed && !grouped_by_columns && !aggregates && !is_asof_join(request_.join_kind);
    analysis.cross_table_grouping = results_.aggregated && request_.tables != nullptr &&
                                    request_.tables->size() >= 2 && !results_.group_by_table;

    // A limit is pushed only when the nodes' order is the statement's: no
    // ORDER BY, or ORDER BY the selected `$timestamp` alone; of a statement
    // without grouping, only when no item reads rows besides its own, as
    // LIMIT cuts the finished result.
    const auto & order = *request_.order_by;
    const bool order_allows =
        order.empty() ||
        (order.size() == 1 && selects_timestamp_at(results_.client_functions, order.front().column));
    const bool no_symbols = results_.symbol_literals == nullptr || results_.symbol_literals->empty();
    const bool having = request_.having_evaluation == evaluation_type::evaluate && request_.having != nullptr;
    if (order_allows && request_.max_rows != 0) {
        const std::uint64_t rows = saturating_sum(request_.max_rows, request_.skipped_rows);
        analysis.direction =
            !order.empty() && order.front().descending ? ast::sort_order::desc : ast::sort_order::asc;
        // The first buckets are the result's first rows only when each is
        // computed from its own rows: INTERPOLATE fills an empty bucket from
        // the buckets around it, and a window over the buckets reads the
        // others, both before LIMIT and OFFSET cut the finished result.
        const bool buckets_alone =
            !results_.interpolation.has_value() && !items_read_other_rows(results_.client_functions);
        if (timed && results_.aggregated && !buckets_alone) {
            analysis.direction = ast::sort_order::asc;
        } else if (timed && results_.aggregated) {
            if (grouped_by_columns || results_.group_by_timestamp) {
                if (!having) analysis.max_rows = rows;
            } else if (having) {
                // A node that dropped a group on its share of the rows would
                // lose the share's other aggregates, and the group itself
                // where the merged group passes: the HAVING (and with it the
                // limit) goes to the nodes only where no group is shared.
                static const table_map no_tables;
                const table_map & tables = request_.tables != nullptr ? *request_.tables : no_tables;
                // A `$timestamp` outside the aggregations is the bucket's
                // start: the nodes would read it as each row's own time. A
                // bucket a node dropped comes back as an empty one, which
                // the HAVING must drop too.
                if (no_symbols && !reads_moments(*request_.having) && !reads_row_time(*request_.having) &&
                    having_drops_empty_buckets(*request_.having) &&
                    buckets_lie_in_single_shards(
                        tables, *request_.group_duration,
                        node_grid_origin(results_.group_by.start, *request_.group_duration),
                        analysis.cross_table_grouping || is_asof_join(request_.join_kind))) {
                    analysis.max_rows = rows;
                    analysis.condition = clone(*request_.having);
                }
            } else if (ranges.size() == 1) {
                // The first n buckets lie in the first range only when it is
                // the only one: with several, later ranges hold buckets the
                // window would cut away.
                static const table_map no_tables;
                const table_map & tables = request_.tables != nullptr ? *request_.tables : no_tables;
                const bool merged =
                    tables.size() >= 2 && !results_.group_by_table && !is_asof_join(request_.join_kind);
                if (const auto span = bucket_span(ranges.front(), tables, results_.table_ranges, merged))
                    narrow_to_buckets(ranges, *span, *request_.group_duration, rows, analysis.direction);
            }
        } else if (analysis.plain && items_row_by_row(results_.client_functions)) {
            analysis.max_rows = rows;
        } else {
            // Nothing is cut on the nodes: they send the rows in time order,
            // as the windows and transformations that read other rows take
            // them, and the client sorts and cuts the finished rows.
            analysis.direction = ast::sort_order::asc;
        }
    }
    if (analysis.plain && no_symbols && request_.having != nullptr)
        analysis.condition = clone(*request_.having);
    return analysis;
}

yvo_error_t execute_select::execute()
{
    if (!is_complete(request_)) return yvo_e_internal_local;
    // No range left (a WHERE on $timestamp past the IN range) reads nothing;
    // an aggregation without GROUP BY still answers its one row over no row,
    // a grouping by a duration its columns without a point, whose buckets
    // FILL lays out and a HAVING then reads, as when the nodes keep no row,
    // and an ASOF JOIN RANGE its selected columns without a point, NULL at
    // every step.
    if (request_.ranges->empty() && !(results_.aggregated && answers_over_no_row(results_)) &&
        !fills_buckets(results_) && !lays_out_join_steps(results_))
        return yvo_e_ok;

    const auto & tables = *request_.tables;
    const auto as_tables = tables.find(yvo::alias<>{reserved::table::as_tables});
    if (as_tables != tables.end() && as_tables->first.name == reserved::table::as_tables.name) {
        if (request_.prewhere_evaluation == evaluation_type::evaluate ||
            request_.where_evaluation == evaluation_type::evaluate ||
            request_.restrict_to.restriction != kernel::restriction_type::none) {
            results_.errors.append_error(
                "PREWHERE/WHERE/RESTRICT TO with AS_TABLES(...) are not yet implemented");
            return yvo_e_not_implemented;
        }
        if ((request_.group_duration != nullptr && !request_.group_duration->is_zero()) ||
            !results_.group_by.columns.empty()) {
            results_.errors.append_error("GROUP BY with AS_TABLES(...) is not yet implemented");
            return yvo_e_not_implemented;
        }
    }

    // One policy kind for the whole statement, never one per table.
    if (!results_.aggregated) {
        if (const yvo_error_t code = execute_for_policy<detail::select_policy>(); code != yvo_e_ok)
            return code;
        return resolve_symbols();
    }
    const result_column_map before = results_.native_columns;
    if (const yvo_error_t code = execute_for_policy<detail::select_agg_policy>(); code != yvo_e_ok)
        return code;
    if (moments_lose_digits(results_.native_columns)) {
        // Read again as rows, grouped by the client as for a computed
        // argument; the scanned count keeps both reads.
        results_.native_columns = before;
        results_.aggregated = false;
        results_.client_grouping = true;
        if (const yvo_error_t code = execute_for_policy<detail::select_policy>(); code != yvo_e_ok)
            return code;
    }
    return resolve_symbols();
}

template <typename Policy> yvo_error_t execute_select::execute_for_policy()
{
    detail::policy_list<Policy> policies;
    policies.reserve(request_.tables->size());
    for (const auto & [key, info] : *request_.tables) {
        if (is_as_tables(key)) {
            // Its values were read before: no node is asked for them. Rows
            // without a `$timestamp` of their own get the null time.
            if (request_.as_tables == nullptr) return yvo_e_internal_local;
            if (const yvo_error_t code = resolve_as_tables(results_, info.native_functions,
                                                           *request_.as_tables, yvo::timespec::null());
                code != yvo_e_ok)
                return code;
            continue;
        }
        if (info.native_functions.empty()) continue;
        const auto & grouping = grouping_columns_of(results_, key.name);
        if constexpr (std::is_same_v<Policy, detail::select_agg_policy>) {
            policies.push_back(std::make_unique<Policy>(
                client_.perf(), key, info, results_.group_by.duration, grouping,
                node_grid_origin(results_.group_by.start, results_.group_by.duration)));
            if (gives_its_rows_to_the_null_key(results_, request_, grouping))
                policies.back()->count_rows_of_groups();
        } else
            policies.push_back(std::make_unique<Policy>(client_.perf(), key, info, results_.group_by.duration,
                                                        grouping, results_.group_by.start));
    }
    return get_results(policies);
}

template <typename Policies> yvo_error_t execute_select::get_results(Policies & policies)
{
    if (policies.empty()) return yvo_e_ok;
    const std::uint64_t desired = std::max<std::uint64_t>(client_.client_max_batch_load(), 1);
    time::interval_list ranges = *request_.ranges;
    const query_analysis analysis = analyze_and_prepare_for_query(ranges);
    using policy_type = typename Policies::value_type::element_type;
    constexpr bool aggregating = std::is_same_v<policy_type, detail::select_agg_policy>;
    if (ranges.empty() && !(aggregating && answers_over_no_row(results_)) && !fills_buckets(results_) &&
        !lays_out_join_steps(results_))
        return yvo_e_ok;

    if (!ranges.empty()) {
        const detail::create_message_for_policy builder{request_, symbols_to_send(results_.symbol_literals),
                                                        analysis};
        static const table_extent_map no_statistics;
        const table_extent_map & statistics =
            results_.table_ranges != nullptr ? *results_.table_ranges : no_statistics;
        const auto read = [&](const time::interval_list & pieces, std::uint64_t load) {
            detail::policies_batcher batcher{*request_.transaction, load, pieces, statistics};
            for (std::size_t i = 0; i < policies.size(); ++i) {
                auto & policy = *policies[i];
                const std::int64_t shard_size =
                    detail::shard_size_of(policy.table().table_columns.shard_size);
                const yvo_error_t code = batcher.place(policy, i, shard_size, builder);
                if (client::is_failure(code)) return code;
            }
            return detail::run_batched_policies(client_, policies, batcher.get_batches().batches());
        };
        yvo_error_t code = read(ranges, desired);
        if constexpr (!aggregating)
            if (code == yvo_e_network_inbuf_too_small)
                code = read_in_fitting_pieces(policies, ranges, statistics, builder);
        if (client::is_failure(code)) return code;
    }
    if constexpr (aggregating) merge_passes(policies);

    for (const auto & policy : policies)
        results_.scanned_point_count = saturating_sum(results_.scanned_point_count, scanned_of(*policy));
    if constexpr (aggregating)
        if (analysis.cross_table_grouping) return transform_grouped_results(policies);
    for (auto & policy : policies) {
        if constexpr (!aggregating)
            if (analysis.direction == ast::sort_order::desc) policy->reverse_rows();
        if constexpr (aggregating) {
            policy->transform_results(results_);
        } else {
            static const chord::map no_ring;
            policy->transform_results(results_, request_.transaction ? request_.transaction->ring : no_ring,
                                      &client_);
        }
    }
    return yvo_e_ok;
}

template <typename Policies, typename Builder>
yvo_error_t execute_select::read_in_fitting_pieces(Policies & policies, const time::interval_list & ranges,
                                                   const table_extent_map & statistics,
                                                   const Builder & builder)
{
    for (auto & policy : policies) {
        policy->clear();
        // The table's rows lie from the first to the last its nodes hold:
        // cut in halves of that, not of the time from 1970 on, the first
        // pieces meet them.
        time::interval_list within = ranges;
        if (const auto found = statistics.find(policy->name());
            found != statistics.end() && !found->second.interval.empty())
            within = time::intersect_time_intervals(ranges, {found->second.interval});
        const yvo_error_t code = client::read_in_fitting_pieces(
            client_, policy->name(), std::move(within), [&](const time::interval_list & piece) {
                detail::policy_list<detail::select_policy> one;
                one.push_back(policy->empty_twin());
                detail::batch_list batches;
                if (const yvo_error_t built =
                        builder(batches.emplace_back(*request_.transaction), *one.front(), 0, piece);
                    client::is_failure(built))
                    return built;
                const yvo_error_t piece_code = detail::run_batched_policies(client_, one, batches);
                if (piece_code == yvo_e_ok) policy->absorb(std::move(*one.front()));
                return piece_code;
            });
        if (code != yvo_e_ok) return code;
    }
    return yvo_e_ok;
}

template <typename Policies> void execute_select::merge_passes(Policies & policies)
{
    // Pairs of replies merge in passes of doubling stride, so that every
    // reply takes part in about log2(n) merges of similar sizes.
    std::vector<detail::select_agg_policy *> pending;
    for (auto & policy : policies)
        if (policy->has_unmerged_results()) pending.push_back(policy.get());
    for (std::uint64_t stride = 1; !pending.empty();
         stride = stride > std::numeric_limits<std::uint64_t>::max() / 2
                      ? std::numeric_limits<std::uint64_t>::max()
                      : stride * 2) {
        for (auto * policy : pending)
            policy->merge_unmerged(stride);
        std::erase_if(pending, [](const auto * policy) { return !policy->has_unmerged_results(); });
    }
}

template <typename Policies> yvo_error_t execute_select::transform_grouped_results(Policies & policies)
{
    std::uint64_t size = 0;
    for (const auto & policy : policies)
        size = saturating_sum(size, policy->estimate_transformed_grouped_results_size());
    // Each table's symbol codes become texts of its own symbol table before
    // they meet another table's groups and aggregates.
    pending_symbol_codes pending;
    for (const auto & policy : policies)
        policy->collect_symbol_codes(pending);
    symbol_texts_by_table texts;
    if (const yvo_error_t code = read_symbol_texts(client_, pending, texts); client::is_failure(code))
        return code;
    const merged_key_layout keys{results_.group_by};
    grouped_raw_results grouped;
    grouped.reserve(static_cast<std::size_t>(size));
    for (const auto & policy : policies)
        policy->transform_grouped_results(grouped, keys, texts);
    // A table without a row in the range is still one of the merged tables;
    // without GROUP BY, the one group stands also where no table has a row.
    std::optional<detail::raw_group> any;
    if (!grouped.empty())
        any = grouped.begin()->first.group;
    else if (aggregates_into_one_row(results_))
        any = detail::raw_group{};
    if (any)
        for (const auto & policy : policies)
            policy->declare_grouped_functions(grouped, *any);
    // The grouped tuple keys view the policies' arenas: they live until here.
    const yvo_error_t code = extract_grouped_results(std::move(grouped), results_.native_columns,
                                                     results_.group_by, results_.group_by_timestamp);
    // No table has a row in the buckets (or no range was left to read): the
    // merged columns are the statement's all the same, so that FILL lists
    // their empty buckets and a HAVING reads them, as for one table.
    if (code == yvo_e_ok && !any && fills_buckets(results_) &&
        fills_merged_result(request_.tables->size(), results_.group_by_table, request_.join_kind,
                            results_.pivot.has_value()))
        for (const auto & policy : policies)
            policy->declare_merged_columns(results_.native_columns);
    return code;
}

} // namespace yvo::query
