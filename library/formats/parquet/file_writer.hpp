#pragma once

// The Parquet writer: record batches in, one Parquet file out. Flat schema,
// every column OPTIONAL, PLAIN values with RLE definition levels, data pages
// of version 1, one codec for the whole file. Failures throw
// formats::arrow::status_error (invalid: a column layout it cannot write; out of
// memory), or whatever the sink throws.

#include "formats/arrow/record_batch.hpp"
#include "util/version.hpp"

#include <yvo/arrow_c_interface.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::formats::parquet {

// The page codecs of the format, by their value in the file.
enum class codec : std::int32_t
{
    uncompressed = 0,
    snappy = 1,
    gzip = 2,
    lzo = 3,
    brotli = 4,
    lz4_hadoop = 5,
    zstd = 6,
    lz4_raw = 7,
};

// The codec of a yvo_parquet_compression_t option value: 0 SNAPPY, 1 GZIP,
// 2 BROTLI, 3 ZSTD, 4 LZ4 (written as a bare LZ4 block), 5 none; any other
// value SNAPPY.
codec codec_of_option(std::int32_t value) noexcept;

// One column of a batch as the writer reads it: the Arrow layout, not owned.
// Formats written: "b", "c", "C", "s", "S", "i", "I", "l", "L", "f", "g",
// "u", "z", "w:N", "tdD", "tdm", "tts", "ttm", "ttu", "ttn", "tss:…",
// "tsm:…", "tsu:…", "tsn:…".
struct column_view
{
    std::string_view format;
    std::int64_t length = 0;
    // The array's offset into its buffers, in slots.
    std::int64_t offset = 0;
    // Null when every slot is valid.
    const std::uint8_t * validity = nullptr;
    // Variable-length layouts only: length + 1 offsets from `offset` on.
    const std::int32_t * offsets = nullptr;
    const void * values = nullptr;
};

column_view view_of(const formats::arrow::array_data & data) noexcept;
// A child of an exported batch; throws status_error (invalid) when the
// record does not have the buffers its format needs.
column_view view_of(const ArrowSchema & field, const ArrowArray & array);

struct column_spec
{
    std::string name;
    std::string format;
};

struct writer_options
{
    codec compression = codec::snappy;
    // The codec's own level; its default when absent.
    std::optional<std::int32_t> level;
    // The file's created_by text, naming our library; none when empty.
    std::string created_by = std::string{"yvo version "} + version::version_tag;
    // A row group is closed once it holds this many rows.
    std::int64_t row_group_rows = 1 << 20;
    // A page is closed once its values take this many bytes.
    std::size_t page_bytes = 1 << 20;
};

// Where the file's bytes go, in order.
class byte_sink
{
  public:
    virtual ~byte_sink() = default;
    virtual void write(const void * bytes, std::size_t length) = 0;
};

class file_writer
{
  public:
    // Checks every column's format and writes the leading magic.
    file_writer(byte_sink & sink, std::vector<column_spec> columns, writer_options options);
    ~file_writer();
    file_writer(const file_writer &) = delete;
    file_writer & operator=(const file_writer &) = delete;

    // Appends `rows` rows: one view per column, in the order of the columns
    // given at construction, each at least `rows` long.
    void write(std::span<const column_view> columns, std::int64_t rows);
    void write(const formats::arrow::record_batch & batch);

    // Writes the last row group and the footer. Nothing may be written after.
    void close();

  private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace yvo::formats::parquet
