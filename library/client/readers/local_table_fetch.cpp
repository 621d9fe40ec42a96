// The local table reader's fetches: the read stamp, whole reads of ranges
// and streamed reads one shard window at a time.

#include "client/readers/local_table.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/listed_shards_kept.hpp"
#include "client/readers/oversize_answers.hpp"
#include "client/requests/operation_batches.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/request_builder.hpp"
#include "client/tables/ring_walk.hpp"
#include "client/tables/ts_shards.hpp"
#include "errors/error_string.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "time/interval_lists.hpp"
#include "time/row_time.hpp"

#include <algorithm>

namespace yvo::client {

namespace detail {

time::interval_list take_window(time::interval_list & ranges, std::int64_t shard_size_ms)
{
    time::interval_list window;
    if (ranges.empty()) return window;
    // The window is the shard that holds the first begin, floored as the
    // push cuts shards (also before 1970).
    const std::int64_t start = time::shard_start(ranges.front().begin, shard_size_ms);
    const yvo::timespec end =
        time::from_wide_ns((static_cast<time::wide_ns>(start) + shard_size_ms) * time::ns_per_ms);

    std::size_t taken = 0;
    while (taken < ranges.size() && ranges[taken].begin < end) {
        auto & range = ranges[taken];
        if (!(end < range.end)) {
            window.push_back(range);
            ++taken;
            continue;
        }
        window.push_back({range.begin, end});
        range.begin = end;
        break;
    }
    // A window that misses the first range (a shard start saturated far
    // before the calendar) still consumes it: a stream always moves on.
    if (window.empty()) {
        window.push_back(ranges.front());
        taken = 1;
    }
    ranges.erase(ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(taken));
    return window;
}

void skip_to_listed_shard(time::interval_list & ranges, const shard_set & shards, std::int64_t shard_size_ms)
{
    while (!ranges.empty()) {
        const std::int64_t start = time::shard_start(ranges.front().begin, shard_size_ms);
        const auto listed = shards.lower_bound(start);
        if (listed == shards.end()) {
            ranges.clear();
            return;
        }
        // The window that holds the listed shard: its own, unless the table
        // was made again under the name with shards of another size, whose
        // starts need not be the reader's.
        const std::int64_t holding = time::shard_start(*listed, shard_size_ms);
        if (holding <= start) return;
        // Nothing lies before that window: the ranges start there.
        const yvo::timespec next = time::from_ms(holding);
        const auto kept =
            std::ranges::find_if(ranges, [&](const time::interval & r) { return next < r.end; });
        ranges.erase(ranges.begin(), kept);
        if (!ranges.empty() && ranges.front().begin < next) ranges.front().begin = next;
    }
}

} // namespace detail

yvo_error_t local_table::read_stamp(yvo::uuid & stamp)
{
    auto & handle = *client_;
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (handle.ring_empty()) {
        if (!handle.has_seed_endpoints()) return yvo_e_not_connected;
        if (const auto connected = handle.connect_to_seeds(); is_failure(connected)) return connected;
    }
    protocol::common::get_metadata request;
    request.name = name_bytes(alias_.name);
    chord::chord_message reply;
    request_builder<node_client_base> builder{handle};
    const auto exchange = builder.get_result(&node_client_base::find_successor, table_id_, yvo::uuid{},
                                             chord::carrier_type::tag_test, request, reply);
    if (exchange.error) return map_error(exchange.error, yvo_e_origin_system_local);
    const auto * carried = std::get_if<chord::chord_carrier_reply>(&reply);
    if (carried == nullptr) {
        handle.drop_connections();
        return analyze_unexpected_chord_reply(reply).error;
    }
    record_profile(handle.perf(), carried->result);
    if (carried->result.error.failed()) return map_error(carried->result.error, yvo_e_origin_system_remote);
    if (carried->result.content.size() != 0) return yvo_e_invalid_reply;
    stamp = carried->result.uuid;
    return yvo_e_ok;
}

yvo_error_t local_table::initialize_token(transaction_token & token)
{
    yvo::uuid stamp;
    if (const auto code = read_stamp(stamp); is_failure(code)) return code;
    if (stamp == yvo::uuid{}) {
        // The table's node stamps the read instead; without one the read
        // goes unstamped.
        transaction_token generated;
        if (generated.initialize(*client_, table_id_, ring_mapping::cached, uuid_generation::generate) ==
            yvo_e_ok)
            stamp = generated.uuid;
    }
    if (const auto code = token.initialize(*client_, table_id_, ring_mapping::cached, uuid_generation::none))
        return code;
    token.uuid = stamp;
    return yvo_e_ok;
}

yvo_error_t local_table::fetch(const transaction_token & token, const time::interval_list & ranges)
{
    return retry_late_read("read of table '" + alias_.name + "'",
                           [&] { return fetch_whole_rows(token, ranges); });
}

yvo_error_t local_table::read_columns(const transaction_token & token, const time::interval_list & ranges)
{
    // Whatever happens, the old positions point into data this fetch
    // replaces.
    clear_positions();
    reset_payload_sets(columns_, results_);
    definition_.clear();
    // A piece some node answers with more than the input buffer takes is cut
    // smaller and asked again, the pieces that fit keeping their rows
    // (oversize_answers.hpp).
    return read_in_fitting_pieces(*client_, alias_.name, ranges, [&](const time::interval_list & piece) {
        std::vector<column_payload_set> fetched;
        ts_table_get_ranges_batch_policy policy{client_->perf(), columns_, fetched};
        policy.definition = &definition_;
        const yvo_error_t piece_code = fetch_piece(token, piece, policy);
        if (piece_code == yvo_e_ok) merge_payload_sets(results_, std::move(fetched));
        return piece_code;
    });
}

yvo_error_t local_table::fetch_once(const transaction_token & token, const time::interval_list & ranges)
{
    const yvo_error_t read = read_by_bound_names(
        alias_.name, [&] { return read_columns(token, ranges); },
        [&](yvo_error_t code) { return judge_read(code); },
        [&] {
            clear_positions();
            reset_payload_sets(columns_, results_);
        });
    if (read != yvo_e_ok) {
        clear_positions();
        return read;
    }
    merge_shard_parts(results_, present_bucket_owner{token.ring, alias_.name, shard_size_, ttl_,
                                                     ttl_read_afresh(client_, alias_.name, ttl_)});
    if (const auto code = resolve_sym_codes(); is_failure(code)) return code;
    reset_data_iterators();
    return yvo_e_ok;
}

yvo_error_t local_table::fetch_piece(const transaction_token & token, const time::interval_list & ranges,
                                     ts_table_get_ranges_batch_policy & policy)
{
    batch_token batch{token};
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const auto & column = columns_[i];
        protocol::ts::get_range request;
        request.table = name_bytes(alias_.name);
        request.shard_size = shard_size_;
        request.column_index = column.index;
        request.ranges = ranges;
        request.column_type = static_cast<std::uint8_t>(column.type);
        auto [error, payload] = protocol::ts::serialize_as_payload(request, batch.buffers);
        if (error) return map_error(error, yvo_e_origin_system_local);

        // The token's ring routes the run: walking that same ring gives every
        // node of the run its requests and no request to a node outside it.
        const auto walked =
            walk_ring(token.ring, [&](const chord::node_info & node, std::uint64_t) -> yvo_error_t {
                auto & group = batch.groups[node.reference];
                chord::chord_carrier_request carried;
                carried.target = node.reference;
                carried.request_id = i;
                carried.uuid = token.uuid;
                carried.carrier_type = chord::carrier_type::ring_walk;
                carried.marker = carrier_marker;
                carried.payload = payload;
                carried.properties_version = carrier_properties_format;
                group.aliases.emplace_back();
                group.requests.push_back(std::move(carried));
                return yvo_e_ok;
            });
        if (walked != yvo_e_ok) return walked;
    }
    if (policy.definition != nullptr) policy.definition->queue(batch, alias_);
    return run_batch_in_transaction(*client_, batch, policy);
}

