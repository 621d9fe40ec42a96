#include "query/select/select_agg_policy.hpp"

#include "client/requests/reply_analysis.hpp"
#include "errors/serialization_error.hpp"
#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "query/select/merge_aggregated.hpp"
#include "query/select/partial_having.hpp"
#include "query/select/whole_range_groups.hpp"
#include "serialization/read_view.hpp"

#include <algorithm>
#include <variant>

namespace yvo::query::detail {

namespace {

bool only_plain_columns(const table_info::function_map & functions) noexcept
{
    return std::ranges::all_of(
        functions, [](const auto & entry) { return entry.first.aggregation == aggregation_type::none; });
}

// Each byte-string or tuple key views a copy in `arena` (equal bytes, so
// the order stands); the network buffer the reply was decoded from is then
// no longer needed.
template <typename Value, typename Copy>
void copy_keys_into(protocol::ts::aggregated_result_ordered<Value> & map, Copy copy)
{
    map.rewrite_keys([&copy](const protocol::ts::aggregated_result_key<Value> & key) {
        return protocol::ts::aggregated_result_key<Value>{key.timestamp, copy(key.value)};
    });
}

void own_key_bytes(memory_arena & arena, protocol::ts::aggregated_result_map & map)
{
    if (auto * bytes = std::get_if<protocol::ts::aggregated_result_ordered<slice>>(&map))
        copy_keys_into(*bytes, [&arena](slice key) { return key.empty() ? slice{} : arena.clone(key); });
    else if (auto * tuples =
                 std::get_if<protocol::ts::aggregated_result_ordered<aggregation::values_tuple>>(&map))
        copy_keys_into(*tuples, [&arena](aggregation::values_tuple key) {
            return aggregation::clone_values_tuple(arena, key);
        });
}

} // namespace

protocol::ts::aggregation_list sorted_aggregations(const table_info::function_map & functions)
{
    // The hash map's order is no order: sorted, the same request is always
    // the same bytes.
    protocol::ts::aggregation_list list;
    list.reserve(functions.size());
    for (const auto & [function, column] : functions)
        list.emplace_back(function,
                          protocol::ts::aggregation_column{column.position, column.aux_index, column.column});
    std::ranges::sort(list, [](const auto & a, const auto & b) { return a.first < b.first; });
    return list;
}

select_agg_policy::select_agg_policy(client::perf_tracker & tracker, const yvo::alias<> & alias,
                                     const table_info & table, const time::duration & group_by_duration,
                                     const group_clause::key_columns & group_by_columns,
                                     std::int64_t group_by_origin)
    : tracker_{tracker}, alias_{alias}, table_{table}, group_by_duration_{group_by_duration},
      group_by_columns_{group_by_columns}, group_by_origin_{group_by_origin}
{
    const auto & all = table.native_functions;
    const bool all_none = only_plain_columns(all);
    functions_.reserve(all.size());
    requested_functions_.reserve(all.size());
    none_functions_.reserve(all.size());
    for (const auto & [function, column] : all) {
        functions_.try_emplace(function, column);
        if (function.aggregation != aggregation_type::none || all_none) {
            requested_functions_.try_emplace(function, column);
            continue;
        }
        // A plain column next to aggregations is never asked of the nodes:
        // a GROUP BY column takes its value from the group key.
        const auto at = group_by_columns_.lower_bound(column.column.index);
        if (at == group_by_columns_.end() || at->first != column.column.index) continue;
        none_functions_.try_emplace(
            function, none_function_info{column, static_cast<std::uint64_t>(at - group_by_columns_.begin())});
    }
}

void select_agg_policy::count_rows_of_groups()
{
    identifier times = reserved::identifier::timestamp;
    times.qualifier = alias_.name;
    times.qualifier_id = alias_.id;
    const native_function count{aggregation_type::count, std::move(times)};
    const function_column column{function_column::no_position, 0,
                                 kernel::column_info{kernel::column_type::timestamp,
                                                     static_cast<kernel::ts_column_index>(-1), std::nullopt}};
    row_count_ = count;
    row_count_hidden_ = !requested_functions_.contains(count);
    functions_.try_emplace(count, column);
    requested_functions_.try_emplace(count, column);
}

conditional_expression select_agg_policy::reduce_extra_condition(const conditional_expression & extra)
{
    auto kept = partial_having_visitor{}(extra);
    return kept ? std::move(*kept) : conditional_expression{true};
}

protocol::ts::evaluate_aggregation select_agg_policy::create_message(
    time::interval_list intervals, std::uint64_t max_rows, ast::sort_order direction,
    conditional_expression prewhere, conditional_expression where, conditional_expression extra_condition,
    kernel::restriction restriction, const protocol::ts::symbol_tables & symbols) const
{
    protocol::ts::evaluate_aggregation message;
    const std::string & name = alias_.name;
    message.table =
        name.empty() ? boost::asio::const_buffer{} : boost::asio::const_buffer{name.c_str(), name.size() + 1};
    message.info = table_.table_columns;
    message.intervals = std::move(intervals);
    message.limit = max_rows;
    message.order = direction;
    message.conditions = {std::move(prewhere), std::move(where), std::move(extra_condition)};
    message.restriction = std::move(restriction);
    message.aggregations = sorted_aggregations(requested_functions_);
    message.symbols = symbols;
    message.bucket_duration = group_by_duration_;
    message.column_names.assign(group_by_columns_.begin(), group_by_columns_.end());
    message.query_time = group_by_origin_;
    return message;
}

boost::system::error_code
select_agg_policy::on_success(const client::aliased_batch &,
                              const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    const std::lock_guard lock{mutex_};
    for (const auto & reply : replies) {
        client::record_profile(tracker_, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        protocol::ts::evaluate_aggregation_result decoded;
        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        // The functions that fold in any order go straight into their
        // groups as the reply is read: no map of the reply's entries is made.
        const auto sink_of =
            [this](const native_function & function) -> protocol::ts::aggregated_entry_sink * {
            if (!group_by_duration_.is_zero() || !folds_in_any_order(function.aggregation)) return nullptr;
            return &accumulator_of(function);
        };
        bool streamed = false;
        boost::system::error_code error;
        try {
            error = protocol::ts::decode_aggregation_reply(content, decoded, sink_of, streamed);
        } catch (const std::bad_variant_access &) {
            // The groups of a function came with another key kind than in
            // an earlier reply: the merge of the two could not be made.
            error = serialization::make_error_code(serialization::error::inconsistent_result);
        }
        if (error) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        if (streamed && decoded.results.empty()) {
            accumulated_count_ += decoded.count;
            continue;
        }
        if (const auto error = on_reply(std::move(decoded))) return error;
    }
    return {};
}

whole_range_accumulator & select_agg_policy::accumulator_of(const native_function & function)
{
    return accumulated_.try_emplace(function, function.aggregation, arena_).first->second;
}

boost::system::error_code select_agg_policy::on_reply(protocol::ts::evaluate_aggregation_result && reply)
{
    if (reply.results.empty()) return {};
    if (group_by_duration_.is_zero()) {
        for (auto at = reply.results.begin(); at != reply.results.end();) {
            if (!folds_in_any_order(at->first.aggregation)) {
                ++at;
                continue;
            }
            accumulator_of(at->first).add(std::move(at->second));
            at = reply.results.erase(at);
        }
        if (reply.results.empty()) {
            accumulated_count_ += reply.count;
            return {};
        }
    }
    for (auto & [function, map] : reply.results)
        own_key_bytes(arena_, map);
    unmerged_results_.push_back(std::move(reply));
    return {};
}

void select_agg_policy::merge_pair(protocol::ts::evaluate_aggregation_result & into,
                                   protocol::ts::evaluate_aggregation_result && from)
{
    merge_aggregated_pair(into, std::move(from));
}

void select_agg_policy::merge_unmerged(std::uint64_t stride)
{
    const std::uint64_t n = unmerged_results_.size();
    if (n != 0 && stride != 0 && stride < n) {
        for (std::uint64_t i = 0; i + stride < n; i += 2 * stride)
            merge_pair(unmerged_results_[i], std::move(unmerged_results_[i + stride]));
        return;
    }
    if (n != 0) {
        auto & merged = unmerged_results_.front();
        scanned_.fetch_add(merged.count, std::memory_order_relaxed);
        if (group_by_duration_.is_zero())
            for (auto & [function, map] : merged.results)
                fold_into_whole_range_groups(function.aggregation, !group_by_columns_.empty(), map);
        merged_results_ = std::move(merged.results);
        unmerged_results_.clear();
    }
    scanned_.fetch_add(accumulated_count_, std::memory_order_relaxed);
    accumulated_count_ = 0;
    for (auto & [function, groups] : accumulated_)
        merged_results_.insert_or_assign(function, groups.merged());
    accumulated_.clear();
}

const protocol::ts::aggregated_result_map * select_agg_policy::group_key_source() const
{
    const protocol::ts::aggregated_result_map * source = nullptr;
    const native_function * smallest = nullptr;
    for (const auto & [function, map] : merged_results_)
        if (smallest == nullptr || function < *smallest) {
            smallest = &function;
            source = &map;
        }
    return source;
}

} // namespace yvo::query::detail
