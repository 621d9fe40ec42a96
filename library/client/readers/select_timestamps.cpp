#include "client/readers/select_timestamps.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/select_request.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/tables/ordered_batch.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "serialization/protocol/ts/select_results.hpp"

#include <algorithm>

namespace yvo::client {

namespace {

const query::conditional_expression & tautology()
{
    static const query::conditional_expression always{true};
    return always;
}

// No condition: the nodes only list their rows' times.
yvo_error_t read_times_in_bulk(client_information & information, const select_context & context,
                               std::vector<yvo::timespec> & out, const time::interval_list & intervals)
{
    auto & handle = information.client;
    batch_token token{information.token};
    protocol::ts::bulk_reader message;
    message.table = table_name_bytes(context);
    message.shard_size = static_cast<std::int64_t>(context.info.shard_size);
    message.ranges = intervals;
    if (const auto code = prepare_ordered_batch(token, message); is_failure(code)) return code;
    detail::ts_bulk_reader_policy policy;
    policy.tracker = &handle.perf();
    if (const auto code = run_select_batch(handle, token, policy); is_failure(code)) return code;
    out.reserve(static_cast<std::size_t>(policy.row_count));
    for (const auto & bucket : policy.take().buckets) {
        time::row_time_cursor times{bucket.base_time};
        for (std::size_t r = 0; r < bucket.time_offsets.size(); ++r)
            out.push_back(times.at(bucket.time_offsets[r]));
    }
    return yvo_e_ok;
}

} // namespace

boost::system::error_code select_ts_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        record_profile(tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        protocol::ts::evaluate_select_result result;
        serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = protocol::ts::decode_select_reply(content, result)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        if (result.buckets.empty()) continue;
        std::size_t points = 0;
        for (const auto & bucket : result.buckets)
            points += bucket.offsets.size();
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        out.reserve(out.size() + points);
        for (const auto & bucket : result.buckets)
            for (const auto offset : bucket.offsets)
                out.push_back(time::row_time(bucket.base_time, offset));
    }
    return {};
}

yvo_error_t select_ts(client_information & information, const select_context & context,
                      std::vector<yvo::timespec> & out, time::interval_list & intervals)
{
    if (!select_context_usable(context)) return yvo_e_internal_local;
    out.clear();
    auto condition = filter_intervals(intervals, query::clone(context.where));
    if (intervals.empty()) return yvo_e_ok;
    if (context.where == tautology()) return read_times_in_bulk(information, context, out, intervals);

    // The nodes evaluate the condition but need return one column only.
    if (context.column_indexes.empty()) return yvo_e_internal_local;
    auto & handle = information.client;
    batch_token token{information.token};
    select_ts_batch_policy policy{handle.perf(), context, {}, out};
    auto message = make_select_message(context, intervals, std::move(condition));
    message.columns.assign(1, context.column_indexes.front());
    if (const auto code = prepare_ordered_batch(token, message); is_failure(code)) return code;
    if (const auto code = run_select_batch(handle, token, policy); is_failure(code)) return code;
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    return yvo_e_ok;
}

} // namespace yvo::client
