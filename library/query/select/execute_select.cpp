#include "query/select/execute_select.hpp"

#include "language/parse/reserved.hpp"
#include "query/select/batch_load.hpp"
#include "query/select/dispatch_batches.hpp"
#include "query/select/select_policy.hpp"
#include "query_results/group_by/has_aggregations.hpp"

#include <iterator>
#include <limits>
#include <unordered_map>

namespace yvo::query {

namespace {

const group_clause::key_columns & grouping_columns_of(const intermediate_results & results, const std::string & table)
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
        for (const auto & [code, text] : codes) target.emplace(code, text);
    }
    return copy;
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

} // namespace

query_analysis execute_select::analyze_and_prepare_for_query(time::interval_list &) const
{
    query_analysis analysis;
    const bool timed = _request.group_duration != nullptr && !_request.group_duration->is_zero();
    const bool grouped_by_columns = !_results.group_by.columns.empty();
    bool aggregates = false;
    if (_results.client_functions != nullptr)
        for (const auto & item : *_results.client_functions) aggregates = aggregates || has_aggregations(item.expression);
    analysis.plain = !timed && !grouped_by_columns && !aggregates && !is_asof_join(_request.join_kind);
    analysis.cross_table_grouping =
        _results.aggregated && _request.tables != nullptr && _request.tables->size() >= 2 && !_results.group_by_table;

    // A limit is pushed only when the nodes' order is the statement's: no
    // ORDER BY, or ORDER BY the selected `$timestamp` alone.
    const auto & order = *_request.order_by;
    const bool order_allows = order.empty() || (order.size() == 1 && selects_timestamp_at(_results.client_functions,
                                                                                          order.front().column));
    const bool no_symbols = _results.symbol_literals == nullptr || _results.symbol_literals->empty();
    if (order_allows && _request.max_rows != 0) {
        const std::uint64_t rows = saturating_sum(_request.max_rows, _request.skipped_rows);
        const ast::sort_order direction =
            !order.empty() && order.front().descending ? ast::sort_order::desc : ast::sort_order::asc;
        // Aggregations over time buckets push their limit with the
        // aggregation policy, which is not wired yet; every other statement
        // pushes it when it reads plain rows.
        if (!(timed && _results.aggregated) && analysis.plain) {
            analysis.max_rows = rows;
            analysis.direction = direction;
        }
    }
    if (analysis.plain && no_symbols && _request.having != nullptr) analysis.condition = clone(*_request.having);
    return analysis;
}

yvo_error_t execute_select::execute()
{
    if (!is_complete(_request)) return yvo_e_internal_local;
    if (_request.ranges->empty()) return yvo_e_ok;

    const auto & tables = *_request.tables;
    const auto as_tables = tables.find(yvo::alias<>{reserved::table::as_tables});
    if (as_tables != tables.end() && as_tables->first.name == reserved::table::as_tables.name) {
        if (_request.prewhere_evaluation == evaluation_type::evaluate ||
            _request.where_evaluation == evaluation_type::evaluate ||
            _request.restrict_to.restriction != kernel::restriction_type::none) {
            _results.errors.append_error("PREWHERE/WHERE/RESTRICT TO with AS_TABLES(...) are not yet implemented");
            return yvo_e_not_implemented;
        }
        if ((_request.group_duration != nullptr && !_request.group_duration->is_zero()) ||
            !_results.group_by.columns.empty()) {
            _results.errors.append_error("GROUP BY with AS_TABLES(...) is not yet implemented");
            return yvo_e_not_implemented;
        }
        // Filling the requested columns from the AS_TABLES source is not
        // wired yet.
        return yvo_e_not_implemented;
    }

    // The aggregation policy plugs in here, chosen once for the statement.
    if (_results.aggregated) return yvo_e_not_implemented;
    if (const yvo_error_t code = execute_for_policy<detail::select_policy>(); code != yvo_e_ok) return code;
    return resolve_raw_symbols();
}

template <typename Policy> yvo_error_t execute_select::execute_for_policy()
{
    detail::policy_list<Policy> policies;
    policies.reserve(_request.tables->size());
    for (const auto & [key, info] : *_request.tables) {
        if (info.native_functions.empty()) continue;
        policies.push_back(std::make_unique<Policy>(_client.perf(), key, info, _results.group_by.duration,
                                                    grouping_columns_of(_results, key.name), _results.group_by.start));
    }
    return get_results(policies);
}

template <typename Policies> yvo_error_t execute_select::get_results(Policies & policies)
{
    if (policies.empty()) return yvo_e_ok;
    const std::uint64_t desired = std::max<std::uint64_t>(_client.client_max_batch_load(), 1);
    time::interval_list ranges = *_request.ranges;
    const query_analysis analysis = analyze_and_prepare_for_query(ranges);
    if (ranges.empty()) return yvo_e_ok;

    const detail::create_message_for_policy builder{_request, symbols_to_send(_results.symbol_literals), analysis};
    static const table_extent_map no_statistics;
    const table_extent_map & statistics = _results.table_ranges != nullptr ? *_results.table_ranges : no_statistics;
    detail::policies_batcher batcher{*_request.transaction, desired, ranges, statistics};
    for (std::size_t i = 0; i < policies.size(); ++i) {
        auto & policy = *policies[i];
        const std::int64_t shard_size = detail::shard_size_of(policy.table().table_columns.shard_size);
        const yvo_error_t code = batcher.place(policy, i, shard_size, builder);
        if (client::is_failure(code)) return code;
    }

    if (const yvo_error_t code = detail::run_batched_policies(_client, policies, batcher.get_batches().batches());
        client::is_failure(code))
        return code;

    for (const auto & policy : policies)
        _results.scanned_point_count = saturating_sum(_results.scanned_point_count, policy->scanned_count());
    for (auto & policy : policies) policy->transform_results(_results);
    return yvo_e_ok;
}

} // namespace yvo::query
