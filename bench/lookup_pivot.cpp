// LOOKUP and PIVOT, each beside a baseline of the same run:
// - a LOOKUP over 10 000 key rows naming 1 000 distinct blob entries on three
//   loopback nodes, beside 1 000 sequential yvo_blob_get calls reading the
//   same entries (the LOOKUP should be at least 5 times faster: ratio <= 0.2);
// - PIVOT of 1 M rows with 3 value columns over 100 pivot values, beside one
//   copy of the three value columns (what any row-moving PIVOT must touch);
// - the peak memory of PIVOT through yvo_query against one loopback node
//   whose table pv holds n rows, each at a second and with a pivot value of
//   its own: `SELECT x, d FROM pv PIVOT ON x` answers n columns of n rows,
//   and its peak is printed in bytes per output cell beside the 24 bytes of
//   the cell itself (yvo_point_result_t); `SELECT x, sum(d * 2) FROM pv PIVOT
//   ON x`, `SELECT x, covariance(d, d) FROM pv PIVOT ON x` and, for what the
//   n cells of a one-row answer cost by themselves, `SELECT x, sum(d) FROM pv
//   PIVOT ON x` answer one row, and their peaks are printed beside that of
//   the same aggregation without PIVOT. Peaks are of the process's resident
//   memory during the call (the node and its rows included), the allocators'
//   caches emptied before it.

#include "language/parse/parse_query.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"
#include "query/finalize/pivot_stage.hpp"
#include "query/functions/lookup.hpp"
#include "query/prepare/set_pivot.hpp"
#include "query/statement/init_transaction.hpp"
#include "side_by_side.hpp"
#include "util/memory/allocator_maintenance.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

constexpr std::size_t distinct_keys = 1000;
constexpr std::size_t key_rows = 10'000;

struct lookup_setup
{
    test_node::cluster nodes{{.nodes = 3}};
    test_node::connected_handle client{nodes};
    yvo_handle_t flat = nullptr;
    prerequest prepared;
    std::vector<std::string> names;
    timestamped_column key{yvo_query_result_string};

    lookup_setup()
    {
        for (std::size_t k = 0; k < distinct_keys; ++k)
            names.push_back("lookup.bench." + std::to_string(k));
        if (yvo_open(&flat, yvo_p_tcp) != yvo_e_ok || yvo_connect(flat, nodes.uri().c_str()) != yvo_e_ok)
            throw std::runtime_error("the flat handle could not connect");
        const std::string content(64, 'v');
        for (const auto & name : names)
            if (yvo_blob_put(flat, name.c_str(), content.data(), content.size(), 0) != yvo_e_ok)
                throw std::runtime_error("the benchmark entries could not be written");
        auto & keys = std::get<yvo::detail::result_column_storage<shared_buffer>>(key.storage);
        for (std::size_t r = 0; r < key_rows; ++r) {
            const auto & name = names[(r * 7) % distinct_keys];
            keys.push_back({static_cast<std::int64_t>(r), 0},
                           make_shared_buffer(slice{std::string_view{name}}));
        }
        if (init_transaction{*client, prepared}.execute() != yvo_e_ok)
            throw std::runtime_error("no transaction for the benchmark");
    }
    ~lookup_setup() { yvo_close(flat); }
};

void lookup_beside_sequential_blob_gets(benchmark::State & state)
{
    lookup_setup setup;
    const auto lookup_all = [&] {
        error_trace trace;
        auto [code, column] = apply_lookup(trace, lookup{kernel::column_type::blob}, *setup.client,
                                           setup.prepared.token, setup.key);
        return code == yvo_e_ok && column ? column->size() : std::size_t{0};
    };
    const auto get_each = [&] {
        std::size_t read = 0;
        for (const auto & name : setup.names) {
            const void * content = nullptr;
            std::size_t size = 0;
            if (yvo_blob_get(setup.flat, name.c_str(), &content, &size) == yvo_e_ok) read += size;
            yvo_release(setup.flat, content);
        }
        return read;
    };
    if (lookup_all() != key_rows) {
        state.SkipWithError("the LOOKUP failed");
        return;
    }
    bench::side_by_side(state, lookup_all, get_each);
}

const std::size_t pivot_rows = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::int64_t pivot_values = 100;

struct pivot_source
{
    std::shared_ptr<timestamped_column> k = std::make_shared<timestamped_column>(yvo_query_result_int64);
    std::vector<std::shared_ptr<timestamped_column>> values;
    ast::parsed_select select;

