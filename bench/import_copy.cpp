// IMPORT's reading of a delimited file and COPY's writing of one, each timed
// beside the plain system call that bounds it, in the same run:
//  - IMPORT: the CSV reader's batches converted cell by cell into the push
//    buffers (the push itself left out), beside read() of the same file in
//    blocks of the reader's size. Goal: at least a quarter of read()'s speed.
//  - COPY: the rows formatted into the output buffer and written 10 000 rows
//    a call, beside write() of as many bytes in 4 MiB blocks. Goal: at least
//    30 % of write()'s speed.
//  - COPY PARQUET: the same rows, as the Arrow columns the bulk reader hands
//    over, written through the Parquet writer (SNAPPY, the default option)
//    10 000 rows a call, beside COPY CSV of them (no goal: the figure says
//    what the binary format costs beside the text one).
// The counter "ratio" is subject time over baseline time; the goals are a
// ratio of at most 4 and at most 3.3.
//
// The statements whole, through yvo_query against three loopback test nodes
// (statement_*): IMPORT of 1 M rows of ($timestamp, x double, i int64,
// s string) from a Parquet and from a CSV file, the nodes acknowledging the
// pushes with prepared answers once they stored the rows of a first round,
// beside read() of the same file, and of a ZSTD Parquet file of 300 000 and
// of 3 000 000 such rows (statement_import_zstd_parquet_rows: the ratio over
// read() stays level where IMPORT is linear); COPY of the same rows from the nodes
// (which evaluate the select) into a Parquet and a CSV file, beside write()
// of as many bytes. With
// YVO_BENCH_FILES naming a folder, the files are written there and kept:
// bench/duckdb_side_by_side.mjs runs this program so and times DuckDB on the
// same files in the same run. IMPORT's counter cpu_ms is the process's CPU
// time an import (the client's, and the nodes' taking of the pushes they
// acknowledge). COPY's counters say what its flushes took in
// the timed rounds (flush_ms), what as many rounds took without any flush
// (unflushed_ms), and write() of as many bytes followed by fsync()
// (durable_plain_ms: the device's floor for a durable file of that size).
// YVO_BENCH_WRITE_BACK=0 leaves out COPY's write-back requests.

#include "acknowledged_pushes.hpp"
#include "side_by_side.hpp"

#include "formats/csv/csv_import_reader.hpp"
#include "formats/csv/csv_output.hpp"
#include "formats/parquet/file_writer.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"
#include "query/executors/import_cells.hpp"
#include "support/process_figures.hpp"
#include "util/sys/file_replacement.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::query;

// Rows of "$timestamp,x,i,s": about 64 bytes each.
const std::size_t import_rows = yvo::bench::once_sized<std::size_t>(2'000'000);
const std::size_t copy_rows = yvo::bench::once_sized<std::size_t>(2'000'000);

std::filesystem::path scratch(const char * name)
{
    return std::filesystem::temp_directory_path() /
           (std::string{"yvo-bench-"} + std::to_string(::getpid()) + name);
}

