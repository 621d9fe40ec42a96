// The test node itself at growing sizes, through the flat interface against
// one loopback node: what a whole-range test costs as its data grows. The
// node, not the library, is what is timed here; each benchmark reports the
// cost per unit of work ("us_per_shard", "us_per_table", "ns_per_row_term"),
// which stays flat while the node's cost is linear in what it reads.
//   count_over_hourly_shards/Y  `SELECT count(x)` over Y years of hourly
//                               shards, one row each
//   list_hourly_shards/Y        yvo_ts_get_shards over the same shards (what
//                               every bulk reader asks first)
//   bulk_read_hourly_shards/Y   the bulk reader over the same rows
//   bulk_read_blocks_hourly_shards/Y  the same in blocks of 100 000 rows
//   copy_csv_hourly_shards/Y    COPY of the same rows into a CSV file
//   remove_tables/N             removing N one-row tables, one by one
//   anded_conditions/K          K ANDed comparisons over 500 000 rows
//   stored_row_bytes/N/L/S      what N rows (a double, an int64 and an
//                               8-byte string a row, pushed 10 000 at a
//                               time into 3 nodes, or S at a time after a
//                               first 10 000) cost in the heap, per row
//                               ("heap_bytes_per_row") against the row's own
//                               bytes ("row_value_bytes")
//   idle_growth/N/L             the heap growth per statement over N
//                               statements (counts, selects, UPDATE and
//                               DELETE that change no row) once the rows are
//                               stored: no row is added, so nothing should
//                               grow
//
// L 0 runs the nodes as yvo-test-node runs them (no log of requests), L 1 as
// the tests do (every request logged).
//
// The bulk reader and COPY also report the process's CPU time over the wall
// time ("cpu_per_wall") and, from the second size on, how CPU and wall time
// grow per tenfold years against the first size of the same run
// ("cpu_growth_x10", "wall_growth_x10"; 10 is linear). The node then counts
// in the CPU time unless it runs apart: with YVO_BENCH_NODES set to a
// cluster's URI (`yvo-test-node --nodes 3` prints one) the benchmarks use
// that cluster instead of one in-process node, and the CPU is the client's.
// YVO_BENCH_COPY_DIR keeps COPY's files in that folder (copy_Y.csv).

#include <yvo/yvo.h>

#include "node/test_node.hpp"

#include "once_through.hpp"
#include "outside_nodes.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using yvo::bench::outside_nodes;
using yvo::bench::process_cpu_seconds;

constexpr std::int64_t hour = 3600;
constexpr std::int64_t year_hours = 365 * 24;
// 2020-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'577'836'800;

// One node (or the cluster of YVO_BENCH_NODES), a handle connected to it,
// and a table `name` (`x` double), `rows` rows `step` seconds apart.
struct session
{
    std::optional<yvo::test_node::cluster> nodes;
    yvo_handle_t handle = nullptr;
    bool ready = false;

    session()
    {
        const char * outside = outside_nodes();
        const std::string uri =
            outside != nullptr ? outside : nodes.emplace(yvo::test_node::cluster_options{.nodes = 1}).uri();
        ready = yvo_open(&handle, yvo_p_tcp) == yvo_e_ok && yvo_connect(handle, uri.c_str()) == yvo_e_ok;
    }

