#pragma once

// The buckets of rows that selects and bulk reads answer with, one per shard:
// the shard start, the rows' offsets from it, then each column's values. They
// are written straight from the stored columns into room sized first, the
// words of rows stored side by side copied as one block.

#include "node/answers/pushed_columns.hpp"

#include "records/tables/column_type.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test_node {

// Writes LEB128 numbers and little-endian words in place, into room sized
// exactly beforehand.
class reply_writer
{
  public:
    explicit reply_writer(char * at) : at_{at} {}

    static std::size_t varint_size(std::uint64_t value)
    {
        std::size_t size = 1;
        for (; value >= 0x80; value >>= 7)
            ++size;
        return size;
    }
    void varint(std::uint64_t value)
    {
        for (; value >= 0x80; value >>= 7)
            *at_++ = static_cast<char>((value & 0x7F) | 0x80);
        *at_++ = static_cast<char>(value);
    }
    void byte(std::uint8_t value) { *at_++ = static_cast<char>(value); }
    template <typename T> void word(const T & value)
    {
        std::memcpy(at_, &value, sizeof value);
        at_ += sizeof value;
    }
    void bytes(std::string_view text)
    {
        if (!text.empty()) std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

  private:
    char * at_;
};

// A column of the buckets: its index, the payload alternative its values are
// sent as (0 byte values, 1 doubles, 2 integers, 3 timespecs) and its name in
// the stored shards.
struct bucket_column
{
    std::int64_t index = 0;
    std::uint8_t alternative = 0;
    std::string_view name;
};

// The payload alternative a column of `type` is sent as: blobs and strings
// as byte values, int64 and symbol codes as integers.
std::uint8_t alternative_of(kernel::column_type type);

// Rows of one stored shard that follow one another in a bucket, so that a
// column is looked up once a run, not once a cell; `consecutive` when they
// are stored side by side too, from `first` on. `picked` is null for a whole
// shard, which was not picked.
struct row_run
{
    const stored_shard * shard = nullptr;
    const picked_row * picked = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    bool consecutive = true;

    std::size_t row(std::size_t i) const { return picked != nullptr ? picked[i].row : first + i; }
};

// One bucket: its shard start (ms), its row count and its runs.
struct reply_bucket
{
    std::int64_t base = 0;
    std::size_t rows = 0;
    std::vector<row_run> runs;
};

// A stored shard whole as the bucket starting at `base`.
reply_bucket whole_shard_bucket(std::int64_t base, const stored_shard & shard);

// The runs of picked rows, which must outlive them.
std::vector<row_run> runs_of(std::span<const picked_row> rows);

// The bytes of the buckets, each after the other (without their count). A
// cell a row lacks is the kind's null: no bytes, NaN, INT64_MIN or the null
// timestamp.
std::size_t buckets_size(std::span<const reply_bucket> buckets, std::span<const bucket_column> columns);
void write_buckets(reply_writer & out, std::span<const reply_bucket> buckets,
                   std::span<const bucket_column> columns);

// Writes into `content` a reply of the numbers `head`, the bucket count and
// the buckets, in room sized first and not zeroed.
void write_bucket_reply(std::string & content, std::span<const std::uint64_t> head,
                        std::span<const reply_bucket> buckets, std::span<const bucket_column> columns);

} // namespace yvo::test_node
