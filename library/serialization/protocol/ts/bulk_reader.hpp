#pragma once

// The bulk read of one table over a group of ranges that lie in one shard,
// and the reply: the shard's rows as buckets of column values.

#include "records/entries/id.hpp"
#include "serialization/protocol/joined_payload.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/read_view.hpp"
#include "time/interval.hpp"
#include "time/timespec.hpp"
#include "util/buffer.hpp"
#include "util/large_array.hpp"
#include "util/slice.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::protocol::ts {

struct bulk_reader
{
    static constexpr std::uint16_t number = 154;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("ts::bulk_reader");

    struct column
    {
        // 0 double, 1 blob, 2 int64, 3 timestamp, 4 string, 5 symbol.
        std::uint8_t type = 0;
        std::int64_t index = 0;

        friend bool operator==(const column &, const column &) = default;
    };

    // The name followed by its terminating zero; the bytes belong to the
    // sender and are copied once, when the payload is joined.
    boost::asio::const_buffer table;
    std::int64_t shard_size = 0;
    std::vector<column> columns;
    time::interval_list ranges;
    std::uint64_t reserved = 0;
};

// Header, table as a byte string, shard size, columns (type byte, index),
// ranges (four numbers each) and the reserved number, all numbers LEB128.
serialized_payload serialize_as_payload(const bulk_reader & message);

// The request as a node reads it, header included; the table name is kept
// without its terminating zero.
struct decoded_bulk_reader
{
    std::string table;
    std::int64_t shard_size = 0;
    std::vector<bulk_reader::column> columns;
    time::interval_list ranges;
    std::uint64_t reserved = 0;
};
boost::system::error_code decode_bulk_reader(serialization::read_view payload, decoded_bulk_reader & message);

namespace bulk_reply {

// The alternatives in wire order: 0 byte ranges (blob and string), 1 doubles,
// 2 integers (int64 and symbol codes), 3 timespecs.
using column_values = std::variant<std::vector<slice>, std::vector<double>, std::vector<std::int64_t>,
                                   std::vector<yvo::timespec>>;

// What a node encodes.
struct bucket_result
{
    // Milliseconds since the epoch.
    std::int64_t base_time = 0;
    // Nanoseconds after the base time, one per row.
    std::vector<std::int64_t> time_offsets;
    boost::unordered_flat_map<std::int64_t, column_values> columns;
};

// Fixed-width values where they lie in a payload: unaligned, in the wire's
// little-endian order (the host's), read without being copied out first.
template <typename T> struct packed_values
{
    static_assert(std::is_trivially_copyable_v<T>);

    const std::uint8_t * bytes = nullptr;
    std::size_t count = 0;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    T operator[](std::size_t i) const noexcept
    {
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
        return value;
    }
    // Values [from, from + n) into `out`, which may be of any type laid out
    // like T.
    void copy_to(void * out, std::size_t from, std::size_t n) const noexcept
    {
        if (n != 0) std::memcpy(out, bytes + from * sizeof(T), n * sizeof(T));
    }
};

// One byte value inside a payload, laid out like the flat interface's
// strings and blobs (address, length), so that a column of them is handed
// out by one copy. An empty value has no address.
struct byte_value
{
    const std::uint8_t * data = nullptr;
    std::size_t size = 0;
};

// The byte values of one column of a bucket, written once each (never
// zeroed first) and shared: a block that hands out a whole bucket's column
// holds them instead of copying them.
struct byte_values
{
    std::shared_ptr<byte_value[]> values;
    std::size_t count = 0;
    // The sum of the values' sizes.
    std::size_t bytes = 0;
    // How many values end in a zero byte (a string's terminating zero).
    std::size_t zero_ended = 0;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const byte_value * data() const noexcept { return values.get(); }
    const byte_value & operator[](std::size_t i) const noexcept { return values[i]; }
};

// The alternatives in wire order, as `column_values`.
using decoded_values = std::variant<byte_values, packed_values<double>, packed_values<std::int64_t>,
                                    packed_values<yvo::timespec>>;

// The columns of one decoded bucket by column index, kept in one array
// ordered by index: a reader holds a bucket a shard for the whole read, and
// a hash table a bucket costs far more than the few columns a read names
// (a read of one-row shards keeps one of these for every shard it has not
// handed out yet).
class bucket_columns
{
  public:
    using value_type = std::pair<std::int64_t, decoded_values>;
    using const_iterator = std::vector<value_type>::const_iterator;

    // Room for `count` columns, taken in full before they are added.
    void reserve(std::size_t count) { entries_.reserve(count); }
    // Adds a column in arrival order; of several with one index the first
    // added stays once `seal` has run.
    void add(std::int64_t index, decoded_values && values)
    {
        entries_.emplace_back(index, std::move(values));
    }
    // Orders the columns by index and drops later repeats of an index. A
    // node sends each column once, in index order: that is one pass.
    void seal();

    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const_iterator find(std::int64_t index) const noexcept;
    // Throws std::out_of_range when the bucket has no such column.
    const decoded_values & at(std::int64_t index) const;
    // Lets go of the columns and of the memory that held them.
    void clear() noexcept { std::vector<value_type>{}.swap(entries_); }

  private:
    std::vector<value_type> entries_;
};

// A bucket as a reader decodes it: every value a view of the payload, which
// must outlive it (the reader keeps it in `owner`).
struct decoded_bucket
{
    std::shared_ptr<const buffer> owner;
    std::int64_t base_time = 0;
    packed_values<std::int64_t> time_offsets;
    bucket_columns columns;
    // The node whose answer brought the bucket (the reader sets it): parts
    // of one shard read in an order of their nodes.
    yvo::id answered_by;
};

} // namespace bulk_reply

struct bulk_reader_result
{
    // Ordered by base time; equal base times keep their arrival order.
    std::vector<bulk_reply::decoded_bucket> buckets;
};

// The buckets of one reply, in payload order, viewing `payload`. Counts are
// checked against the bytes left before anything is sized, and a column
// whose value count is not its bucket's row count is refused (inconsistent
// result), so readers may index values by row.
boost::system::error_code decode_bulk_reader_reply(serialization::read_view payload,
                                                   std::vector<bulk_reply::decoded_bucket> & buckets);

// The reply's bytes, as a node writes them.
std::string encode_bulk_reader_reply(const std::vector<bulk_reply::bucket_result> & buckets);

} // namespace yvo::protocol::ts
