#include "query/select/select_policy.hpp"

#include "client/tables/ring_walk.hpp"
#include "language/parse/reserved.hpp"
#include "query/select/message_for_policy.hpp"

#include <algorithm>

namespace yvo::query::detail {
namespace {

bool is_row_time(const identifier & column) noexcept
{
    return column.name == reserved::identifier::timestamp.name && column.json_path.empty();
}

} // namespace

select_function_list make_select_functions(const table_info::function_map & requested)
{
    select_function_list functions;
    functions.reserve(requested.size());
    for (const auto & [function, column] : requested) {
        // Row times come with every row: `$timestamp` is no column to read,
        // whichever table qualifies it (an aggregation of it beside one the
        // client computes arrives here qualified).
        if (is_row_time(function.column)) continue;
        functions.emplace_back(column.column.index, native_function{aggregation_type::none, function.column});
    }
    std::sort(functions.begin(), functions.end(),
              [](const select_function & left, const select_function & right) {
                  if (left.first != right.first) return left.first < right.first;
                  return left.second < right.second;
              });
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
    return functions;
}

select_policy::select_policy(client::perf_tracker & tracker, const yvo::alias<> & key,
                             const table_info & table, const time::duration &,
                             const group_clause::key_columns &, const yvo::timespec &)
    : tracker_{tracker}, key_{key}, table_{table}, functions_{make_select_functions(table.native_functions)}
{
}

protocol::ts::evaluate_select select_policy::create_message(
    const time::interval_list & intervals, std::uint64_t max_rows, ast::sort_order direction,
    conditional_expression && prewhere, conditional_expression && where, conditional_expression && extra,
    kernel::restriction && restriction, const protocol::ts::symbol_tables & symbols) const
{
    protocol::ts::evaluate_select message;
    message.table = client::name_bytes(key_.name);
    message.info = table_.table_columns;
    message.ranges = intervals;
    message.limit = max_rows;
    message.order = direction;
    message.first_condition = std::move(prewhere);
    message.second_condition = merge_extra_condition(std::move(where), std::move(extra));
    message.restriction = std::move(restriction);
    message.columns.reserve(functions_.size());
    for (const auto & [index, function] : functions_)
        if (message.columns.empty() || message.columns.back() != index) message.columns.push_back(index);
    message.symbols = symbols;
    return message;
}

boost::system::error_code select_policy::on_success(const client::aliased_batch & batch,
                                                    const std::vector<chord::chord_carrier_reply> & replies,
                                                    const shared_buffer & received)
{
    protocol::ts::evaluate_select_result accumulator;
    {
        // The batch's nodes are named in the policy's list before its
        // replies are read, so that their buckets keep the positions they
        // are read with once folded in.
        const std::lock_guard lock{mutex_};
        for (const auto & request : batch.requests)
            result_.name_node(request.target);
        accumulator.nodes = result_.nodes;
    }
    if (const auto error = collect_bucketed_replies(tracker_, batch, replies, received, accumulator))
        return error;
    const std::lock_guard lock{mutex_};
    result_.count += accumulator.count;
    merge_bucketed_result(result_, std::move(accumulator));
    return {};
}

std::uint64_t select_policy::scanned_count() const
{
    const std::lock_guard lock{mutex_};
    return result_.count;
}

void select_policy::clear()
{
    const std::lock_guard lock{mutex_};
    result_ = {};
}

std::unique_ptr<select_policy> select_policy::empty_twin() const
{
    return std::make_unique<select_policy>(tracker_, key_, table_, time::duration{},
                                           group_clause::key_columns{}, yvo::timespec{});
}

void select_policy::absorb(select_policy && piece)
{
    protocol::ts::evaluate_select_result taken;
    {
        const std::lock_guard lock{piece.mutex_};
        taken = std::move(piece.result_);
        piece.result_ = {};
    }
    const std::lock_guard lock{mutex_};
    result_.count += taken.count;
    merge_bucketed_result(result_, std::move(taken));
}

void select_policy::reverse_rows()
{
    const std::lock_guard lock{mutex_};
    reverse_bucket_rows(result_);
}

yvo_error_t select_policy::transform_results(intermediate_results & results, const chord::map & ring,
                                             client::node_client_base * asks)
{
    auto & entry = results.raw_results[key_];
    protocol::ts::evaluate_select_result moved = std::move(result_);
    result_ = {};
    entry.count += moved.count;
    merge_bucketed_result(entry, std::move(moved));
    const auto & columns = table_.table_columns;
    const auto ttl_s = static_cast<std::int64_t>(columns.ttl);
    merge_shard_parts(entry,
                      client::present_bucket_owner{ring, key_.name, shard_size_of(columns.shard_size), ttl_s,
                                                   client::ttl_read_afresh(asks, key_.name, ttl_s)});
    return yvo_e_ok;
}

} // namespace yvo::query::detail
