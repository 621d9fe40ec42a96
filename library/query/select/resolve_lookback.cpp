#include "query/select/resolve_lookback.hpp"

#include "client/requests/operation_batches.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/chord_error.hpp"
#include "errors/kernel_error.hpp"
#include "errors/result_code.hpp"
#include "kernel/aggregators/aggregator.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/prepare/exclude_other_tables.hpp"
#include "query/select/select_agg_policy.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"
#include "serialization/read_view.hpp"
#include "time/calendar_offset.hpp"

#include <limits>
#include <unordered_map>
#include <variant>

namespace yvo::query {

namespace detail {

namespace {

// The ungrouped entries of a function, or null. The nodes are asked for no
// grouping, so a grouped answer has no value to stand for the window:
// picking one of its groups would be picking a wrong value.
const protocol::ts::aggregated_result_ordered<std::monostate> *
ungrouped_entries(const protocol::ts::aggregated_result_map & map, bool & grouped)
{
    const auto * plain = std::get_if<protocol::ts::aggregated_result_ordered<std::monostate>>(&map);
    grouped = plain == nullptr && std::visit([](const auto & entries) { return !entries.empty(); }, map);
    return plain;
}

} // namespace

boost::system::error_code
resolve_lookback_policy::on_success(const client::aliased_batch &,
                                    const std::vector<chord::chord_carrier_reply> & replies,
                                    const shared_buffer &)
{
    const std::lock_guard lock{mutex_};
    for (const auto & reply : replies)
        if (const auto error = fold(reply)) return error;
    return {};
}

boost::system::error_code resolve_lookback_policy::fold(const chord::chord_carrier_reply & reply)
{
    client::record_profile(tracker_, reply.result);
    const auto & status = reply.result.error;
    if (status.failed()) {
        if (status == kernel::make_error_code(kernel::error::not_found)) return {};
        return status;
    }
    if (reply.request_id >= aliases_.size()) {
        log::emit(log::level::error, "index out of range while resolving lookback: {}/{}", reply.request_id,
                  std::uint64_t{aliases_.size()});
        return kernel::make_error_code(kernel::error::unexpected_value);
    }
    protocol::ts::evaluate_aggregation_result decoded;
    serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
    if (const auto error = protocol::ts::decode_aggregation_reply(content, decoded)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return error;
    }
    if (decoded.count == 0) return {};

    const auto & alias = aliases_[static_cast<std::size_t>(reply.request_id)];
    auto & functions = results_.lookback_results[alias];
    // The decoded partial results own their bytes (data points copy theirs
    // out of the payload), so the table's entry keeps no reply buffer; it
    // is made all the same, as the stages after expect it.
    (void)results_.raw_results[alias];
    // A node answers each of its shards in an entry of its own: the
    // window's last value is the latest of them, which any shard may hold.
    static const aggregation::aggregator_variant last_of =
        aggregation::make_aggregator(aggregation_type::last);
    for (const auto & [function, map] : decoded.results) {
        bool grouped = false;
        const auto * entries = ungrouped_entries(map, grouped);
        if (grouped) {
            log::emit(log::level::error, "grouped result for an ungrouped lookback of table {}", alias.name);
            return kernel::make_error_code(kernel::error::unexpected_value);
        }
        if (entries == nullptr || entries->empty()) continue;
        aggregation::partial_result latest;
        for (const auto & [key, value] : *entries) {
            if (std::holds_alternative<aggregation::invalid_result>(value.as_variant()))
                return chord::make_error_code(chord::error::internal_error);
            latest = aggregation::merge_results(last_of, latest, value);
        }
        if (std::holds_alternative<aggregation::empty_result>(latest.as_variant())) continue;
        functions[function].push_back(std::move(latest));
    }
    return {};
}

} // namespace detail

namespace {

using lookback_function_map =
    std::unordered_map<yvo::alias<>, table_info::function_map, alias_id_hash, alias_id_equal>;

protocol::ts::evaluate_aggregation lookback_request(const yvo::alias<> & key, const table_info & table,
                                                    const table_info::function_map & functions,
                                                    const time::interval & window,
                                                    const select_request & request)
{
    const auto pruned = [&](const conditional_expression * condition) {
        if (condition == nullptr) return conditional_expression{true};
        return exclude_other_tables(key, table.table_columns, table.find_substitutes, *condition,
                                    other_columns_of(request.join_kind));
    };
    protocol::ts::evaluate_aggregation message;
    const std::string & name = key.name;
    message.table = boost::asio::const_buffer{name.c_str(), name.size() + 1};
    message.info = table.table_columns;
    message.intervals = {window};
    message.conditions = {pruned(request.prewhere), pruned(request.where), conditional_expression{true}};
    message.aggregations = detail::sorted_aggregations(functions);
    return message;
}

// Every unit of the look-back counts: "1d 10h" reaches 34 hours back, not
// one day as a single calendar step would. A span reaching past the
// calendar's first day takes in everything before the range.
yvo::timespec window_start(const yvo::timespec & begin, const time::duration & lookback) noexcept
{
    if (const auto start = time::subtract_offset(begin, lookback)) return *start;
    return yvo::timespec{std::numeric_limits<std::int64_t>::min(), 0};
}

} // namespace

yvo_error_t resolve_lookback::execute()
{
    if (request_.lookback == nullptr || request_.lookback->is_zero()) return yvo_e_ok;
    if (request_.transaction == nullptr || request_.ranges == nullptr || results_.tables == nullptr)
        return yvo_e_internal_local;
    const table_map & tables = *results_.tables;

    client::batch_token token{*request_.transaction};
    detail::lookback_alias_list aliases;
    aliases.reserve(tables.size());
    lookback_function_map functions;
    for (const auto & [key, info] : tables) {
        aliases.push_back(key);
        auto & last_of = functions[key];
        last_of.reserve(info.native_functions.size());
        // x, max(x) and last(x) are all answered by one last(x).
        for (const auto & [function, column] : info.native_functions) {
            native_function last = function;
            last.aggregation = aggregation_type::last;
            last_of.try_emplace(std::move(last), column);
        }
    }

    for (const time::interval & range : *request_.ranges) {
        const time::interval window{window_start(range.begin, *request_.lookback), range.begin};
        std::uint64_t index = 0;
        for (const auto & [key, info] : tables) {
            const auto message = lookback_request(key, info, functions.at(key), window, request_);
            const yvo_error_t code =
                client::detail::prepare_ordered_batch(token, message, [index] { return index; });
            if (client::is_failure(code)) return code;
            ++index;
        }
    }

    detail::resolve_lookback_policy policy{client_.perf(), results_, aliases};
    const yvo_error_t code = client::run_batch_in_transaction(client_, token, policy);
    return client::is_failure(code) ? code : yvo_e_ok;
}

} // namespace yvo::query
