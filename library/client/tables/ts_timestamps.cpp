#include "client/tables/ts_timestamps.hpp"

#include "client/requests/reply_analysis.hpp"
#include "client/tables/broadcast.hpp"
#include "errors/result_code.hpp"
#include "serialization/protocol/ts/table_listings.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/endian/conversion.hpp>

#include <algorithm>

namespace yvo::client {

namespace {

boost::system::error_code decode_timestamps(const protocol::result & result,
                                            column_vector<yvo::timespec> & out)
{
    serialization::read_view content{result.content.data(), result.content.size()};
    std::uint64_t count = 0;
    if (auto error = serialization::codec<std::uint64_t>::decode(content, count)) return error;
    if (count > content.size() / 16) return serialization::truncated();
    out.resize(static_cast<std::size_t>(count));
    const auto * bytes = content.data();
    for (auto & t : out) {
        t.tv_sec = static_cast<std::int64_t>(boost::endian::load_little_u64(bytes));
        t.tv_nsec = static_cast<std::int64_t>(boost::endian::load_little_u64(bytes + 8));
        bytes += 16;
    }
    return {};
}

} // namespace

boost::system::error_code ts_get_timestamps_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        if (tracker != nullptr) record_profile(*tracker, reply.result);
        if (reply.result.error.failed()) return reply.result.error;
        column_vector<yvo::timespec> received;
        if (const auto error = decode_timestamps(reply.result, received)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        if (received.empty()) continue;
        if (!std::is_sorted(received.begin(), received.end())) std::sort(received.begin(), received.end());
        const tbb::queuing_mutex::scoped_lock lock{mutex};
        if (result.empty()) {
            result = std::move(received);
            continue;
        }
        const auto middle = static_cast<std::ptrdiff_t>(result.size());
        result.insert(result.end(), received.begin(), received.end());
        std::inplace_merge(result.begin(), result.begin() + middle, result.end());
    }
    return {};
}

void ts_get_timestamps_batch_policy::copy_results(timestamp_set & out) const
{
    out.reserve(out.size() + result.size());
    out.insert(boost::container::ordered_range, result.begin(), result.end());
}

yvo_error_t ts_get_timestamps(node_client_base & handle, timestamp_set & out, const transaction_token & token,
                              const yvo::alias<> & table, const column_names & columns,
                              std::span<const time::interval> ranges, std::uint64_t extra)
{
    ts_get_timestamps_batch_policy policy{&handle.perf(), {}, {}};
    if (ranges.empty()) {
        policy.copy_results(out);
        return yvo_e_ok;
    }
    const auto [schema, read] = handle.ts_get_table_info(table, read_from_cache::no);
    if (is_failure(read)) return read;
    auto indexes = extract_column_indexes(schema->columns, columns);
    if (!indexes) return indexes.error();

    protocol::ts::get_timestamps message;
    message.table = name_bytes(table.name);
    message.shard_size = static_cast<std::uint64_t>(schema->shard_size.count());
    message.columns.assign(indexes->begin(), indexes->end());
    message.ranges.assign(ranges.begin(), ranges.end());
    message.extra = extra;
    if (const auto error = detail::run_grouped(handle, token, message, policy)) return error;
    policy.copy_results(out);
    return yvo_e_ok;
}

} // namespace yvo::client