yvo_error_t local_table::get_ranges(std::span<const time::interval> ranges)
{
    // A new read: the rows of the previous one are gone, also when this one
    // fails before it fetches anything.
    clear_positions();
    // The read's stamp and its rows are one read, sent again whole when a
    // node leaves either unanswered.
    return retry_late_read("read of table '" + alias_.name + "'", [&] {
        stream_started_ = false;
        transaction_token token;
        if (const auto code = initialize_token(token); is_failure(code)) return code;
        return fetch(token, time::interval_list{ranges.begin(), ranges.end()});
    });
}

yvo_error_t local_table::stream_ranges(std::span<const time::interval> ranges)
{
    // The stamp, the listing and the first window are one read, sent again
    // whole when a node leaves a step of it unanswered.
    return retry_late_read("read of table '" + alias_.name + "'", [&] { return start_stream(ranges); });
}

yvo_error_t local_table::start_stream(std::span<const time::interval> ranges)
{
    if (ranges.empty()) return yvo_e_ok;
    clear_positions();
    stream_started_ = false;
    transaction_token token;
    if (const auto code = initialize_token(token); is_failure(code)) return code;
    stream_token_ = std::move(token);
    pending_ranges_.assign(ranges.begin(), ranges.end());
    time::merge_time_intervals(pending_ranges_);
    if (pending_ranges_.empty()) {
        // Only empty ranges: a read of no row.
        hold_no_rows();
        return yvo_e_ok;
    }
    // The shards that hold data let the stream skip the windows that hold
    // none; without the listing every window is fetched.
    stream_shards_.clear();
    stream_listed_ = false;
    if (const auto code = ts_get_shards(*client_, stream_token_, alias_, stream_shards_); is_failure(code))
        log::emit(log::level::error, "could not estimate the table range, performance might suffer: {}",
                  error_string(code));
    else
        stream_listed_ = true;
    return get_next_streaming_shard();
}

yvo_error_t local_table::get_next_streaming_shard()
{
    if (pending_ranges_.empty()) return yvo_e_ok;
    // A schema without a shard width gives no window; the stream cannot go on.
    if (shard_size_ <= 0) {
        pending_ranges_.clear();
        clear_positions();
        return yvo_e_invalid_reply;
    }
    if (stream_listed_) {
        detail::skip_to_listed_shard(pending_ranges_, stream_shards_, shard_size_);
        if (pending_ranges_.empty()) {
            // No shard holds data any more: the stream ends here.
            hold_no_rows();
            return yvo_e_ok;
        }
    }
    const auto window = detail::take_window(pending_ranges_, shard_size_);
    const auto code = fetch(stream_token_, window);
    stream_started_ = true;
    if ((code == yvo_e_ok || code == yvo_e_conflict) && stream_listed_ && window.size() == 1)
        if (const auto start = whole_shard_start(window.front(), shard_size_);
            start && stream_shards_.contains(*start)) {
            // The nodes refuse a window whose entries went since the read
            // began (DROP TABLE erases every bucket first): a shard no longer
            // listed says so.
            if (code == yvo_e_conflict)
                expect_listed_shards_kept(*client_, stream_token_, alias_.name, {&*start, 1});
            stream_whole_shard_ = start;
        }
    return code;
}

} // namespace yvo::client