    session(const char * name, std::size_t rows, std::int64_t step, std::uint64_t shard_ms) : session()
    {
        // An outside cluster may keep the table of an earlier run.
        if (ready && !nodes) yvo_remove(handle, name);
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double}};
        ready = ready && yvo_ts_create(handle, name, shard_ms, columns, 2) == yvo_e_ok;
        // A year of rows a push, so that the pushing client's memory stays
        // that of one year at every size.
        constexpr std::size_t chunk = year_hours;
        std::vector<yvo_timespec_t> times;
        std::vector<double> xs;
        for (std::size_t first = 0; ready && first < rows; first += chunk) {
            const std::size_t count = std::min(chunk, rows - first);
            times.resize(count);
            xs.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t r = first + i;
                times[i] = {first_second + static_cast<std::int64_t>(r) * step, 0};
                xs[i] = static_cast<double>(r % 1000);
            }
            const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()}};
            yvo_exp_batch_push_table_t table{};
            table.name = name;
            table.data = {count, 1, times.data(), values};
            ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
        }
    }

    ~session()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    session(const session &) = delete;
    session & operator=(const session &) = delete;

    // The count a statement gives; -1 on a failure.
    std::int64_t count(const std::string & text) const
    {
        yvo_query_result_t * result = nullptr;
        if (yvo_query(handle, text.c_str(), &result) != yvo_e_ok || result == nullptr) return -1;
        std::int64_t value = -1;
        if (result->row_count == 1 && result->column_count == 1)
            value = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
        yvo_release(handle, result);
        return value;
    }

    // Whether a statement succeeds.
    bool run(const std::string & text) const
    {
        yvo_query_result_t * result = nullptr;
        const bool done = yvo_query(handle, text.c_str(), &result) == yvo_e_ok;
        if (result != nullptr) yvo_release(handle, result);
        return done;
    }
};

// Wall time of the timed part, to report a cost per unit of work beside it.
class wall_time
{
  public:
    void start() { began_ = std::chrono::steady_clock::now(); }
    void stop()
    {
        seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    }
    double seconds() const noexcept { return seconds_; }
    // Microseconds per unit of `units` of work each iteration.
    void report(benchmark::State & state, const char * name, double units, double scale = 1e6) const
    {
        if (state.iterations() != 0)
            state.counters[name] = seconds_ * scale / units / static_cast<double>(state.iterations());
    }

  private:
    std::chrono::steady_clock::time_point began_;
    double seconds_ = 0;
};

// CPU and wall time of the timed part, per iteration, and their growth
// against the first size that a benchmark ran in this process.
class cpu_and_wall
{
  public:
    void start()
    {
        cpu_began_ = process_cpu_seconds();
        wall_.start();
    }
    void stop()
    {
        wall_.stop();
        cpu_ += process_cpu_seconds() - cpu_began_;
    }
    // `size` is the benchmark's argument, `units` the work of an iteration.
    void report(benchmark::State & state, const char * benchmark, std::int64_t size, double units)
    {
        wall_.report(state, "us_per_shard", units);
        if (state.iterations() == 0) return;
        const double iterations = static_cast<double>(state.iterations());
        const double cpu = cpu_ / iterations;
        const double wall = wall_.seconds() / iterations;
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
        static std::map<std::string, std::tuple<std::int64_t, double, double>> firsts;
        const auto [first, inserted] = firsts.try_emplace(benchmark, size, cpu, wall);
        if (inserted || size <= std::get<0>(first->second)) return;
        const auto & [first_size, first_cpu, first_wall] = first->second;
        // Per tenfold size: the ratio to the power of 1 / log10(size ratio).
        const double tenfolds = std::log10(static_cast<double>(size) / static_cast<double>(first_size));
        state.counters["cpu_growth_x10"] = std::pow(cpu / first_cpu, 1 / tenfolds);
        state.counters["wall_growth_x10"] = std::pow(wall / first_wall, 1 / tenfolds);
    }

  private:
    wall_time wall_;
    double cpu_began_ = 0;
    double cpu_ = 0;
};

std::string hourly_name(std::int64_t years)
{
    return "hourly_" + std::to_string(years);
}

// The hourly table of `years`, kept for the run (pushing it is not timed).
const session & hourly(std::int64_t years)
{
    static std::map<std::int64_t, std::unique_ptr<session>> sessions;
    auto & made = sessions[years];
    if (!made)
        made = std::make_unique<session>(hourly_name(years).c_str(),
                                         static_cast<std::size_t>(years * year_hours), hour, 3'600'000);
    return *made;
}

std::string whole_range(std::int64_t years)
{
    return " FROM " + hourly_name(years) + " IN RANGE(2020-01-01, +" + std::to_string(years * 365) + "d)";
}

