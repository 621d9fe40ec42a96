// A fetch of the random reader: the prepared select over the caller's
// ranges, then the typed result vectors as the flat arrays of a batch push
// record. Doubles, integers and timestamps are handed out in place, strings,
// symbols and blobs as views of the select's bytes.

#include "client/readers/random_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/listed_shard_ranges.hpp"
#include "client/readers/move_watch_beside_read.hpp"
#include "client/readers/read_beside_moves.hpp"
#include "client/tables/ts_shards.hpp"

#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "time/interval_lists.hpp"
#include "util/huge_pages.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

namespace yvo::client {

namespace {

std::size_t length_of(const output_column & values) noexcept
{
    return std::visit([](const auto & list) { return list.size(); }, values);
}

// The view keeps the pointer as it is: a null value stays null, an empty
// one keeps its address; either end null means no bytes.
template <typename View> View view_of(slice value) noexcept
{
    const bool null = value.data() == nullptr || value.end() == nullptr;
    return {reinterpret_cast<const char *>(value.data()), null ? 0 : value.size()};
}

} // namespace

void random_reader::discard_previous_fetch()
{
    used_strings = 0;
    used_blobs = 0;
    for (auto & column : results)
        std::visit([](auto & list) { list.clear(); }, column);
}

// The library's point in time has the flat interface's layout.
static_assert(sizeof(yvo::timespec) == sizeof(yvo_timespec_t) && std::is_standard_layout_v<yvo::timespec> &&
              offsetof(yvo::timespec, tv_sec) == offsetof(yvo_timespec_t, tv_sec) &&
              offsetof(yvo::timespec, tv_nsec) == offsetof(yvo_timespec_t, tv_nsec));

const yvo_timespec_t * random_reader::flat_times(const column_values & values)
{
    return reinterpret_cast<const yvo_timespec_t *>(std::get<select_output<yvo::timespec>>(values).data());
}

template <typename View>
random_reader::scalable_vector<View> & random_reader::convert_string_or_blob_column(
    const column_values & values, scalable_deque<scalable_vector<View>> & storage, std::size_t & used)
{
    const auto & views = std::get<select_output<slice>>(values);
    auto & converted = used < storage.size() ? storage[used] : storage.emplace_back();
    ++used;
    util::reserve_large(converted, views.size());
    converted.resize(views.size());
    util::for_each_row_piece(views.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            converted[r] = view_of<View>(views[r]);
    });
    return converted;
}

random_reader::scalable_vector<yvo_string_t> &
random_reader::convert_string_column(const column_values & values)
{
    return convert_string_or_blob_column(values, converted_strings, used_strings);
}

random_reader::scalable_vector<yvo_blob_t> & random_reader::convert_blob_column(const column_values & values)
{
    return convert_string_or_blob_column(values, converted_blobs, used_blobs);
}

yvo_error_t random_reader::fetch(std::span<const yvo_ts_range_t> ranges,
                                 yvo_exp_batch_push_table_data_t & data)
{
    time::interval_list intervals;
    intervals.reserve(ranges.size());
    for (const auto & range : ranges)
        intervals.push_back(
            {{range.begin.tv_sec, range.begin.tv_nsec}, {range.end.tv_sec, range.end.tv_nsec}});
    return fetch(intervals, data);
}

random_reader::planned_ranges random_reader::ranges_to_read(const time::interval_list & ranges) const
{
    planned_ranges planned;
    planned.wanted = ranges;
    time::merge_time_intervals(planned.wanted);
    planned.read = planned.wanted;
    const auto shard_size = static_cast<std::int64_t>(context.info.shard_size);
    if (shard_size == 0 || shard_size == std::numeric_limits<std::int64_t>::max()) return planned;
    // Spans that go out as one batch cost one request per node whatever
    // their shards: a listing would only add one.
    const auto spanned = time::estimate_buckets(planned.wanted, shard_size);
    if (static_cast<std::uint64_t>(std::max<std::int64_t>(spanned, 0)) <
        client.client.client_max_batch_load())
        return planned;
    // The handle's last reading of the moves with none unfinished stands for
    // one made now: a move started since raised the generation that the
    // reading after the read finds.
    const move_watch before = move_watch_before(client.client, context.table);
    if (!before.read || before.moving || before.unfinished) {
        log::emit(log::level::info,
                  "random read of table '{}': {}; asking every shard of the ranges rather than listing them",
                  table_name,
                  before.read ? "a change of its time to live is moving its rows"
                              : "whether a change of its time to live is moving its rows is not known");
        return planned;
    }
    shard_set shards;
    const auto code = ts_get_shards(client.client, client.token, context.table, shards);
    if (is_failure(code)) {
        log::emit(log::level::warning,
                  "random read of table '{}': could not list its shards ({}); asking every shard of the "
                  "ranges",
                  table_name, error_string(code));
        return planned;
    }
    planned.read = within_listed_shards(planned.wanted, shards, shard_size);
    planned.listed = before;
    return planned;
}

