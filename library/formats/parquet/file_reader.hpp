#pragma once

// The reader of one Parquet file of flat schema: reads and checks the
// footer, then hands out one record batch per row group. Everything read is
// untrusted: faults throw format_error with a message that says what is
// wrong, memory exhaustion std::bad_alloc.

#include "formats/arrow/record_batch.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/schema_mapping.hpp"

#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace yvo::formats::parquet {

// Random access to the bytes of a file. The columns of a row group are read
// side by side: read_at may run on several threads at once.
class byte_source
{
  public:
    virtual ~byte_source() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `out.size()` bytes from `offset` on; throws when they are not
    // all there.
    virtual void read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Throws format_error when the file cannot be opened.
std::unique_ptr<byte_source> open_file_source(const std::string & path);
// The bytes stay owned by the caller.
std::unique_ptr<byte_source> make_memory_source(std::span<const std::uint8_t> bytes);

// Bounds on what one file may make the reader allocate.
struct reader_limits
{
    std::int64_t max_rows_per_row_group = std::numeric_limits<std::int32_t>::max();
    std::int32_t max_page_bytes = std::numeric_limits<std::int32_t>::max();
    // Bytes of the values of one column of one row group, before and after
    // their conversion to Arrow.
    std::size_t max_column_bytes = std::numeric_limits<std::int32_t>::max() - 1;
};

class file_reader
{
  public:
    file_reader(std::unique_ptr<byte_source> source, reader_limits limits = {});
    ~file_reader();

    const file_metadata & metadata() const noexcept { return metadata_; }
    const std::vector<leaf_column> & columns() const noexcept { return columns_; }

    // The next row group as a batch, or an empty pointer after the last.
    // Its columns are read and decoded side by side on the oneTBB workers,
    // with those of the next group while they are small: a group is handed
    // out once its own columns are decoded, and the group after the next
    // starts then, so that two are decoded while the caller works on the
    // one it took. When several columns of a group fail, the first one's
    // failure is thrown, in the group's turn. The groups started ahead wait
    // in the scheduler's shared queue, not in the calling thread's own: the
    // reader may be dropped on another thread after that one ended.
    std::shared_ptr<formats::arrow::record_batch> read_row_group();

  private:
    // At most this many row groups are read at once, and the uncompressed
    // bytes the footer counts in them stay within the bound (one group is
    // always read, however large).
    static constexpr std::size_t groups_read_together = 2;
    static constexpr std::int64_t read_together_bytes = std::int64_t{256} << 20;

    struct group_in_flight;
    // Starts the next groups while fewer than groups_read_together are
    // read, within the bound on their bytes.
    void start_groups();

    std::unique_ptr<byte_source> source_;
    reader_limits limits_;
    file_metadata metadata_;
    std::vector<leaf_column> columns_;
    // The first row of each row group among the file's.
    std::vector<std::int64_t> first_rows_;
    std::uint64_t footer_start_ = 0;
    std::size_t next_to_start_ = 0;
    std::int64_t bytes_in_flight_ = 0;
    // Declared after what its tasks read: destroying the reader waits for
    // the groups still being read.
    std::deque<std::unique_ptr<group_in_flight>> in_flight_;
};

// One column chunk of a row group of `rows` rows, whose first row is the
// file's `first_row` (counted from 0), as an Arrow array. The values of a
// text (STRING) column must be UTF-8.
std::shared_ptr<formats::arrow::array_data> decode_column_chunk(byte_source & source, std::uint64_t data_end,
                                                                const leaf_column & leaf,
                                                                const column_metadata & meta,
                                                                std::int64_t first_row, std::int64_t rows,
                                                                const reader_limits & limits);

} // namespace yvo::formats::parquet