// Removes the generated file at exit, also when only some benchmarks run.
struct scratch_file
{
    std::filesystem::path path;
    ~scratch_file()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path & import_file()
{
    static const scratch_file file{[] {
        const auto at = scratch("-import.csv");
        std::ofstream out{at, std::ios::binary};
        out << "$timestamp,x,i,s\n";
        std::string line;
        for (std::size_t r = 0; r < import_rows; ++r) {
            line = "2024-01-01T00:";
            line += std::to_string(10 + r % 50) + ":" + std::to_string(10 + r % 49) + "." +
                    std::to_string(r % 1000);
            line += "," + std::to_string(static_cast<double>(r) * 0.25) + "," + std::to_string(r) + ",name " +
                    std::to_string(r % 977) + "\n";
            out << line;
        }
        return at;
    }()};
    return file.path;
}

std::size_t import_with_reader()
{
    arrow_csv_reader reader;
    if (reader.open(import_file(), ',', '"', true, {}) != yvo_e_ok) std::abort();
    const yvo_ts_column_type_t types[4] = {yvo_ts_column_timestamp, yvo_ts_column_double, yvo_ts_column_int64,
                                           yvo_ts_column_string};
    std::vector<send_buffer> buffers;
    for (const auto type : types)
        buffers.push_back(*make_send_buffer(type));
    std::vector<std::string> trace;
    error_sink sink{0, trace};
    std::size_t rows = 0;
    for (;;) {
        std::shared_ptr<yvo::formats::arrow::record_batch> batch;
        if (reader.read_next(batch) != yvo_e_ok) std::abort();
        if (!batch) break;
        for (std::size_t c = 0; c < 4; ++c)
            if (convert_cells(*batch->columns[c], {c + 1, "c", types[c]}, buffers[c], rows, sink, trace) !=
                yvo_e_ok)
                std::abort();
        rows += static_cast<std::size_t>(batch->num_rows);
        // A push would take the rows here; the buffers start again.
        for (auto & buffer : buffers)
            std::visit([](auto & values) { values.clear(); }, buffer);
    }
    return rows;
}

// read() of the whole file in blocks of `block` bytes.
std::size_t read_file_plainly(const std::string & path, std::size_t block_size)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> block(block_size);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
        total += static_cast<std::size_t>(n);
    ::close(fd);
    return total;
}

// write() of `bytes` bytes in blocks of 4 MiB; with `durably`, then
// fsync() of the file, the floor of any write that waits for the device.
std::size_t write_file_plainly(const std::string & path, std::size_t bytes, bool durably = false)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::vector<char> block(4 * 1024 * 1024, 'a');
    std::size_t total = 0;
    while (total < bytes) {
        const std::size_t size = std::min(block.size(), bytes - total);
        if (::write(fd, block.data(), size) != static_cast<ssize_t>(size)) std::abort();
        total += size;
    }
    if (durably && ::fsync(fd) != 0) std::abort();
    ::close(fd);
    return total;
}

std::size_t read_plainly()
{
    return read_file_plainly(import_file(), arrow_csv_reader::default_block_size);
}

void import_csv_beside_read(benchmark::State & state)
{
    (void)import_file();
    yvo::bench::side_by_side(state, import_with_reader, read_plainly);
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(import_file())) / (1 << 20);
}

// Rows of ($timestamp, x double, i int64, s string) in the push's layout.
struct row_columns
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> reals;
    std::vector<std::int64_t> ints;
    std::vector<std::string> texts;
    std::vector<yvo_string_t> strings;

    void point_strings_at_texts()
    {
        for (const auto & text : texts)
            strings.push_back({text.data(), text.size()});
    }
};

struct copy_rows_data : row_columns
{
    // The same rows as Arrow columns: times in nanoseconds, texts as
    // offsets and bytes.
    std::vector<std::int64_t> nanoseconds;
    std::vector<std::int32_t> text_offsets{0};
    std::string text_bytes;

