#include "query/runner/query_splitter.hpp"

#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "language/parse/expression_walk.hpp"
#include "language/parse/parse_query.hpp"
#include "query/prepare/prepare_prerequest.hpp"
#include "query_results/group_by/has_aggregations.hpp"
#include "time/interval_lists.hpp"
#include "time/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <variant>

namespace yvo::query::detail {

namespace {

constexpr time::interval default_time_range{{0, 0}, {95'617'584'000, 0}};

bool has_window_operation(const expression & e)
{
    if (std::holds_alternative<unary_node<window_op>>(e.base())) return true;
    bool found = false;
    for_each_operand(
        e, [&found](const expression & operand) { found = found || has_window_operation(operand); });
    return found;
}

// An aggregation of any kind at any depth, window operations included.
bool aggregates(const expression & e)
{
    return has_aggregations(e) || has_window_operation(e);
}

bool is_implicit_default(const time::interval_list & ranges) noexcept
{
    return ranges.empty() || (ranges.size() == 1 && ranges.front() == default_time_range);
}

// The ranges cut so that no piece covers more of any table's shards than the
// handle's batch load; a load of 0 sets no limit, so nothing is cut.
time::interval_list cut_by_batch_load(const prerequest & prepared, std::uint64_t max_batch_load)
{
    time::interval_list ranges = prepared.ranges;
    if (max_batch_load == 0) return ranges;
    for (const auto & [key, table] : prepared.tables) {
        const auto shard = static_cast<std::int64_t>(table.table_columns.shard_size);
        std::uint64_t buckets = 0;
        if (const auto extent = prepared.table_extents.find(key.name);
            extent != prepared.table_extents.end()) {
            buckets = !extent->second.buckets.empty() ? extent->second.buckets.size()
                                                      : static_cast<std::uint64_t>(time::estimate_buckets(
                                                            extent->second.interval, ranges, shard));
        } else {
            buckets = static_cast<std::uint64_t>(time::estimate_buckets(default_time_range, ranges, shard));
        }
        if (buckets >= max_batch_load)
            ranges = time::split_intervals_by_shard_size(ranges, shard, buckets, max_batch_load);
    }
    return ranges;
}

} // namespace

yvo_error_t prepare(slice text, client::node_client_base & handle, prerequest & prepared)
{
    ast::parsed_statement statement;
    std::string message;
    if (const auto parsed = parse_query(text, statement, message)) {
        handle.set_last_error(yvo_e_invalid_query, message);
        return client::map_error(parsed, yvo_e_origin_system_local);
    }
    return std::visit(
        [&]<typename Statement>(const Statement & parsed) -> yvo_error_t {
            if constexpr (std::is_same_v<Statement, ast::parsed_orderbook> ||
                          std::is_same_v<Statement, ast::parsed_slippage>) {
                handle.set_last_error(yvo_e_invalid_query, "Cannot split query with ORDERBOOK or SLIPPAGE.");
                return yvo_e_skipped;
            } else {
                return prepare_prerequest(handle, parsed, prepared);
            }
        },
        statement);
}

query_pieces split_prepared(client::node_client_base & handle, const prerequest & prepared,
                            std::string_view text, const boost::regex & range_items)
{
    const query_pieces whole{std::string{text}};
    if (is_implicit_default(prepared.ranges)) {
        handle.set_last_error(yvo_e_invalid_query, "Cannot split query with implicit default time range.");
        return whole;
    }
    if (is_asof_join(prepared.join_kind)) {
        handle.set_last_error(yvo_e_invalid_query, "Cannot split query with ASOF JOIN.");
        return whole;
    }
    if (std::ranges::any_of(prepared.client_functions,
                            [](const client_function & item) { return aggregates(item.expression); })) {
        handle.set_last_error(yvo_e_invalid_query, "Cannot split query with aggregations.");
        return whole;
    }
    // Ranges that come from time conditions alone have no clause to rewrite.
    std::vector<boost::match_results<std::string_view::const_iterator>> items;
    for (boost::regex_iterator<std::string_view::const_iterator> it{text.begin(), text.end(), range_items},
         end;
         it != end; ++it)
        items.push_back(*it);
    if (items.empty()) return whole;

    const auto ranges = cut_by_batch_load(prepared, handle.client_max_batch_load());
    query_pieces pieces;
    pieces.reserve(ranges.size());
    const auto first_begin = static_cast<std::size_t>(items.front().position());
    const auto first_end = first_begin + static_cast<std::size_t>(items.front().length());
    for (const auto & range : ranges) {
        std::string piece{text.substr(0, first_begin)};
        piece += fmt::format(" RANGE({}, {}) ", util::detail::to_datetime(range.begin),
                             util::detail::to_datetime(range.end));
        // What lies between the items stays; the other items go.
        std::size_t next = first_end;
        for (std::size_t i = 1; i < items.size(); ++i) {
            const auto at = static_cast<std::size_t>(items[i].position());
            piece.append(text.substr(next, at - next));
            next = at + static_cast<std::size_t>(items[i].length());
        }
        piece.append(text.substr(next));
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

splitter::splitter(client::node_client_base & handle)
    : handle_{handle}, range_items_{range_item_pattern.data(), range_item_pattern.size(),
                                    boost::regex::ECMAScript | boost::regex::icase}
{
}

tl::expected<query_pieces, yvo_error_t> splitter::operator()(slice text)
{
    const yvo_error_t code = prepare(text, handle_, prepared_);
    if (code == yvo_e_skipped) return query_pieces{std::string{text.as_string_view()}};
    if (client::is_failure(code)) return tl::unexpected{code};
    return split_prepared(handle_, prepared_, text.as_string_view(), range_items_);
}

} // namespace yvo::query::detail
