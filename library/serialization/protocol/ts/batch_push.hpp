#pragma once

// The three messages of a batch push: one per shard of a pushed table,
// carrying the shard's rows column by column. Column values, names, row
// offsets and indexes are views into the pushed tables (and the resolved
// symbol codes): they must outlive the serialization, which copies them once
// into the payload.

#include "records/tables/column_info.hpp"
#include "records/tables/ts_column_index.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/protocol/ts/table_description.hpp"
#include "serialization/read_view.hpp"
#include "time/interval.hpp"

#include <boost/system/error_code.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::protocol::ts {

// How a pushed column's values travel.
enum class column_kind : std::uint8_t
{
    int64 = 0,
    double_ = 1,
    // (address, length) pairs of 16 bytes: yvo_blob_t and yvo_string_t alike.
    buffer = 2,
    // (seconds, nanoseconds) pairs of 16 bytes.
    timespec = 3,
};

// An (address, length) pair as the pushed blob and string arrays hold them.
struct byte_range
{
    const void * data;
    std::uint64_t size;
};

// What the values of a buffer column take on the wire besides their count:
// the sum of their lengths (modulo 2^64, `overflow` when it wrapped) and of
// their lengths' prefixes.
struct buffer_measure
{
    std::uint64_t lengths = 0;
    std::uint64_t prefixes = 0;
    bool overflow = false;

    // One more value. A prefix takes seven bits a byte: one byte, one more
    // from 128, and the rare lengths of 16 KiB and more take the full count.
    void add(std::uint64_t length) noexcept
    {
        overflow |= __builtin_add_overflow(lengths, length, &lengths);
        prefixes += length >= 0x80 ? 2 : 1;
        if (length >= 0x4000) [[unlikely]]
            prefixes += (static_cast<std::uint64_t>(std::bit_width(length)) + 6) / 7 - 2;
    }

    // The values of `other` too (measured apart, e.g. in another piece of rows).
    void add(const buffer_measure & other) noexcept
    {
        overflow |= other.overflow | __builtin_add_overflow(lengths, other.lengths, &lengths);
        prefixes += other.prefixes;
    }
};

// One pass over the values' lengths.
buffer_measure measure_buffers(const byte_range * values, std::size_t count) noexcept;

// The measures of the values' pieces of rows (util::column_piece_rows each,
// from the first value), taken side by side.
std::vector<buffer_measure> measure_buffer_pieces(const byte_range * values, std::size_t count);

// The measure of all the values the pieces measured.
buffer_measure whole_measure(std::span<const buffer_measure> pieces) noexcept;

// The values of one pushed column: `count` elements of the kind's layout.
struct column_view
{
    column_kind kind = column_kind::int64;
    const void * data = nullptr;
    std::size_t count = 0;
    // For a buffer column, its values' measure when whoever built the view
    // took it already (then the serializer does not read the lengths again).
    std::optional<buffer_measure> measure{};
    // And, for many values, the measures of its pieces of rows (as
    // measure_buffer_pieces() takes them), which place each piece's bytes.
    std::vector<buffer_measure> pieces{};
};

// What the three messages share.
struct batch_push_data
{
    // Without terminating zero.
    std::string table;
    query::ast::table_info table_info;
    // The name of the shard's entry.
    std::string shard;
    std::int64_t shard_start = 0;
    // Nanoseconds from the shard's start, one per row; empty for a table
    // without timestamps.
    std::span<const std::int64_t> timestamps;
    std::span<const std::string> columns;
    std::span<const kernel::ts_column_index> column_indexes;
    std::vector<column_view> column_data;
    std::vector<kernel::ts_column_index> where_duplicate;
};

struct batch_push
{
    static constexpr std::uint16_t number = 144;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::batch_push");

    batch_push_data data;
    std::uint8_t fast = 0;
    std::uint8_t deduplication_mode = 0;
};

struct batch_push_truncate
{
    static constexpr std::uint16_t number = 145;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::batch_push_truncate");

    batch_push_data data;
    std::span<const time::interval> truncate_ranges;
};

struct batch_push_async
{
    static constexpr std::uint16_t number = 146;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::batch_push_async");

    batch_push_data data;
    std::uint8_t deduplication_mode = 0;
};

// The exact payload (header, the message's own bytes, the common part), in
// one buffer of exactly its size. Only memory exhaustion fails (it throws).
serialized_payload serialize_as_payload(const batch_push & message);
serialized_payload serialize_as_payload(const batch_push_truncate & message);
serialized_payload serialize_as_payload(const batch_push_async & message);

// Word runs of at least this many bytes are left where the message views
// them by the payloads in runs; shorter ones are copied (a run costs a
// gather entry).
inline constexpr std::size_t viewed_run_bytes = 64 * 1024;

// The same bytes, but long runs of words (row offsets, int64, double and
// timespec values) are left where the message views them: the payload lists
// its runs, and only the rest is written into the returned buffer (which
// also holds the run list). The viewed arrays must outlive every send of the
// payload; the columns are then never copied on their way to the socket.
serialized_payload serialize_in_runs(const batch_push & message);
serialized_payload serialize_in_runs(const batch_push_truncate & message);
serialized_payload serialize_in_runs(const batch_push_async & message);

// A message sent with `serialize_in_runs` by the carrier request builder,
// which finds the serializer beside the message.
template <typename Message> struct in_runs
{
    static constexpr std::uint16_t number = Message::number;
    static constexpr std::uint8_t format = Message::format;
    static constexpr std::uint64_t kind = Message::kind;

    const Message & message;
};

template <typename Message> serialized_payload serialize_as_payload(const in_runs<Message> & message)
{
    return serialize_in_runs(message.message);
}

// A received push: what a node stores. It owns everything it read but the
// blob and string values, which view the decoded input (a value a row: one
// allocation per row would cost a node more than reading the bytes).
struct decoded_column
{
    column_kind kind = column_kind::int64;
    // int64 and double as their 8-byte patterns; timespecs as two words.
    std::vector<std::int64_t> words;
    std::vector<std::string_view> buffers;
};

struct decoded_batch_push
{
    std::uint16_t number = 0;
    std::uint8_t fast = 0;
    std::uint8_t deduplication_mode = 0;
    std::string table;
    query::ast::table_info table_info;
    std::string shard;
    std::uint64_t shard_start = 0;
    std::vector<std::int64_t> timestamps;
    std::vector<std::string> columns;
    std::vector<kernel::ts_column_index> column_indexes;
    std::vector<decoded_column> column_data;
    std::vector<kernel::ts_column_index> where_duplicate;
    std::vector<time::interval> truncate_ranges;
};

// Reads any of the three payloads (header included), which must outlive the
// buffer values. Counts are checked against the bytes left before anything
// is sized.
boost::system::error_code decode_batch_push(serialization::read_view input, decoded_batch_push & message);

} // namespace yvo::protocol::ts