    copy_rows_data()
    {
        for (std::size_t r = 0; r < copy_rows; ++r) {
            times.push_back(
                {1'704'067'200 + static_cast<std::int64_t>(r), static_cast<std::int64_t>(r % 1000) * 1000});
            reals.push_back(static_cast<double>(r) / 3);
            ints.push_back(static_cast<std::int64_t>(r) * 7919);
            texts.push_back("name, " + std::to_string(r % 977));
        }
        point_strings_at_texts();
        for (const auto & time : times)
            nanoseconds.push_back(time.tv_sec * 1'000'000'000 + time.tv_nsec);
        for (const auto & text : texts) {
            text_bytes += text;
            text_offsets.push_back(static_cast<std::int32_t>(text_bytes.size()));
        }
    }
};

const copy_rows_data & copy_data()
{
    static const copy_rows_data data;
    return data;
}

std::size_t copy_written_bytes = 0;

std::size_t copy_with_writers()
{
    const auto & data = copy_data();
    const ast::file_format_args format{};
    const auto path = scratch("-copy.csv");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    csv_buffer out;
    out.reserve(4 * 1024 * 1024);
    std::vector<column_writer> writers;
    for (const char * name : {"$timestamp", "x", "i", "s"})
        writers.emplace_back(name, format);
    writers[0].set_column(data.times.data(), copy_rows);
    writers[1].set_column(data.reals.data(), copy_rows);
    writers[2].set_column(data.ints.data(), copy_rows);
    writers[3].set_column(data.strings.data(), copy_rows);
    std::size_t total = 0;
    for (std::size_t row = 0; row < copy_rows; ++row) {
        write_row(out, writers, row, format);
        if ((row + 1) % 10'000 == 0 || row + 1 == copy_rows) {
            if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
            total += out.size();
            out.clear();
        }
    }
    ::close(fd);
    copy_written_bytes = total;
    return total;
}

std::size_t write_plainly()
{
    return write_file_plainly(scratch("-plain.csv"), copy_written_bytes);
}

void copy_csv_beside_write(benchmark::State & state)
{
    (void)copy_data();
    yvo::bench::side_by_side(state, copy_with_writers, write_plainly);
    state.counters["file_MiB"] = static_cast<double>(copy_written_bytes) / (1 << 20);
    std::error_code ignored;
    std::filesystem::remove(scratch("-copy.csv"), ignored);
    std::filesystem::remove(scratch("-plain.csv"), ignored);
}

class descriptor_sink final : public yvo::formats::parquet::byte_sink
{
  public:
    explicit descriptor_sink(int fd) : fd_{fd} {}
    void write(const void * bytes, std::size_t length) override
    {
        if (::write(fd_, bytes, length) != static_cast<ssize_t>(length)) std::abort();
    }

  private:
    int fd_;
};

std::size_t copy_as_parquet()
{
    namespace pq = yvo::formats::parquet;
    const auto & data = copy_data();
    const auto path = scratch("-copy.parquet");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    descriptor_sink sink{fd};
    pq::file_writer writer{
        sink, {{"$timestamp", "tsn:"}, {"x", "g"}, {"i", "l"}, {"s", "u"}}, pq::writer_options{}};
    for (std::size_t first = 0; first < copy_rows; first += 10'000) {
        const auto rows = static_cast<std::int64_t>(std::min<std::size_t>(10'000, copy_rows - first));
        const auto at = static_cast<std::int64_t>(first);
        // Fixed-width values are read from `offset` on; the offsets of a
        // text column start at its first row already (as the Arrow export
        // of a sliced array gives them).
        const pq::column_view views[4] = {
            {"tsn:", rows, at, nullptr, nullptr, data.nanoseconds.data()},
            {"g", rows, at, nullptr, nullptr, data.reals.data()},
            {"l", rows, at, nullptr, nullptr, data.ints.data()},
            {"u", rows, at, nullptr, data.text_offsets.data() + at, data.text_bytes.data()},
        };
        writer.write(views, rows);
    }
    writer.close();
    ::close(fd);
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

void copy_parquet_beside_copy_csv(benchmark::State & state)
{
    (void)copy_data();
    yvo::bench::side_by_side(state, copy_as_parquet, copy_with_writers);
    state.counters["parquet_MiB"] =
        static_cast<double>(std::filesystem::file_size(scratch("-copy.parquet"))) / (1 << 20);
    std::error_code ignored;
    std::filesystem::remove(scratch("-copy.parquet"), ignored);
    std::filesystem::remove(scratch("-copy.csv"), ignored);
}

// The statements whole (see the top of the file).

const std::int64_t statement_rows = yvo::bench::once_sized<std::int64_t>(1'000'000);
constexpr std::int64_t statement_first_second = 1'704'067'200; // 2024-01-01
// Rows 400 ms apart: five one-day shards, so that IMPORT pushes a sorted
// file in windows.
constexpr std::int64_t statement_step_ns = 400'000'000;
// Row groups of the Parquet file: about what common writers choose.
constexpr std::int64_t statement_row_group_rows = 1 << 17;

boost::asio::const_buffer column_name(std::string_view text)
{
    return {text.data(), text.size()};
}

// The folder of the statements' files: YVO_BENCH_FILES when set (the files
// stay), else a scratch folder removed at exit.
struct statement_folder
{
    std::filesystem::path path;
    bool keep = false;

    statement_folder()
    {
        const char * given = std::getenv("YVO_BENCH_FILES");
        keep = given != nullptr && *given != '\0';
        path = keep ? std::filesystem::path{given} : scratch("-statements");
        std::filesystem::create_directories(path);
    }
    ~statement_folder()
    {
        std::error_code ignored;
        if (!keep) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const char * name) const { return (path / name).string(); }
};

const statement_folder & statement_files()
{
    static const statement_folder folder;
    return folder;
}

// The rows of the statements.
struct statement_rows_data : row_columns
{
    explicit statement_rows_data(std::int64_t rows = statement_rows)
    {
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t ns = r * statement_step_ns;
            times.push_back({statement_first_second + ns / 1'000'000'000, ns % 1'000'000'000});
            reals.push_back(static_cast<double>(r) * 0.25 - 1000);
            ints.push_back(r * 7919 - 1'000'000'000);
            texts.push_back("name " + std::to_string(r % 977));
        }
        point_strings_at_texts();
    }
};

const statement_rows_data & statement_data()
{
    static const statement_rows_data data;
    return data;
}

// The file IMPORT reads: the rows as COPY would write them.
void write_statement_csv(const std::string & path)
{
    const auto & data = statement_data();
    const ast::file_format_args format{};
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    csv_buffer out;
    std::vector<column_writer> writers;
    for (const char * name : {"$timestamp", "x", "i", "s"})
        writers.emplace_back(name, format);
    writers[0].set_column(data.times.data(), data.times.size());
    writers[1].set_column(data.reals.data(), data.reals.size());
    writers[2].set_column(data.ints.data(), data.ints.size());
    writers[3].set_column(data.strings.data(), data.strings.size());
    out.append(std::string_view{"$timestamp,x,i,s\n"});
    for (std::size_t row = 0; row < data.times.size(); ++row) {
        write_row(out, writers, row, format);
        if (out.size() >= (1 << 20)) {
            file.write(out.data(), static_cast<std::streamsize>(out.size()));
            out.clear();
        }
    }
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) std::abort();
}

void write_parquet_rows(const std::string & path, const statement_rows_data & data,
                        yvo::formats::parquet::codec compression)
{
    namespace pq = yvo::formats::parquet;
    const auto rows = static_cast<std::int64_t>(data.times.size());
    std::vector<std::int64_t> nanoseconds;
    std::vector<std::int32_t> offsets{0};
    std::string bytes;
    for (const auto & time : data.times)
        nanoseconds.push_back(time.tv_sec * 1'000'000'000 + time.tv_nsec);
    for (const auto & text : data.texts) {
        bytes += text;
        offsets.push_back(static_cast<std::int32_t>(bytes.size()));
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    descriptor_sink sink{fd};
    pq::writer_options options;
    options.compression = compression;
    options.row_group_rows = statement_row_group_rows;
    pq::file_writer writer{sink, {{"$timestamp", "tsn:"}, {"x", "g"}, {"i", "l"}, {"s", "u"}}, options};
    const pq::column_view views[4] = {
        {"tsn:", rows, 0, nullptr, nullptr, nanoseconds.data()},
        {"g", rows, 0, nullptr, nullptr, data.reals.data()},
        {"l", rows, 0, nullptr, nullptr, data.ints.data()},
        {"u", rows, 0, nullptr, offsets.data(), bytes.data()},
    };
    writer.write(views, rows);
    writer.close();
    ::close(fd);
}

void write_statement_parquet(const std::string & path)
{
    write_parquet_rows(path, statement_data(), yvo::formats::parquet::codec::snappy);
}

// Three nodes; table "t" holds the rows COPY reads, table "imported" takes
// what IMPORT writes and is emptied between rounds.
struct statement_session
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{3, 0}};
    yvo_handle_t handle = yvo_open_tcp();
    bool ready = false;

    statement_session()
    {
        nodes.keep_request_payloads(false);
        yvo::kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{86'400'000};
        schema.columns = {{column_name("x"), yvo::kernel::column_type::double_, 0, {}},
                          {column_name("i"), yvo::kernel::column_type::int64, 1, {}},
                          {column_name("s"), yvo::kernel::column_type::string, 2, {}}};
        nodes.tables().put("t", schema);
        nodes.tables().put("imported", schema);
        if (handle == nullptr || yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) return;
        (void)yvo_option_set_timeout(handle, 120'000);
        const auto & data = statement_data();
        const yvo_exp_batch_push_column_t columns[3] = {{"x", yvo_ts_column_double, data.reals.data()},
                                                        {"i", yvo_ts_column_int64, data.ints.data()},
                                                        {"s", yvo_ts_column_string, data.strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {data.times.size(), 3, data.times.data(), columns};
        ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }
    ~statement_session()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    bool query(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        if (result != nullptr) yvo_release(handle, result);
        return code == yvo_e_ok;
    }

    void empty_imported()
    {
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes.pushes(n).remove_table("imported");
    }
};

// One round untimed first, whose rows the nodes decode and store. The timed
// rounds are the client alone: the nodes acknowledge each push with a
// prepared answer at once, without reading it, as a cluster that stores the
// rows on its own machines meanwhile would let the client go on. One such
// round runs untimed too, so that neither side's first buffers count (DuckDB
// is timed after an untimed round as well): the stored round overlaps its
// reads and pushes otherwise, and leaves the client's buffers other sizes.
template <typename Write>
void import_statement_beside_read(benchmark::State & state, const char * file_name,
                                  const char * format_option, Write write_file)
{
    statement_session session;
    if (!session.ready) return state.SkipWithError("the test cluster did not take the rows");
    const std::string path = statement_files().file(file_name);
    write_file(path);
    const std::string statement =
        fmt::format("IMPORT INTO imported FILES (uris = ['{}']{})", path, format_option);
    if (!session.query(statement)) return state.SkipWithError("IMPORT failed");
    session.empty_imported();
    yvo::bench::acknowledge_pushes(session.nodes);
    if (!session.query(statement)) return state.SkipWithError("IMPORT failed");
    session.empty_imported();
    double ours = 0;
    double plain = 0;
    double cpu = 0;
    for (auto _ : state) {
        auto start = yvo::bench::clock_type::now();
        const double cpu_before = yvo::test::cpu_seconds();
        if (!session.query(statement)) return state.SkipWithError("IMPORT failed");
        cpu += yvo::test::cpu_seconds() - cpu_before;
        ours += yvo::bench::seconds_since(start);
        start = yvo::bench::clock_type::now();
        benchmark::DoNotOptimize(read_file_plainly(path, 4 * 1024 * 1024));
        plain += yvo::bench::seconds_since(start);
        state.PauseTiming();
        session.empty_imported();
        state.ResumeTiming();
    }
    yvo::bench::report(state, ours, plain);
    state.counters["cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

void statement_import_parquet_beside_read(benchmark::State & state)
{
    import_statement_beside_read(state, "import.parquet", ", format = parquet", write_statement_parquet);
}

void statement_import_csv_beside_read(benchmark::State & state)
{
    import_statement_beside_read(state, "import.csv", "", write_statement_csv);
}

// A ZSTD Parquet file of 300 000 and of 3 000 000 rows (a hundredth of each
// once through), each row as above: the ratio stays level where IMPORT is
// linear in the rows, as read() is.
void statement_import_zstd_parquet_rows(benchmark::State & state)
{
    const statement_rows_data data{yvo::bench::once_sized<std::int64_t>(state.range(0))};
    import_statement_beside_read(state, "import_rows.parquet", ", format = parquet",
                                 [&data](const std::string & path) {
                                     write_parquet_rows(path, data, yvo::formats::parquet::codec::zstd);
                                 });
    state.counters["rows"] = static_cast<double>(data.times.size());
}

// The time COPY's flushes take (fsync of the file and of its folder), put
// through the replacement's seam while the rounds are timed; or, with
// `skip`, no flush at all, to time the statement without it.
struct timed_flushes
{
    static inline double seconds = 0;
    static inline bool skip = false;
    yvo::sys::replacement_calls previous = yvo::sys::replacement_system_calls();

    explicit timed_flushes(bool skipping)
    {
        seconds = 0;
        skip = skipping;
        system_sync = previous.sync;
        yvo::sys::replacement_system_calls().sync = timed_sync;
        // YVO_BENCH_WRITE_BACK=0: COPY as it was before it asked for
        // write-back while writing, for an A/B on the same machine.
        const char * write_back = std::getenv("YVO_BENCH_WRITE_BACK");
        if (write_back != nullptr && std::string_view{write_back} == "0")
            yvo::sys::replacement_system_calls().start_write_back = no_write_back;
    }
    ~timed_flushes() { yvo::sys::replacement_system_calls() = previous; }
    timed_flushes(const timed_flushes &) = delete;
    timed_flushes & operator=(const timed_flushes &) = delete;

  private:
    static inline int (*system_sync)(int) noexcept = nullptr;
    static int no_write_back(int, std::uint64_t, std::uint64_t) noexcept { return 0; }
    static int timed_sync(int descriptor) noexcept
    {
        if (skip) return 0;
        const auto start = yvo::bench::clock_type::now();
        const int result = system_sync(descriptor);
        seconds += yvo::bench::seconds_since(start);
        return result;
    }
};

void copy_statement_beside_write(benchmark::State & state, const char * file_name, const char * format)
{
    statement_session session;
    if (!session.ready) return state.SkipWithError("the test cluster did not take the rows");
    const std::string path = statement_files().file(file_name);
    const std::string plain_path = statement_files().file("plain.bytes");
    const std::string statement =
        fmt::format("COPY (SELECT $timestamp, x, i, s FROM t) INTO '{}' FORMAT {}", path, format);
    if (!session.query(statement)) return state.SkipWithError("COPY failed");
    const auto bytes = static_cast<std::size_t>(std::filesystem::file_size(path));
    double ours = 0;
    double plain = 0;
    double flushes = 0;
    for (auto _ : state) {
        const timed_flushes timed{false};
        auto start = yvo::bench::clock_type::now();
        if (!session.query(statement)) return state.SkipWithError("COPY failed");
        ours += yvo::bench::seconds_since(start);
        flushes += timed_flushes::seconds;
        start = yvo::bench::clock_type::now();
        benchmark::DoNotOptimize(write_file_plainly(plain_path, bytes));
        plain += yvo::bench::seconds_since(start);
    }
    yvo::bench::report(state, ours, plain);
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["flush_ms"] = flushes * 1e3 / rounds;
    // As many rounds again without any flush: what the statement costs
    // without durability, beside what it costs with it.
    double unflushed = 0;
    {
        const timed_flushes skipped{true};
        for (std::int64_t round = 0; round < state.iterations(); ++round) {
            const auto start = yvo::bench::clock_type::now();
            if (!session.query(statement)) return state.SkipWithError("COPY failed");
            unflushed += yvo::bench::seconds_since(start);
        }
    }
    state.counters["unflushed_ms"] = unflushed * 1e3 / rounds;
    double durable_plain = 0;
    for (std::int64_t round = 0; round < state.iterations(); ++round) {
        const auto start = yvo::bench::clock_type::now();
        benchmark::DoNotOptimize(write_file_plainly(plain_path, bytes, true));
        durable_plain += yvo::bench::seconds_since(start);
    }
    state.counters["durable_plain_ms"] = durable_plain * 1e3 / rounds;
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1 << 20);
    std::error_code ignored;
    std::filesystem::remove(plain_path, ignored);
}

void statement_copy_parquet_beside_write(benchmark::State & state)
{
    copy_statement_beside_write(state, "copy.parquet", "PARQUET");
}

void statement_copy_csv_beside_write(benchmark::State & state)
{
    copy_statement_beside_write(state, "copy.csv", "CSV");
}

BENCHMARK(import_csv_beside_read)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(copy_csv_beside_write)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(copy_parquet_beside_copy_csv)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_import_parquet_beside_read)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_import_zstd_parquet_rows)
    ->Arg(300'000)
    ->Arg(3'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_import_csv_beside_read)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_copy_parquet_beside_write)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(statement_copy_csv_beside_write)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