void count_over_hourly_shards(benchmark::State & state)
{
    const auto years = state.range(0);
    const auto & s = hourly(years);
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    const auto text = "SELECT count(x)" + whole_range(years);
    wall_time wall;
    for (auto _ : state) {
        wall.start();
        const auto counted = s.count(text);
        wall.stop();
        if (counted != years * year_hours) return state.SkipWithError("a wrong count");
    }
    wall.report(state, "us_per_shard", static_cast<double>(years * year_hours));
}

void list_hourly_shards(benchmark::State & state)
{
    const auto years = state.range(0);
    const auto & s = hourly(years);
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    wall_time wall;
    for (auto _ : state) {
        std::int64_t * shards = nullptr;
        std::uint64_t count = 0;
        wall.start();
        const yvo_error_t listed = yvo_ts_get_shards(s.handle, hourly_name(years).c_str(), &shards, &count);
        wall.stop();
        yvo_release(s.handle, shards);
        if (listed != yvo_e_ok || count != static_cast<std::uint64_t>(years * year_hours))
            return state.SkipWithError("a wrong listing");
    }
    wall.report(state, "us_per_shard", static_cast<double>(years * year_hours));
}

// The bulk reader over Y years in blocks of `block_rows` rows (0: one block
// of every row). A read in blocks sends each pass as several batches at once,
// so that many node groups fold their replies at the same time.
void bulk_read(benchmark::State & state, const char * benchmark, std::size_t block_rows)
{
    const auto years = state.range(0);
    const auto & s = hourly(years);
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    const auto rows = static_cast<std::size_t>(years * year_hours);
    const char * wanted[] = {"x"};
    const auto name = hourly_name(years);
    const yvo_bulk_reader_table_t tables[] = {{name.c_str(), nullptr, 0}};
    cpu_and_wall timing;
    for (auto _ : state) {
        timing.start();
        yvo_bulk_reader_t reader = nullptr;
        yvo_exp_batch_push_table_data_t * block = nullptr;
        std::size_t read = 0;
        bool failed = yvo_bulk_reader_fetch(s.handle, wanted, 1, tables, 1, &reader) != yvo_e_ok;
        while (!failed) {
            const auto code = yvo_bulk_reader_get_data(reader, &block, block_rows);
            if (code == yvo_e_iterator_end) break;
            failed = code != yvo_e_ok;
            if (block != nullptr) {
                read += block->row_count;
                yvo_release(s.handle, block);
                block = nullptr;
            }
        }
        if (reader != nullptr) yvo_release(s.handle, reader);
        timing.stop();
        if (failed || read != rows) return state.SkipWithError("rows are missing");
    }
    timing.report(state, benchmark, years, static_cast<double>(rows));
}

void bulk_read_hourly_shards(benchmark::State & state)
{
    bulk_read(state, "bulk_read", 0);
}

