#include "query/find/fetch_tables_range.hpp"

#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/table_range_requests.hpp"
#include "errors/error_string.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace yvo::query {

namespace {

constexpr yvo::timespec largest_timestamp{std::numeric_limits<std::int64_t>::max(), 999'999'999};

bool is_missing_entry(const boost::system::error_code & code) noexcept
{
    return code == kernel::make_error_code(kernel::error::not_found) ||
           code == persistence::make_error_code(persistence::error::not_found);
}

// Both ends of the one candidate interval a reply gives; the end is one
// nanosecond after the last row unless that would leave the representable
// times.
std::optional<time::interval> candidate_extent(yvo::timespec first, yvo::timespec last)
{
    yvo::timespec end = last;
    if (!last.is_null() && last != largest_timestamp) end += std::chrono::nanoseconds{1};
    const time::interval candidate{first, end};
    if (candidate.begin == yvo::timespec{} && candidate.end == yvo::timespec{}) return std::nullopt;
    if (candidate.begin.is_null() && candidate.end.is_null()) return std::nullopt;
    return candidate;
}

void widen_extent(time::interval & extent, const time::interval & candidate)
{
    if (extent.empty()) {
        extent = candidate;
        return;
    }
    extent.begin = std::min(extent.begin, candidate.begin);
    extent.end = std::max(extent.end, candidate.end);
}

// A count, then that many shard starts; sorted and unique on return.
boost::system::error_code decode_shard_starts(serialization::read_view content,
                                              std::vector<base_time_type> & starts)
{
    std::uint64_t count = 0;
    if (auto error = serialization::codec<std::uint64_t>::decode(content, count)) return error;
    if (count / 10 + (count % 10 != 0 ? 1 : 0) > content.size()) return serialization::truncated();
    starts.resize(static_cast<std::size_t>(count));
    for (auto & start : starts)
        if (auto error = serialization::decode_signed_leb128(content, start)) return error;
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return {};
}

} // namespace

yvo_error_t create_range_messages(client::batch_token & token, range_table_list & tables_out,
                                  const table_map & tables)
{
    tables_out.reserve(tables.size());
    std::uint64_t index = 0;
    for (const auto & [key, table] : tables) {
        if (!key.name.empty() && key.name.front() == '$') continue;
        tables_out.push_back(key);
        if (const auto code = client::queue_table_range_requests(token, key.name, table.table_columns, index);
            client::is_failure(code))
            return code;
        ++index;
    }
    return yvo_e_ok;
}

fetch_tables_range_policy::fetch_tables_range_policy(client::perf_tracker * perf,
                                                     const range_table_list & list)
    : tracker{perf}, first{client::timestamp_function(aggregation_type::first)},
      last{client::timestamp_function(aggregation_type::last)}, tables{&list}
{
    for (const auto & table : list)
        stats.try_emplace(table.name);
}

tl::expected<yvo::timespec, yvo_error_t>
fetch_tables_range_policy::extract_value(const native_function & function,
                                         const protocol::ts::evaluate_aggregation_result & result)
{
    const auto found = result.results.find(function);
    if (found == result.results.end()) return tl::unexpected{yvo_e_element_not_found};
    const auto * ungrouped = std::get_if<0>(&found->second);
    if (ungrouped == nullptr || ungrouped->size() != 1) return tl::unexpected{yvo_e_element_not_found};
    const auto * point = std::get_if<data_point<yvo::timespec>>(&ungrouped->begin()->second.as_variant());
    if (point == nullptr) return tl::unexpected{yvo_e_element_not_found};
    return point->value;
}

boost::system::error_code fetch_tables_range_policy::fold_extent(const std::string & table,
                                                                 serialization::read_view content)
{
    protocol::ts::evaluate_aggregation_result result;
    if (const auto error = protocol::ts::decode_aggregation_reply(content, result)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return error;
    }
    if (result.results.size() < 2) return {};
    const auto begin = extract_value(first, result);
    if (!begin) return {};
    const auto end = extract_value(last, result);
    if (!end) return {};
    const auto candidate = candidate_extent(*begin, *end);
    if (!candidate) return {};
    const std::lock_guard lock{stats_lock};
    const auto entry = stats.find(table);
    if (entry == stats.end()) {
        log::emit(log::level::error, "fetch table range: could not find table {} in the structure", table);
        return {};
    }
    widen_extent(entry->second.interval, *candidate);
    return {};
}

boost::system::error_code fetch_tables_range_policy::fold_shards(const std::string & table,
                                                                 serialization::read_view content)
{
    std::vector<base_time_type> starts;
    if (const auto error = decode_shard_starts(content, starts)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return error;
    }
    if (starts.empty()) return {};
    const std::lock_guard lock{stats_lock};
    const auto entry = stats.find(table);
    if (entry == stats.end()) {
        log::emit(log::level::error, "fetch table range: could not find table {} in the structure", table);
        return {};
    }
    auto & buckets = entry->second.buckets;
    scalable_vector<base_time_type> merged;
    merged.reserve(buckets.size() + starts.size());
    std::set_union(buckets.begin(), buckets.end(), starts.begin(), starts.end(), std::back_inserter(merged));
    buckets = std::move(merged);
    return {};
}

boost::system::error_code
fetch_tables_range_policy::on_success(const client::aliased_batch &,
                                      const std::vector<chord::chord_carrier_reply> & replies,
                                      const shared_buffer &)
{
    for (const auto & reply : replies) {
        if (tracker != nullptr) client::record_profile(*tracker, reply.result);
        if (const auto & error = reply.result.error; error.failed()) {
            if (is_missing_entry(error)) continue;
            return error;
        }
        const std::uint64_t index = reply.request_id & ~client::aggregation_request_tag;
        if (index >= tables->size()) {
            log::emit(log::level::error, "index out of range while fetching tables range: {}/{}", index,
                      tables->size());
            return kernel::make_error_code(kernel::error::unexpected_value);
        }
        const auto & table = (*tables)[static_cast<std::size_t>(index)].name;
        const serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        const auto error = (reply.request_id & client::aggregation_request_tag) != 0
                               ? fold_extent(table, content)
                               : fold_shards(table, content);
        if (error) return error;
    }
    return {};
}

yvo_error_t fetch_tables_range::execute()
{
    client::batch_token token{prepared_.token};
    range_table_list tables;
    if (const auto code = create_range_messages(token, tables, prepared_.tables); client::is_failure(code))
        return code;
    if (token.ordered_batch.empty()) return yvo_e_ok;

    fetch_tables_range_policy policy{&client_.perf(), tables};
    boost::system::error_code error =
        client::queue_operations_grouped(token.ordered_batch, token, client::on_error_behaviour::stop);
    if (!error) error = client::run_requests_grouped(client_, token, policy);
    if (const auto code = client::map_error(error, yvo_e_origin_system_local); client::is_failure(code)) {
        log::emit(log::level::error, "could not estimate the table range, performance might suffer: {}",
                  client::error_string(code));
        return yvo_e_ok;
    }
    prepared_.table_extents.clear();
    prepared_.table_extents.reserve(policy.stats.size());
    for (auto & [name, extent] : policy.stats)
        prepared_.table_extents.insert_or_assign(name, std::move(extent));
    return yvo_e_ok;
}

} // namespace yvo::query
