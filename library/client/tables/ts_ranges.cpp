#include "client/tables/ts_ranges.hpp"

#include "client/requests/reply_analysis.hpp"
#include "client/tables/broadcast.hpp"
#include "errors/chord_error.hpp"
#include "errors/result_code.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/timeseries_payload_codec.hpp"
#include "time/row_time.hpp"

#include <cstring>

namespace yvo::client {

template <std::size_t Alternative>
boost::system::error_code ts_get_ranges_batch_policy<Alternative>::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        if (tracker != nullptr) record_profile(*tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        timeseries_payload_set_variant sets;
        if (const auto error = decode_range_reply(reply.result.content, Alternative, sets,
                                                  make_error_code(chord::error::unexpected_reply)))
            return error;
        auto buckets = std::get<Alternative>(sets).extract_sequence();
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        // Stable: buckets merged earlier stay ahead of equal base times.
        for (auto & payload : buckets)
            merged.insert(merged.end(), std::move(payload));
    }
    return {};
}

boost::system::error_code decode_range_reply(boost::asio::const_buffer content, std::size_t kind,
                                             timeseries_payload_set_variant & decoded,
                                             boost::system::error_code mismatch)
{
    serialization::read_view input{static_cast<const std::uint8_t *>(content.data()), content.size()};
    if (const auto error = serialization::codec<timeseries_payload_set_variant>::decode(input, decoded)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return error;
    }
    if (decoded.index() != kind) {
        log::emit(log::level::error, "unexpected reply alternative");
        return mismatch;
    }
    return {};
}

namespace {

// Column types a read accepts, the type it announces and the reply kind.
struct read_kind
{
    kernel::column_type first;
    kernel::column_type second;
    kernel::column_type announced;
};

template <typename Value> Value point_value(const Value & value)
{
    return value;
}

shared_buffer point_value(const slice & value)
{
    auto buffer = std::make_shared<yvo::buffer>(value.size());
    if (value.size() != 0) std::memcpy(buffer->data(), value.data(), value.size());
    return buffer;
}

// The merged payloads become the caller's points, copied as they are.
struct copy_points
{
    template <typename Set, typename Value>
    yvo_error_t operator()(const column_lookup_result &, const Set & merged, range_points<Value> & out) const
    {
        range_points<Value> points;
        std::size_t total = 0;
        for (const auto & payload : merged)
            total += payload.values.size();
        points.timestamps.reserve(total);
        points.values.reserve(total);
        for (const auto & payload : merged) {
            for (std::size_t i = 0; i < payload.values.size(); ++i) {
                points.timestamps.push_back(
                    time::row_time(payload.base_time, payload.time_offsets[i].count()));
                points.values.push_back(point_value(payload.values[i]));
            }
        }
        out = std::move(points);
        return yvo_e_ok;
    }
};

template <std::size_t Alternative, typename Value, typename Convert = copy_points>
yvo_error_t read_ranges(node_client_base & handle, range_points<Value> & out, const read_kind & kind,
                        const transaction_token & token, const yvo::alias<> & table, std::string_view column,
                        time::interval_list ranges, std::uint64_t limit, query::ast::sort_order order,
                        Convert convert = {})
{
    ts_get_ranges_batch_policy<Alternative> policy{&handle.perf(), {}, {}};
    if (!handle.valid()) return yvo_e_invalid_handle;
    const auto info = handle.ts_get_column_info(table, column);
    if (is_failure(info.error)) return info.error;
    if (info.type != kind.first && info.type != kind.second) return yvo_e_incompatible_type;

    if (!ranges.empty()) {
        protocol::ts::get_range request;
        request.table = name_bytes(table.name);
        request.shard_size = info.shard_size.count();
        request.column_index = info.index;
        request.ranges = std::move(ranges);
        request.column_type = static_cast<std::uint8_t>(kind.announced);
        request.limit = limit;
        request.order = order;
        if (const auto error = detail::run_grouped(handle, token, request, policy)) return error;
    }

    return convert(info, policy.merged, out);
}

using kernel::column_type;

} // namespace

template struct ts_get_ranges_batch_policy<0>;
template struct ts_get_ranges_batch_policy<1>;
template struct ts_get_ranges_batch_policy<2>;
template struct ts_get_ranges_batch_policy<3>;

yvo_error_t ts_get_ranges(node_client_base & handle, range_points<double> & out,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit,
                          query::ast::sort_order order)
{
    return read_ranges<1>(handle, out, {column_type::double_, column_type::double_, column_type::double_},
                          token, table, column, std::move(ranges), limit, order);
}

yvo_error_t ts_get_ranges(node_client_base & handle, range_points<std::int64_t> & out,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit,
                          query::ast::sort_order order)
{
    return read_ranges<2>(handle, out, {column_type::int64, column_type::int64, column_type::int64}, token,
                          table, column, std::move(ranges), limit, order);
}

yvo_error_t ts_get_ranges(node_client_base & handle, range_points<yvo::timespec> & out,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit,
                          query::ast::sort_order order)
{
    return read_ranges<3>(handle, out,
                          {column_type::timestamp, column_type::timestamp, column_type::timestamp}, token,
                          table, column, std::move(ranges), limit, order);
}

yvo_error_t ts_get_ranges(node_client_base & handle, range_points<shared_buffer> & out, bool as_string,
                          const transaction_token & token, const yvo::alias<> & table,
                          std::string_view column, time::interval_list ranges, std::uint64_t limit,
                          query::ast::sort_order order)
{
    const auto announced = as_string ? column_type::string : column_type::blob;
    return read_ranges<0>(handle, out, {column_type::blob, column_type::string, announced}, token, table,
                          column, std::move(ranges), limit, order);
}

yvo_error_t ts_get_symbol_ranges(node_client_base & handle, range_points<shared_buffer> & out,
                                 const transaction_token & token, const yvo::alias<> & table,
                                 std::string_view column, time::interval_list ranges, std::uint64_t limit,
                                 query::ast::sort_order order)
{
    const auto to_texts = [&handle](const column_lookup_result & info,
                                    const timeseries_payload_set<std::int64_t> & merged,
                                    range_points<shared_buffer> & points) {
        return transform_results(handle, info.symtable.value_or(std::string{}), merged, points);
    };
    return read_ranges<2>(handle, out, {column_type::symbol, column_type::symbol, column_type::symbol}, token,
                          table, column, std::move(ranges), limit, order, to_texts);
}

} // namespace yvo::client