void bulk_read_blocks_hourly_shards(benchmark::State & state)
{
    bulk_read(state, "bulk_read_blocks", yvo::bench::once_sized<std::size_t>(100'000));
}

void copy_csv_hourly_shards(benchmark::State & state)
{
    const auto years = state.range(0);
    const auto & s = hourly(years);
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    // YVO_BENCH_COPY_DIR keeps the files there, to compare two builds' output.
    const char * kept = std::getenv("YVO_BENCH_COPY_DIR");
    const auto path = kept != nullptr
                          ? std::filesystem::path{kept} / ("copy_" + std::to_string(years) + ".csv")
                          : std::filesystem::temp_directory_path() /
                                ("yvo_bench_copy_" + std::to_string(getpid()) + ".csv");
    const auto text =
        "COPY (SELECT $timestamp, x" + whole_range(years) + ") INTO '" + path.string() + "' FORMAT CSV";
    cpu_and_wall timing;
    for (auto _ : state) {
        timing.start();
        const bool copied = s.run(text);
        timing.stop();
        if (!copied) return state.SkipWithError("COPY failed");
    }
    std::error_code ignored;
    if (kept == nullptr) std::filesystem::remove(path, ignored);
    timing.report(state, "copy_csv", years, static_cast<double>(years * year_hours));
}

void remove_tables(benchmark::State & state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    std::optional<session> made;
    wall_time wall;
    for (auto _ : state) {
        state.PauseTiming();
        made.reset();
        auto & s = made.emplace();
        std::vector<std::string> names;
        std::vector<yvo_exp_batch_push_table_t> tables(count);
        const yvo_timespec_t time{first_second, 0};
        const double x = 1;
        const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, &x}};
        for (std::size_t i = 0; i < count; ++i)
            names.push_back("t" + std::to_string(i));
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double}};
        bool created = s.ready;
        for (std::size_t i = 0; i < count; ++i) {
            created = created && yvo_ts_create(s.handle, names[i].c_str(), 3'600'000, columns, 2) == yvo_e_ok;
            tables[i].name = names[i].c_str();
            tables[i].data = {1, 1, &time, values};
        }
        if (!created ||
            yvo_exp_batch_push(s.handle, yvo_exp_batch_push_fast, tables.data(), nullptr, count) != yvo_e_ok)
            return state.SkipWithError("the tables were not pushed");
        state.ResumeTiming();
        wall.start();
        for (const auto & name : names)
            if (yvo_remove(s.handle, name.c_str()) != yvo_e_ok)
                return state.SkipWithError("a removal failed");
        wall.stop();
    }
    wall.report(state, "us_per_table", static_cast<double>(count));
}

void anded_conditions(benchmark::State & state)
{
    const std::size_t rows = yvo::bench::once_sized<std::size_t>(500'000);
    const auto terms = state.range(0);
    // 500 000 rows at one time, in one daily shard.
    static const session s{"anded", rows, 0, 86'400'000};
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    std::string text = "SELECT count(x) FROM anded IN RANGE(2020-01-01, +1d) WHERE x > -1";
    for (std::int64_t k = 1; k < terms; ++k)
        text += " AND x > -" + std::to_string(k + 1);
    wall_time wall;
    for (auto _ : state) {
        wall.start();
        const auto counted = s.count(text);
        wall.stop();
        if (counted != static_cast<std::int64_t>(rows)) return state.SkipWithError("a wrong count");
    }
    wall.report(state, "ns_per_row_term", static_cast<double>(rows) * static_cast<double>(terms), 1e9);
}

// What the allocator hands out, small blocks and mapped ones.
double heap_bytes()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Three nodes as yvo-test-node runs them, a handle connected to them and a
// table `mem` ($timestamp, x double, n int64, s string) with `rows` rows, one
// a second, pushed 10 000 at a time. `heap_growth` is what storing them added.
struct stored_rows
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{.nodes = 3}};
    yvo_handle_t handle = nullptr;
    bool ready = false;
    double heap_growth = 0;

    // `small`: after a first push of 10 000 rows, the rows go `small` at a
    // time (0: 10 000 at a time), as INSERTs after a bulk push do.
    stored_rows(std::size_t rows, bool logged, std::size_t small = 0)
    {
        nodes.keep_request_log(logged);
        ready =
            yvo_open(&handle, yvo_p_tcp) == yvo_e_ok && yvo_connect(handle, nodes.uri().c_str()) == yvo_e_ok;
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double},
                                                {"n", yvo_ts_column_int64},
                                                {"s", yvo_ts_column_string}};
        ready = ready && yvo_ts_create(handle, "mem", 3'600'000, columns, 4) == yvo_e_ok;
        constexpr std::size_t chunk = 10'000;
        std::vector<yvo_timespec_t> times(chunk);
        std::vector<double> xs(chunk);
        std::vector<std::int64_t> ns(chunk);
        std::vector<std::string> texts(chunk);
        std::vector<yvo_string_t> ss(chunk);
        const double before = heap_bytes();
        for (std::size_t first = 0; ready && first < rows;) {
            const std::size_t count = std::min(first == 0 || small == 0 ? chunk : small, rows - first);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t r = first + i;
                times[i] = {first_second + static_cast<std::int64_t>(r), 0};
                xs[i] = static_cast<double>(r % 1000);
                ns[i] = static_cast<std::int64_t>(r);
                texts[i] = fmt_row(r);
                ss[i] = {texts[i].data(), texts[i].size()};
            }
            const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()},
                                                          {"n", yvo_ts_column_int64, ns.data()},
                                                          {"s", yvo_ts_column_string, ss.data()}};
            yvo_exp_batch_push_table_t table{};
            table.name = "mem";
            table.data = {count, 3, times.data(), values};
            ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
            first += count;
        }
        heap_growth = heap_bytes() - before;
    }

    ~stored_rows()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    stored_rows(const stored_rows &) = delete;
    stored_rows & operator=(const stored_rows &) = delete;

    // An 8-byte text a row.
    static std::string fmt_row(std::size_t row)
    {
        std::string text = std::to_string(row % 100'000'000);
        return std::string(8 - text.size(), '0') + text;
    }

    bool run(const std::string & text) const
    {
        yvo_query_result_t * result = nullptr;
        const bool done = yvo_query(handle, text.c_str(), &result) == yvo_e_ok;
        if (result != nullptr) yvo_release(handle, result);
        return done;
    }
};