    pivot_source()
    {
        auto & keys = std::get<yvo::detail::result_column_storage<std::int64_t>>(k->storage);
        for (int c = 0; c < 3; ++c)
            values.push_back(std::make_shared<timestamped_column>(yvo_query_result_double));
        for (std::size_t r = 0; r < pivot_rows; ++r) {
            const yvo::timespec t{static_cast<std::int64_t>(r / pivot_values), 0};
            keys.push_back(t, static_cast<std::int64_t>(r) % pivot_values);
            for (auto & column : values)
                std::get<yvo::detail::result_column_storage<double>>(column->storage)
                    .push_back(t, static_cast<double>(r));
        }
        ast::parsed_statement statement;
        std::string message;
        const std::string text = "SELECT k, a, b, c FROM t PIVOT ON k";
        if (parse_query(slice{std::string_view{text}}, statement, message))
            throw std::runtime_error("the PIVOT statement does not parse");
        select = std::get<ast::parsed_select>(std::move(statement));
    }
};

// A prepared statement over t, its result columns those of the source.
struct pivot_statement
{
    prerequest prepared;
    intermediate_results results;

    explicit pivot_statement(const pivot_source & source)
    {
        merge_table(prepared.tables, make_alias("t"), table_origin::from, make_alias("t"));
        auto & columns = prepared.tables.begin()->second.table_columns.columns;
        std::uint64_t index = 0;
        for (const char * name : {"k", "a", "b", "c"})
            columns.emplace(name, kernel::column_info{kernel::column_type::double_, index++, {}});
        std::uint64_t position = 0;
        for (const auto & item : source.select.select_list) {
            prepared.client_functions.push_back(item);
            prepared.client_functions.back().column_index = position++;
            prepared.names.push_back(item.text);
        }
        if (set_pivot(source.select, prepared).execute() != yvo_e_ok)
            throw std::runtime_error("the PIVOT does not prepare");
        results.initialize(prepared);
        const char * names[] = {"a", "b", "c"};
        results.native_columns[{aggregation_type::none, identifier{"t", "k"}}] = source.k;
        for (int c = 0; c < 3; ++c)
            results.native_columns[{aggregation_type::none, identifier{"t", names[c]}}] = source.values[c];
    }
};

void pivot_beside_copy_of_value_columns(benchmark::State & state)
{
    const pivot_source source;
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        pivot_statement statement{source};
        const auto evaluate = [&](const expression &) -> expression_outcome {
            return std::vector<table_column_result>{{make_alias("t"), source.k}};
        };
        auto start = bench::clock_type::now();
        const yvo_error_t code = apply_pivot(statement.results, evaluate);
        subject += bench::seconds_since(start);
        if (code != yvo_e_ok || statement.results.native_columns.size() != 3 * pivot_values) {
            state.SkipWithError("the PIVOT failed");
            return;
        }

        start = bench::clock_type::now();
        std::vector<timestamped_column> copies;
        for (const auto & column : source.values)
            copies.push_back(*column);
        benchmark::DoNotOptimize(copies.data());
        baseline += bench::seconds_since(start);
    }
    bench::report(state, subject, baseline);
}

// The table pv of `rows` rows: row r at second r of 2024-01-01, x = r and
// d = r / 2, on one node.
struct pivot_memory_table
{
    test_node::cluster nodes{{.nodes = 1}};
    yvo_handle_t handle = nullptr;
    bool ready = false;

    explicit pivot_memory_table(std::size_t rows)
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok || yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok)
            return;
        const yvo_ts_column_info_t columns[] = {
            {"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_int64}, {"d", yvo_ts_column_double}};
        if (yvo_ts_create(handle, "pv", 86'400'000, columns, 3) != yvo_e_ok) return;
        std::vector<yvo_timespec_t> times;
        std::vector<std::int64_t> xs;
        std::vector<double> ds;
        for (std::size_t r = 0; r < rows; ++r) {
            times.push_back({1'704'067'200 + static_cast<std::int64_t>(r), 0});
            xs.push_back(static_cast<std::int64_t>(r));
            ds.push_back(static_cast<double>(r) / 2);
        }
        const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_int64, xs.data()},
                                                      {"d", yvo_ts_column_double, ds.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "pv";
        table.data = {rows, 2, times.data(), values};
        ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }
    ~pivot_memory_table() { yvo_close(handle); }
    pivot_memory_table(const pivot_memory_table &) = delete;
    pivot_memory_table & operator=(const pivot_memory_table &) = delete;

    // The answer's cells, 0 when the statement failed; the result is held
    // until the call returns, as a caller holds it while reading.
    std::size_t cells_of(const char * text) const
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text, &result);
        const std::size_t cells =
            code == yvo_e_ok && result != nullptr ? result->row_count * result->column_count : 0;
        yvo_release(handle, result);
        return cells;
    }
};

