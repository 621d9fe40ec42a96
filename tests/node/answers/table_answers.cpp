#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/pushed_columns.hpp"
#include "node/answers/ring_answers.hpp"
#include "node/answers/table_root_message.hpp"
#include "node/answers/table_switches.hpp"
#include "node/stores/entry_store.hpp"
#include "node/wire_bytes.hpp"

#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "serialization/buffer_list.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/decode_payload.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"
#include "serialization/protocol/ts/create_table.hpp"
#include "serialization/protocol/ts/get_columns.hpp"
#include "serialization/protocol/ts/get_range.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/protocol/ts/table_listings.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <bit>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The tables family: create, describe, alter and list tables, over the
// table store. Where the protocol leaves the node's side open, the node does
// the plain thing: it records what expiry and corruption requests ask and
// changes no data for them.

namespace yvo::test_node {
namespace {

using serialization::read_view;

void refuse(chord::chord_carrier_reply & reply, yvo_error_t code)
{
    refuse_table_request(reply, code);
}

template <typename T> std::string encoded(const T & value)
{
    std::vector<std::uint8_t> scratch_area(4096);
    serialization::scratch_view scratch{scratch_area.data(), scratch_area.size()};
    serialization::growable_buffer_list list;
    serialization::encode(list, scratch, value);
    std::string out;
    for (const auto & piece : list)
        out.append(static_cast<const char *>(piece.data()), piece.size());
    return out;
}

read_view payload_of(const chord::chord_carrier_request & request)
{
    return {request.payload.data, static_cast<std::size_t>(request.payload.size)};
}

// The schema record of the table a request names. An unknown table is the
// kernel's "entry not found", the plain answer of a node that lacks the entry.
void serve_schema(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::get_columns message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    const auto record = context.data.tables.schema_record(alias_text(message.table));
    if (!record) {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
        return;
    }
    // Copied: the store keeps a table's latest record alone, which a change
    // of the table may replace before the reply is sent.
    send_content(context, reply, std::string{record->begin(), record->end()});
    reply.result.content = boost::asio::buffer(context.content);
}

void serve_create_root(const chord::chord_carrier_request & request, answer_context & context,
                       chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    std::string name;
    table_store::definition table;
    if (!decode_root(payload_of(request), name, table)) return refuse(reply, yvo_e_invalid_argument);
    const std::lock_guard alone{context.data.table_lifetimes};
    if (!context.data.tables.create(name, std::move(table), sending_transaction_key(request.uuid)))
        return refuse(reply, yvo_e_alias_already_exists);
    // A table made starts empty. The rows that pushes wrote into the shard
    // entries of an earlier table of its name after a drop swept them, and
    // before it removed the table (or its transaction held until the drop
    // was done), are that table's: a cluster's shard keeps the identity of
    // the table it was written for, and none of the new one's reads meets
    // them.
    for (auto & node_pushes : context.data.pushes)
        node_pushes.remove_table(name);
}

void serve_create_bucket(const chord::chord_carrier_request & request, answer_context & context,
                         chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    read_view input = payload_of(request);
    protocol::payload_header header;
    boost::asio::const_buffer table, bucket;
    if (serialization::decode(input, header) || serialization::decode(input, table) ||
        serialization::decode(input, bucket))
        return refuse(reply, yvo_e_invalid_argument);
    if (!context.data.tables.add_bucket(alias_text(bucket), sending_transaction_key(request.uuid)))
        refuse(reply, yvo_e_alias_already_exists);
}

void serve_alter_root(const chord::chord_carrier_request & request, answer_context & context,
                      chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::alter_root message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    // Within a transaction, its rollback sets the time to live before it
    // again.
    if (!context.data.tables.set_ttl(alias_text(message.table), message.ttl.count(),
                                     sending_transaction_key(request.uuid)))
        refuse(reply, yvo_e_alias_not_found);
}

void serve_insert_columns(const chord::chord_carrier_request & request, answer_context & context,
                          chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::insert_columns message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    bool duplicate = false;
    const bool found = context.data.tables.alter(
        alias_text(message.table),
        [&](auto & table) {
            for (const auto & added : message.columns) {
                const auto name = alias_text(added.name);
                if (std::any_of(table.columns.begin(), table.columns.end(),
                                [&](auto & c) { return c.name == name; })) {
                    duplicate = true;
                    return;
                }
            }
            for (const auto & added : message.columns)
                table.columns.push_back({alias_text(added.name), static_cast<std::uint8_t>(added.type),
                                         alias_text(added.symtable)});
        },
        sending_transaction_key(request.uuid));
    if (!found) return refuse(reply, yvo_e_alias_not_found);
    if (duplicate) refuse(reply, yvo_e_invalid_argument);
}

} // namespace

bool decode_root(read_view input, std::string & name, table_store::definition & table)
{
    using serialization::codec;
    protocol::payload_header header;
    if (serialization::decode(input, header) || header.number != protocol::ts::create_root::number)
        return false;
    boost::asio::const_buffer bytes;
    std::uint64_t shard = 0, ttl = 0, count = 0;
    if (codec<boost::asio::const_buffer>::decode(input, bytes) ||
        codec<std::uint64_t>::decode(input, shard) || codec<std::uint64_t>::decode(input, ttl) ||
        codec<std::uint64_t>::decode(input, count) || count > input.size())
        return false;
    name = alias_text(bytes);
    table.shard_size = static_cast<std::int64_t>(shard);
    table.ttl = static_cast<std::int64_t>(ttl);
    for (std::uint64_t i = 0; i < count; ++i) {
        boost::asio::const_buffer column_name, symtable;
        std::uint8_t type = 0;
        if (codec<boost::asio::const_buffer>::decode(input, column_name) ||
            codec<std::uint8_t>::decode(input, type) ||
            codec<boost::asio::const_buffer>::decode(input, symtable))
            return false;
        table.columns.push_back({alias_text(column_name), type, alias_text(symtable)});
    }
    std::uint8_t presence = 0;
    if (codec<std::uint8_t>::decode(input, presence)) return false;
    if (presence == serialization::presence_byte::present) {
        const auto * start = input.data();
        kernel::ts_aggregated definition;
        if (codec<kernel::ts_aggregated>::decode(input, definition)) return false;
        table.aggregated.assign(start, input.data());
    }
    return !codec<std::uint64_t>::decode(input, table.flags);
}

// Tables report the time-series type, buckets (those a test or an aggregated
// table made, and the shard entries pushes filled on this node) the bucket type.
void serve_table_metadata(const chord::chord_carrier_request & request, answer_context & context,
                          chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::common::get_metadata message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    const auto name = alias_text(message.name);
    // Asked with the carrier bit 4, the description is the stamp of a read
    // of the table: a stamp and no content.
    if (chord::has_bits(request.carrier_type, chord::carrier_type::tag_test)) {
        if (!context.data.tables.schema_record(name)) return refuse(reply, yvo_e_alias_not_found);
        reply.result.uuid = next_stamp(context.data.shared_ring, context.node);
        return;
    }
    kernel::entry_metadata metadata;
    if (context.data.tables.find(name)) {
        metadata.type = kernel::entry_type::ts;
        metadata.last_modification = context.data.tables.record_written_at(name);
    } else if (context.data.tables.has_bucket(name) ||
               context.data.pushes.at(context.node).holds_entry(name)) {
        // Any type but a table's: the bucket nuke reads only the name. A
        // shard entry pushes filled is a bucket as one a test made, and
        // reports the type a listing gives it.
        metadata.type = kernel::entry_type::double_column;
    } else {
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
        return;
    }
    metadata.alias = yvo::buffer{name.size() + 1};
    std::copy(name.begin(), name.end(), metadata.alias.data());
    metadata.alias.data()[name.size()] = 0;
    send_content(context, reply, encoded(metadata));
}

namespace {

void serve_shards(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::get_shards message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    const auto table = alias_text(message.table);
    // The shards a test added, and those that pushes filled on this node
    // where no added one has their start (an entry's name holds the start
    // it is filed under: a push is checked for it).
    auto starts = context.data.tables.shards(context.node, table);
    auto filled = context.data.pushes.at(context.node).shard_starts(table);
    if (starts.empty()) {
        starts = std::move(filled);
    } else {
        std::vector<std::int64_t> added = starts;
        std::sort(added.begin(), added.end());
        for (const auto start : filled)
            if (!std::binary_search(added.begin(), added.end(), start)) starts.push_back(start);
        std::sort(starts.begin(), starts.end());
    }
    // A name that is no table is not found, as a node answers for any entry
    // it does not hold; shards a test added stand for a table.
    if (starts.empty() && !context.data.tables.schema_record(table))
        return refuse(reply, yvo_e_alias_not_found);
    std::string content = encoded(std::uint64_t{starts.size()});
    for (const auto start : starts)
        content += encoded(static_cast<std::uint64_t>(start));
    send_content(context, reply, std::move(content));
}

void serve_expire(const chord::chord_carrier_request & request, answer_context & context,
                  chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::expire_by_size message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    context.data.tables.record_expiry(context.node, alias_text(message.table), message.size);
}

void serve_corrupt(const chord::chord_carrier_request & request, answer_context & context,
                   chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::corrupt message;
    if (protocol::decode_payload(payload_of(request), message)) return refuse(reply, yvo_e_invalid_argument);
    context.data.tables.record_corruption(context.node, alias_text(message.table), message.mode);
}

void serve_nuke_bucket(const chord::chord_carrier_request & request, answer_context & context,
                       chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    protocol::ts::nuke_bucket message;
    if (!decode_carried(request, message)) return refuse(reply, yvo_e_invalid_argument);
    // A bucket a test or an aggregated table made, or a shard entry pushes
    // filled on this node: both are the bucket's entry on a cluster.
    const std::string bucket = alias_text(message.bucket);
    const bool added = context.data.tables.remove_bucket(bucket);
    if (!context.data.pushes.at(context.node).remove_entry(bucket, context.data.snapshots) && !added)
        reply.result.error = kernel::make_error_code(kernel::error::not_found);
}

// The kind byte of a payload-set variant for a column type.
std::uint8_t set_kind(std::uint8_t column_type)
{
    switch (column_type) {
    case 0:
        return 1;
    case 2:
    case 5:
        return 2;
    case 3:
        return 3;
    default:
        return 0;
    }
}

// Appends the 8 bytes of `value`, least significant first.
void append_word(std::string & out, std::uint64_t value)
{
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    out.append(bytes, sizeof bytes);
}

// One payload per shard of pushed rows, in the wire layout of the set of
// the column's kind: byte strings in the current layout, a missing cell as
// the kind's null value (an empty byte string for blobs and strings).
std::string pushed_range(const std::map<std::int64_t, std::vector<picked_row>> & shards,
                         const std::string & column, std::int64_t shard_size, std::uint8_t kind)
{
    column_cells cells{column};
    std::string out{static_cast<char>(kind)};
    out += varint(shards.size());
    for (const auto & [base, rows] : shards) {
        out += varint(static_cast<std::uint64_t>(shard_size)) + varint(static_cast<std::uint64_t>(base));
        out += varint(rows.size());
        out.reserve(out.size() + rows.size() * (kind == 3 ? 24 : 16));
        for (const auto & row : rows)
            append_word(out, static_cast<std::uint64_t>(row.time_ns - base * 1'000'000));
        if (kind == 0) out += std::string(9, '\xFF') + '\x01';
        out += varint(rows.size());
        for (const auto & row : rows) {
            switch (kind) {
            case 0: {
                const auto * bytes = cells.bytes_at(row);
                out += varint(bytes ? bytes->size() : 0);
                if (bytes) out += *bytes;
                break;
            }
            case 1:
                append_word(out, std::bit_cast<std::uint64_t>(cells.double_at(row)));
                break;
            case 2:
                append_word(out, static_cast<std::uint64_t>(cells.integer_at(row)));
                break;
            default: {
                const auto stamp = cells.timestamp_at(row);
                append_word(out, static_cast<std::uint64_t>(stamp.tv_sec));
                append_word(out, static_cast<std::uint64_t>(stamp.tv_nsec));
            }
            }
        }
    }
    return out;
}

// The buckets a test gave the node for the table, else the rows pushes
// stored on this node for the column, one payload per shard. The node's
// plain choice: symbol columns carry the stored codes.
void serve_range(const chord::chord_carrier_request & request, answer_context & context,
                 chord::chord_carrier_reply & reply)
{
    if (context.data.keeps_requests)
        context.data.tables.record_range_request(
            context.node,
            {request.request_id, context.place, static_cast<std::uint16_t>(request.carrier_type),
             !(request.uuid == yvo::uuid{}),
             std::string(reinterpret_cast<const char *>(request.payload.data), request.payload.size)});
    if (failed_by_switch(request, context, reply)) return;
    using serialization::codec;
    read_view input = payload_of(request);
    protocol::payload_header header;
    boost::asio::const_buffer table;
    std::uint64_t shard = 0, column = 0, count = 0;
    if (serialization::decode(input, header) || codec<boost::asio::const_buffer>::decode(input, table) ||
        codec<std::uint64_t>::decode(input, shard) || codec<std::uint64_t>::decode(input, column) ||
        codec<std::uint64_t>::decode(input, count) || count > input.size())
        return refuse(reply, yvo_e_invalid_argument);
    time::interval_list ranges(count);
    for (auto & range : ranges)
        if (serialization::decode(input, range)) return refuse(reply, yvo_e_invalid_argument);
    std::uint8_t type = 0;
    if (codec<std::uint8_t>::decode(input, type)) return refuse(reply, yvo_e_invalid_argument);
    const std::string name = alias_text(table);
    if (auto stored = context.data.tables.range_reply(context.node, name))
        return send_content(context, reply, std::move(*stored));
    const auto names = column_names(context.data.tables, name);
    const auto shard_size = static_cast<std::int64_t>(shard);
    if (names) (void)listed_for_read(*names, column, context.faults.reads_ignore_dropped_columns);
    if (!names || shard_size <= 0 || !names->contains(column))
        return send_content(context, reply, std::string{char(set_kind(type)), '\0'});
    std::string content;
    context.data.pushes.at(context.node)
        .read(name, ranges, [&](std::span<const stored_shard * const> stored) {
            content = pushed_range(rows_by_shard(stored, ranges, shard_size), names->at(column), shard_size,
                                   set_kind(type));
        });
    send_content(context, reply, std::move(content));
}

// The times of the rows this node stores for `table` inside `ranges`, in
// time order, duplicates kept.
std::vector<std::pair<std::int64_t, std::int64_t>>
stored_times(answer_context & context, const std::string & table, const time::interval_list & ranges)
{
    std::vector<std::int64_t> times;
    const auto near = nanosecond_ranges(ranges);
    context.data.pushes.at(context.node)
        .read(table, ranges, [&](std::span<const stored_shard * const> shards) {
            for (const auto * shard : shards)
                shard->visit_near(near, [&](std::size_t first, std::size_t count) {
                    for (const auto ns : std::span{shard->times}.subspan(first, count)) {
                        const auto at = time::from_wide_ns(ns);
                        const bool inside = std::ranges::any_of(ranges, [&](const time::interval & range) {
                            return !(at < range.begin) && at < range.end;
                        });
                        if (inside) times.push_back(ns);
                    }
                });
        });
    std::ranges::sort(times);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    out.reserve(times.size());
    for (const auto ns : times) {
        const auto at = time::from_wide_ns(ns);
        out.emplace_back(at.tv_sec, at.tv_nsec);
    }
    return out;
}

// A count, then 16 bytes a timestamp (seconds, nanoseconds): the list a test
// set for the node, else the times of the pushed rows it stores within the
// requested ranges.
void serve_timestamps(const chord::chord_carrier_request & request, answer_context & context,
                      chord::chord_carrier_reply & reply)
{
    if (failed_by_switch(request, context, reply)) return;
    using serialization::codec;
    read_view input = payload_of(request);
    protocol::payload_header header;
    boost::asio::const_buffer table;
    std::uint64_t shard_size = 0, columns = 0, count = 0;
    if (serialization::decode(input, header) || codec<boost::asio::const_buffer>::decode(input, table) ||
        codec<std::uint64_t>::decode(input, shard_size) || codec<std::uint64_t>::decode(input, columns) ||
        columns > input.size() / 8)
        return refuse(reply, yvo_e_invalid_argument);
    serialization::consume(input, static_cast<std::size_t>(columns) * 8);
    if (codec<std::uint64_t>::decode(input, count) || count > input.size())
        return refuse(reply, yvo_e_invalid_argument);
    time::interval_list ranges(count);
    for (auto & range : ranges)
        if (serialization::decode(input, range)) return refuse(reply, yvo_e_invalid_argument);
    const std::string name = alias_text(table);
    auto times = context.data.tables.timestamps(context.node, name);
    if (times.empty()) times = stored_times(context, name, ranges);
    std::string content = encoded(std::uint64_t{times.size()});
    for (const auto & [seconds, nanoseconds] : times) {
        for (const std::int64_t value : {seconds, nanoseconds})
            for (int i = 0; i < 8; ++i)
                content.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
    send_content(context, reply, std::move(content));
}

} // namespace

void add_table_answers(answer_table & table)
{
    table.add(protocol::ts::get_columns::number, serve_schema, answer_scope::beside_others);
    // A table's definition is one call on the table store, which locks
    // itself: a table made or given columns beside the reads of others is
    // seen by the reads that find it after, as on a cluster.
    table.add(protocol::ts::create_root::number, serve_create_root, answer_scope::beside_others);
    table.add(protocol::ts::create_aggregated_table_bucket::number, serve_create_bucket,
              answer_scope::beside_others);
    table.add(protocol::ts::alter_root::number, serve_alter_root, answer_scope::beside_others);
    table.add(protocol::ts::insert_columns::number, serve_insert_columns, answer_scope::beside_others);
    table.add(protocol::ts::get_shards::number, serve_shards, answer_scope::beside_others);
    table.add(protocol::ts::expire_by_size::number, serve_expire);
    table.add(protocol::ts::corrupt::number, serve_corrupt);
    table.add(protocol::ts::nuke_bucket::number, serve_nuke_bucket);
    table.add(protocol::ts::get_range::number, serve_range, answer_scope::beside_others);
    table.add(protocol::ts::get_timestamps::number, serve_timestamps, answer_scope::beside_others);
}

} // namespace yvo::test_node
