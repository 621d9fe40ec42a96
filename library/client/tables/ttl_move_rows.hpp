#pragma once

// The rows of one shard as a move of the table's buckets (ttl_move.hpp)
// carries them from the node that held them to the bucket the table's time
// to live names: every column of the table, read whole by a bulk read and
// pushed back as they came, the values of strings and blobs viewing the
// replies that brought them.

#include "serialization/protocol/ts/batch_push.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace yvo::kernel {
struct ts_root;
}

namespace yvo::client {

// The table's columns as a move reads and pushes them, in the schema's order.
struct moved_columns
{
    std::vector<std::string> names;
    std::vector<kernel::ts_column_index> indexes;
    std::vector<protocol::ts::column_kind> kinds;
    // What a bulk read asks for.
    std::vector<protocol::ts::bulk_reader::column> read;

    explicit moved_columns(const kernel::ts_root & schema);
};

class moved_rows
{
  public:
    explicit moved_rows(const moved_columns & columns);

    // Appends the rows of the buckets of one node's reply, whose values view
    // `reply` (kept); a bucket of another shard, or one that lacks a column
    // or carries it as another kind, is an invalid reply.
    yvo_error_t add(std::int64_t shard_start,
                    std::span<const protocol::ts::bulk_reply::decoded_bucket> buckets,
                    const shared_buffer & reply);
    // Appends `other`'s rows (and keeps its replies).
    void add(const moved_rows & other);
    // Puts the rows in time order, rows of one time in the order they came.
    void sort_by_time();

    std::size_t size() const noexcept { return offsets_.size(); }
    bool empty() const noexcept { return offsets_.empty(); }
    // What the rows take in a push, about.
    std::uint64_t bytes() const noexcept { return bytes_; }
    // What pushing row `row` adds to a push, about.
    std::uint64_t row_bytes(std::size_t row) const noexcept;

    // The message body of rows [first, last) for the shard entry `shard`:
    // it views these rows and `columns`, which must outlive it.
    protocol::ts::batch_push_data push_data(const moved_columns & columns, std::size_t first,
                                            std::size_t last) const;

  private:
    struct column
    {
        protocol::ts::column_kind kind = protocol::ts::column_kind::int64;
        // int64 and symbol codes, doubles by their bits, timestamps as two
        // words (seconds, nanoseconds) a row.
        std::vector<std::int64_t> words;
        std::vector<protocol::ts::byte_range> buffers;
    };

    const moved_columns & columns_;
    // Nanoseconds from the shard's start.
    std::vector<std::int64_t> offsets_;
    std::vector<column> values_;
    std::vector<shared_buffer> replies_;
    std::uint64_t bytes_ = 0;
};

} // namespace yvo::client