// A field of /proc/self/status in bytes (VmRSS, VmHWM).
std::size_t status_bytes(const std::string & field)
{
    std::ifstream status{"/proc/self/status"};
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// The resident memory when `run` started and at its peak during the call,
// with the caches of both allocators emptied first, so that memory an
// earlier statement freed is not reused unseen.
struct resident_memory
{
    std::size_t before = 0;
    std::size_t peak = 0;

    std::size_t growth() const noexcept { return peak > before ? peak - before : 0; }
};

template <typename Run> resident_memory resident_memory_of(Run && run)
{
    yvo::memory::tbb_clean_all_buffers();
    yvo::memory::tbb_clean_global_large_objects();
    yvo::memory::purge_allocator();
    // 5 sets the peak back to the present resident size.
    if (std::FILE * refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
    resident_memory memory;
    memory.before = status_bytes("VmRSS");
    run();
    memory.peak = status_bytes("VmHWM");
    return memory;
}

void pivot_peak_bytes_per_output_cell(benchmark::State & state)
{
    const auto values = static_cast<std::size_t>(state.range(0));
    const pivot_memory_table table{values};
    if (!table.ready) {
        state.SkipWithError("the table could not be written");
        return;
    }
    std::size_t cells = 0;
    std::size_t peak = 0;
    for (auto _ : state)
        peak = std::max(peak, resident_memory_of([&] {
                                  cells = table.cells_of("SELECT x, d FROM pv PIVOT ON x");
                              }).growth());
    if (cells != values * values) {
        state.SkipWithError("the PIVOT failed");
        return;
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["bytes_per_cell"] = static_cast<double>(peak) / static_cast<double>(cells);
    state.counters["cell_bytes"] = static_cast<double>(sizeof(yvo_point_result_t));
}

// A one-row answer of a computed argument and of a two-column statistic,
// beside the same statement without PIVOT.
void pivot_one_row_beside_no_pivot(benchmark::State & state)
{
    const auto values = static_cast<std::size_t>(state.range(0));
    const pivot_memory_table table{values};
    if (!table.ready) {
        state.SkipWithError("the table could not be written");
        return;
    }
    const struct
    {
        const char * name;
        const char * pivoted;
        const char * plain;
    } statements[] = {
        {"sum", "SELECT x, sum(d * 2) FROM pv PIVOT ON x", "SELECT sum(d * 2) FROM pv"},
        {"sum_of_column", "SELECT x, sum(d) FROM pv PIVOT ON x", "SELECT sum(d) FROM pv"},
        {"covariance", "SELECT x, covariance(d, d) FROM pv PIVOT ON x", "SELECT covariance(d, d) FROM pv"},
    };
    std::vector<resident_memory> pivoted(std::size(statements));
    std::vector<resident_memory> plain(std::size(statements));
    for (auto _ : state) {
        for (std::size_t s = 0; s < std::size(statements); ++s) {
            std::size_t cells = 0;
            pivoted[s] = resident_memory_of([&] { cells = table.cells_of(statements[s].pivoted); });
            if (cells != values) {
                state.SkipWithError("the PIVOT failed");
                return;
            }
            plain[s] = resident_memory_of([&] { cells = table.cells_of(statements[s].plain); });
        }
    }
    // The process's peak, which holds the node and its rows too, and what
    // the call added to it.
    for (std::size_t s = 0; s < std::size(statements); ++s) {
        const std::string name = statements[s].name;
        state.counters[name + "_pivot_MB"] = static_cast<double>(pivoted[s].peak) / 1e6;
        state.counters[name + "_plain_MB"] = static_cast<double>(plain[s].peak) / 1e6;
        state.counters[name + "_ratio"] =
            static_cast<double>(pivoted[s].peak) / static_cast<double>(plain[s].peak);
        state.counters[name + "_pivot_added_MB"] = static_cast<double>(pivoted[s].growth()) / 1e6;
    }
}

BENCHMARK(lookup_beside_sequential_blob_gets)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(yvo::bench::once_min_time(2.0));
BENCHMARK(pivot_beside_copy_of_value_columns)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));
// 9 M, 36 M and 81 M output cells.
BENCHMARK(pivot_peak_bytes_per_output_cell)
    ->Arg(3000)
    ->Arg(6000)
    ->Arg(9000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(1));
BENCHMARK(pivot_one_row_beside_no_pivot)
    ->Arg(yvo::bench::once_sized(9000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(1));

} // namespace YVO_FILE_ID
