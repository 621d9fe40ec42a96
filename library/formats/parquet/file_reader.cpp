#include "formats/parquet/file_reader.hpp"

#include "formats/parquet/columns_side_by_side.hpp"
#include "formats/parquet/format_error.hpp"
#include "formats/parquet/page_codecs.hpp"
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
    explicit file_source(const std::string & path) : _file{sys::input_file::open(path)}
    {
        if (!_file) fail(fmt::format("Cannot read '{}': {}.", path, _file.refusal().reason()));
    }

    std::uint64_t size() const override { return _file.size(); }

    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset > size() || out.size() > size() - offset) fail("Parquet read past the end of the file");
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(_file.fd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) fail(fmt::format("Parquet file read failed: {}", got < 0 ? std::strerror(errno) : "file shrank"));
            done += static_cast<std::size_t>(got);
        }
    }

  private:
    sys::input_file _file;
};

class memory_source final : public byte_source
{
  public:
    explicit memory_source(std::span<const std::uint8_t> bytes) : _bytes{bytes} {}
    std::uint64_t size() const override { return _bytes.size(); }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset > _bytes.size() || out.size() > _bytes.size() - offset) fail("Parquet read past the end of the file");
        if (!out.empty()) std::memcpy(out.data(), _bytes.data() + offset, out.size());
    }

  private:
    std::span<const std::uint8_t> _bytes;
};

void check_chunk_is_readable(const leaf_column & leaf, const column_chunk & chunk)
{
    if (chunk.encrypted) fail("Parquet file is encrypted, which is not supported");
    if (chunk.external) fail(fmt::format("Parquet column '{}' lives in another file, which is not supported", leaf.name));
    if (!chunk.meta_data) fail(fmt::format("Parquet column '{}' lacks its column metadata", leaf.name));
    const column_metadata & meta = *chunk.meta_data;
    if (meta.type != leaf.physical) fail(fmt::format("Parquet column '{}' changes its physical type", leaf.name));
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
    : _source{std::move(source)}, _limits{limits}
{
    const std::uint64_t size = _source->size();
    if (size < 12) fail("Parquet file is shorter than its file_magic and footer length");
    std::uint8_t head[4];
    std::uint8_t tail[8];
    _source->read_at(0, head);
    _source->read_at(size - 8, tail);
    if (std::memcmp(tail + 4, encrypted_magic, 4) == 0) fail("Parquet file is encrypted, which is not supported");
    if (std::memcmp(head, file_magic, 4) != 0 || std::memcmp(tail + 4, file_magic, 4) != 0)
        fail("file is not a Parquet file (magic bytes missing)");
    std::uint32_t footer_length;
    std::memcpy(&footer_length, tail, 4);
    if (footer_length > size - 12) fail("Parquet footer length runs past the start of the file");
    _footer_start = size - 8 - footer_length;
    std::vector<std::uint8_t> footer(footer_length);
    _source->read_at(_footer_start, footer);
    _metadata = decode_file_metadata(footer);
    if (_metadata.encrypted) fail("Parquet file is encrypted, which is not supported");
    _columns = map_schema(_metadata.schema);
    std::int64_t rows = 0;
    for (const row_group & group : _metadata.row_groups) {
        if (group.columns.size() != _columns.size()) fail("Parquet row group does not have one chunk per column");
        if (group.num_rows < 0 || group.num_rows > _limits.max_rows_per_row_group)
            fail(fmt::format("Parquet row group of {} rows", group.num_rows));
        for (std::size_t c = 0; c < _columns.size(); ++c) check_chunk_is_readable(_columns[c], group.columns[c]);
        rows += group.num_rows;
        if (rows > std::numeric_limits<std::int64_t>::max() / 2) fail("Parquet file has too many rows");
    }
    if (rows != _metadata.num_rows)
        fail(fmt::format("Parquet footer counts {} rows but its row groups hold {}", _metadata.num_rows, rows));
}

file_reader::~file_reader() = default;

std::shared_ptr<formats::arrow::record_batch> file_reader::read_row_group()
{
    if (!_ahead.empty()) {
        const read_ahead_group ahead = std::move(_ahead.front());
        _ahead.pop_front();
        ++_next_group;
        if (ahead.failure) std::rethrow_exception(ahead.failure);
        return ahead.batch;
    }
    if (_next_group >= _metadata.row_groups.size()) return nullptr;
    const std::size_t first = _next_group;
    // The groups after it are read beside it while they are small enough
    // to be held at once: a row group's columns alone keep few of the
    // workers busy, and most of a column's time is waiting on memory.
    const auto & all = _metadata.row_groups;
    std::size_t groups = 1;
    std::int64_t bytes = all[first].total_byte_size;
    while (groups < groups_read_together && first + groups < all.size() &&
           all[first + groups].total_byte_size <= read_together_bytes - bytes)
        bytes += all[first + groups++].total_byte_size;
    const std::size_t width = _columns.size();
    std::vector<std::shared_ptr<formats::arrow::record_batch>> batches;
    for (std::size_t g = 0; g < groups; ++g) {
        auto & batch = *batches.emplace_back(std::make_shared<formats::arrow::record_batch>());
        batch.num_rows = all[first + g].num_rows;
        batch.names.reserve(width);
        for (const leaf_column & column : _columns)
            batch.names.push_back(column.name);
        batch.columns.resize(width);
    }
    // Each group fails alone, with the first of its columns' failures, in
    // its own turn.
    std::vector<std::exception_ptr> failures(groups * width);
    for_each_column_side_by_side(groups * width, [&](std::size_t i) {
        const std::size_t g = i / width;
        const std::size_t c = i % width;
        const row_group & group = all[first + g];
        try {
            try {
                batches[g]->columns[c] =
                    read_column_chunk(*_source, _footer_start, _columns[c], *group.columns[c].meta_data,
                                      group.num_rows, _limits);
            } catch (...) {
                fail_within(
                    fmt::format("Row group {}, column {} ('{}')", first + g + 1, c + 1, _columns[c].name));
            }
        } catch (...) {
            failures[i] = std::current_exception();
        }
    });
    const auto failure_of = [&](std::size_t g) {
        const auto begin = failures.begin() + static_cast<std::ptrdiff_t>(g * width);
        const auto at = std::find_if(begin, begin + static_cast<std::ptrdiff_t>(width),
                                     [](const std::exception_ptr & e) { return e != nullptr; });
        return at == begin + static_cast<std::ptrdiff_t>(width) ? std::exception_ptr{} : *at;
    };
    for (std::size_t g = 1; g < groups; ++g)
        _ahead.push_back({batches[g], failure_of(g)});
    ++_next_group;
    if (const auto failure = failure_of(0)) std::rethrow_exception(failure);
    return batches[0];
}

} // namespace yvo::formats::parquet
