#include "formats/parquet/file_reader.hpp"

#include "formats/parquet/arrow_schema.hpp"
#include "formats/parquet/format_error.hpp"
#include "formats/parquet/page_codecs.hpp"
#include "util/side_by_side.hpp"
#include "util/sys/input_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fmt/format.h>

namespace yvo::formats::parquet {

namespace {

constexpr std::uint8_t encrypted_magic[4] = {'P', 'A', 'R', 'E'};

class file_source final : public byte_source
{
  public:
    // Opened without waiting, so that a FIFO or a device is refused at once
    // rather than read for ever.
    explicit file_source(const std::string & path) : file_{sys::input_file::open(path)}
    {
        if (!file_) fail(fmt::format("Cannot read '{}': {}.", path, file_.refusal().reason()));
    }

    std::uint64_t size() const override { return file_.size(); }

    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset > size() || out.size() > size() - offset) fail("Parquet read past the end of the file");
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got =
                ::pread(file_.fd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                fail(fmt::format("Parquet file read failed: {}",
                                 got < 0 ? std::strerror(errno) : "file shrank"));
            done += static_cast<std::size_t>(got);
        }
    }

  private:
    sys::input_file file_;
};

class memory_source final : public byte_source
{
  public:
    explicit memory_source(std::span<const std::uint8_t> bytes) : bytes_{bytes} {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
            fail("Parquet read past the end of the file");
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

void check_chunk_is_readable(const leaf_column & leaf, const column_chunk & chunk)
{
    if (chunk.encrypted) fail("Parquet file is encrypted, which is not supported");
    if (chunk.external)
        fail(fmt::format("Parquet column '{}' lives in another file, which is not supported", leaf.name));
    if (!chunk.meta_data) fail(fmt::format("Parquet column '{}' lacks its column metadata", leaf.name));
    const column_metadata & meta = *chunk.meta_data;
    if (meta.type != leaf.physical)
        fail(fmt::format("Parquet column '{}' changes its physical type", leaf.name));
    if (meta.codec == static_cast<std::int32_t>(codec::lzo))
        fail("Parquet files compressed with LZO are not supported");
}

} // namespace

std::unique_ptr<byte_source> open_file_source(const std::string & path)
{
    return std::make_unique<file_source>(path);
}

std::unique_ptr<byte_source> make_memory_source(std::span<const std::uint8_t> bytes)
{
    return std::make_unique<memory_source>(bytes);
}

file_reader::file_reader(std::unique_ptr<byte_source> source, reader_limits limits)
    : source_{std::move(source)}, limits_{limits}
{
    const std::uint64_t size = source_->size();
    if (size < 12) fail("Parquet file is shorter than its file_magic and footer length");
    std::uint8_t head[4];
    std::uint8_t tail[8];
    source_->read_at(0, head);
    source_->read_at(size - 8, tail);
    if (std::memcmp(tail + 4, encrypted_magic, 4) == 0)
        fail("Parquet file is encrypted, which is not supported");
    if (std::memcmp(head, file_magic, 4) != 0 || std::memcmp(tail + 4, file_magic, 4) != 0)
        fail("file is not a Parquet file (magic bytes missing)");
    std::uint32_t footer_length;
    std::memcpy(&footer_length, tail, 4);
    // The length is a signed 32-bit number to most writers.
    if (footer_length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        fail(fmt::format("Parquet footer length {} is negative", static_cast<std::int32_t>(footer_length)));
    if (footer_length > size - 12) fail("Parquet footer length runs past the start of the file");
    footer_start_ = size - 8 - footer_length;
    std::vector<std::uint8_t> footer(footer_length);
    source_->read_at(footer_start_, footer);
    metadata_ = decode_file_metadata(footer);
    if (metadata_.encrypted) fail("Parquet file is encrypted, which is not supported");
    columns_ = map_schema(metadata_.schema);
    apply_arrow_schema(columns_, metadata_);
    std::int64_t rows = 0;
    for (const row_group & group : metadata_.row_groups) {
        if (group.columns.size() != columns_.size())
            fail("Parquet row group does not have one chunk per column");
        if (group.num_rows < 0 || group.num_rows > limits_.max_rows_per_row_group)
            fail(fmt::format("Parquet row group of {} rows", group.num_rows));
        for (std::size_t c = 0; c < columns_.size(); ++c)
            check_chunk_is_readable(columns_[c], group.columns[c]);
        first_rows_.push_back(rows);
        rows += group.num_rows;
        if (rows > std::numeric_limits<std::int64_t>::max() / 2) fail("Parquet file has too many rows");
    }
    if (rows != metadata_.num_rows)
        fail(fmt::format("Parquet footer counts {} rows but its row groups hold {}", metadata_.num_rows,
                         rows));
}

file_reader::~file_reader() = default;

// One row group being read: its batch, whose columns the tasks fill, and
// the failure of each column.
struct file_reader::group_in_flight
{
    std::size_t index = 0;
    std::shared_ptr<formats::arrow::record_batch> batch;
    std::vector<std::exception_ptr> failures;
    // Last: destroying the group waits for its tasks.
    util::background_tasks tasks;
};

void file_reader::start_groups()
{
    const auto & all = metadata_.row_groups;
    while (next_to_start_ < all.size() && in_flight_.size() < groups_read_together &&
           (in_flight_.empty() ||
            all[next_to_start_].total_byte_size <= read_together_bytes - bytes_in_flight_)) {
        const std::size_t index = next_to_start_;
        const row_group & group = all[index];
        auto & flight = *in_flight_.emplace_back(std::make_unique<group_in_flight>());
        ++next_to_start_;
        bytes_in_flight_ += group.total_byte_size;
        flight.index = index;
        flight.batch = std::make_shared<formats::arrow::record_batch>();
        auto & batch = *flight.batch;
        batch.num_rows = group.num_rows;
        batch.names.reserve(columns_.size());
        for (const leaf_column & column : columns_)
            batch.names.push_back(column.name);
        batch.columns.resize(columns_.size());
        flight.failures.resize(columns_.size());
        // Every task keeps its failure: the group fails with the first of
        // its columns', in its own turn, whatever the order they end in.
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            // A task that could not be handed out fails its column.
            try {
                flight.tasks.run_from_shared_queue([this, &flight, &group, c] {
                    try {
                        try {
                            flight.batch->columns[c] = decode_column_chunk(
                                *source_, footer_start_, columns_[c], *group.columns[c].meta_data,
                                first_rows_[flight.index], group.num_rows, limits_);
                        } catch (...) {
                            fail_within(fmt::format("Row group {}, column {} ('{}')", flight.index + 1, c + 1,
                                                    columns_[c].name));
                        }
                    } catch (...) {
                        flight.failures[c] = std::current_exception();
                    }
                });
            } catch (...) {
                flight.failures[c] = std::current_exception();
            }
        }
    }
}

std::shared_ptr<formats::arrow::record_batch> file_reader::read_row_group()
{
    start_groups();
    if (in_flight_.empty()) return nullptr;
    const std::unique_ptr<group_in_flight> flight = std::move(in_flight_.front());
    in_flight_.pop_front();
    flight->tasks.wait();
    bytes_in_flight_ -= metadata_.row_groups[flight->index].total_byte_size;
    // The group after the next is read while the caller works on this one.
    start_groups();
    for (const std::exception_ptr & failure : flight->failures)
        if (failure) std::rethrow_exception(failure);
    return flight->batch;
}

} // namespace yvo::formats::parquet