yvo_error_t random_reader::select_planned(const planned_ranges & planned)
{
    const std::string what = "random read of table '" + table_name + "'";
    // Each attempt empties the results before it places anything. The
    // watch a listed read takes after its rows comes with the attempt whose
    // rows it hands out.
    const auto read = [&](const time::interval_list & intervals, bool watched) {
        return retry_late_read(what, [&] {
            if (watched)
                move_watch_beside_.watch(context.table);
            else
                move_watch_beside_.forget();
            return select_data(client, context, results, intervals, ttl_changed_during_read::read_again);
        });
    };
    const yvo_error_t code = read(planned.read, planned.listed.has_value());
    if (is_failure(code) || !planned.listed) return code;
    const move_watch after =
        read_move_watch_after(client.client, context.table, move_watch_beside_.generation());
    if (after.read && !after.unfinished && !met_by_move(*planned.listed, after)) return code;
    log::emit(log::level::info,
              "{}: a change of its time to live moved rows between the listing of its shards and the read; "
              "reading every shard of the ranges",
              what);
    return read(planned.wanted, false);
}

yvo_error_t random_reader::fetch(const time::interval_list & ranges, yvo_exp_batch_push_table_data_t & data)
{
    if (!context.prepared) {
        log::emit(log::level::error, "the random reader is not initialized");
        return yvo_e_internal_local;
    }
    discard_previous_fetch();
    if (!ranges.empty()) {
        // The ring as the handle knows it now, not as it stood when the
        // reader was made: a reader made while a node was away would
        // otherwise never ask that node once it is back, and its rows would
        // be missing from a fetch that succeeds. Each fetch is one stamped
        // read, which every node answers as of its first answer: a change of
        // the table's time to live that moves a shard from one node to
        // another meanwhile then gives its rows once, where nodes asked at
        // different moments would give them twice or not at all (a listing of
        // the shards is no part of it: select_planned). A read the nodes
        // refuse as a conflict is made again with a stamp of its own.
        const auto code = read_again_after_conflicts(client.client, context.table, [&]() -> yvo_error_t {
            if (const auto mapped = client.token.initialize(client.client, context.table.id,
                                                            ring_mapping::cached, uuid_generation::generate);
                is_failure(mapped)) {
                log::emit(log::level::error, "random read of table '{}': could not map the ring: {}",
                          table_name, error_string(mapped));
                return mapped;
            }
            return read_by_bound_names(
                table_name,
                [&] {
                    definition_.clear();
                    return select_planned(ranges_to_read(ranges));
                },
                [&](yvo_error_t code) { return judge_read(code); }, [&] { discard_previous_fetch(); });
        });
        if (is_failure(code)) {
            log::emit(log::level::error, "random reader cannot select data: {}", error_string(code));
            return code;
        }
    }

    data.timestamps = nullptr;
    data.columns = nullptr;
    data.column_count = column_descriptors.size();
    data.row_count = length_of(results.front());
    for (const auto & column : results)
        if (length_of(column) != data.row_count) {
            log::emit(log::level::error, "the random reader results are not rectangular");
            data.row_count = 0;
            return yvo_e_internal_local;
        }
    if (data.row_count == 0) return yvo_e_ok;

    const yvo_timespec_t * timestamps = flat_times(results.front());
    for (std::size_t i = 0; i < column_descriptors.size(); ++i) {
        auto & descriptor = column_descriptors[i];
        const auto & values = results[i + 1];
        switch (descriptor.data_type) {
        case yvo_ts_column_double:
            descriptor.data = std::get<select_output<double>>(values).data();
            break;
        case yvo_ts_column_int64:
            descriptor.data = std::get<select_output<std::int64_t>>(values).data();
            break;
        case yvo_ts_column_timestamp:
            descriptor.data = flat_times(values);
            break;
        case yvo_ts_column_blob:
            descriptor.data = convert_blob_column(values).data();
            break;
        case yvo_ts_column_string:
        case yvo_ts_column_symbol:
            descriptor.data = convert_string_column(values).data();
            break;
        default:
            data.row_count = 0;
            return yvo_e_internal_local;
        }
    }
    data.timestamps = timestamps;
    data.columns = column_descriptors.data();
    return yvo_e_ok;
}

} // namespace yvo::client