void stored_row_bytes(benchmark::State & state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    double growth = 0;
    for (auto _ : state) {
        const stored_rows stored{rows, state.range(1) != 0, static_cast<std::size_t>(state.range(2))};
        if (!stored.ready) return state.SkipWithError("the rows were not pushed");
        growth += stored.heap_growth;
    }
    state.counters["heap_bytes_per_row"] =
        growth / static_cast<double>(rows) / static_cast<double>(state.iterations());
    // The time, the double, the int64 and the string's 8 bytes.
    state.counters["row_value_bytes"] = 32;
}

void idle_growth(benchmark::State & state)
{
    const auto requests = static_cast<std::size_t>(state.range(0));
    const std::string range = " IN RANGE(2020-01-01, +1d)";
    const std::string statements[] = {
        "SELECT count(x) FROM mem" + range,
        "SELECT x, n, s FROM mem IN RANGE(2020-01-01T05:00:00, +600s)",
        "UPDATE mem SET n = 0" + range + " WHERE n < 0",
        "DELETE FROM mem" + range + " WHERE n < 0",
        "SELECT max(n) FROM mem IN RANGE(2020-01-01T03:00:00, +1h)",
    };
    const std::size_t count = std::size(statements);
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const stored_rows stored{yvo::bench::once_sized<std::size_t>(100'000), state.range(1) != 0};
        if (!stored.ready) return state.SkipWithError("the rows were not pushed");
        // A first round fills what the client and the nodes keep for reuse.
        for (std::size_t i = 0; i < 50; ++i)
            if (!stored.run(statements[i % count])) return state.SkipWithError(statements[i % count].c_str());
        state.ResumeTiming();
        const double before = heap_bytes();
        for (std::size_t i = 0; i < requests; ++i)
            if (!stored.run(statements[i % count])) return state.SkipWithError("a statement failed");
        growth += heap_bytes() - before;
    }
    state.counters["bytes_per_statement"] =
        growth / static_cast<double>(requests) / static_cast<double>(state.iterations());
}

BENCHMARK(count_over_hourly_shards)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(list_hourly_shards)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(bulk_read_hourly_shards)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(bulk_read_blocks_hourly_shards)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(copy_csv_hourly_shards)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(remove_tables)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(1));
BENCHMARK(anded_conditions)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(1));
BENCHMARK(stored_row_bytes)
    ->Args({yvo::bench::once_sized(1'000'000), 0, 0})
    ->Args({yvo::bench::once_sized(1'000'000), 1, 0})
    ->Args({yvo::bench::once_sized(100'000), 0, 10})
    ->Args({yvo::bench::once_sized(100'000), 1, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(1));
BENCHMARK(idle_growth)
    ->Args({yvo::bench::once_sized(5'000), 0})
    ->Args({yvo::bench::once_sized(20'000), 0})
    ->Args({yvo::bench::once_sized(5'000), 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(1));

} // namespace YVO_FILE_ID
