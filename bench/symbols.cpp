// Symbol tables and the random reader over loopback, each beside a baseline
// measured in the same run:
// - lookup_or_insert_syms of 10 000 new symbols (a lookup, an allocation,
//   the symbol entries and the code entries in one transaction) beside one
//   grouped run of 10 000 integer puts, on three nodes ("puts_over_insert",
//   baseline time over subject time). An insertion sends 7 operations per
//   symbol where a put sends 1 (the lookup, the symbol and code entries, and
//   a precommit and a commit for each entry), so it is also set beside
//   grouped runs of 7 operations per symbol of the same kinds and sizes: the
//   writes (an integer put, a blob put), then the reads (an integer get
//   standing for the lookup, and four gets of the two entries just written
//   standing for the commit messages). The goal is "same_ops_over_insert"
//   (those runs' time over the insertion's) >= 0.8;
// - a random-reader fetch of 1 M rows beside the bulk reader reading the
//   same rows of the same node, after one untimed round of each. The node
//   answers both from its stored columns in about the same time; the
//   client's figure without the node is bench_read's
//   random_reader_replay_vs_bulk_reader_replay, where both readers get
//   prepared replies. The process's CPU time of each side is reported too
//   ("subject_cpu_ms", "baseline_cpu_ms", "cpu_ratio"): it holds the node's
//   unless the node runs apart. With YVO_BENCH_NODES set to a cluster's URI
//   (`yvo-test-node --nodes 1` prints one) the rows go to that cluster
//   instead of one in-process node, and the CPU is the client's alone.
// "ratio" is subject time over baseline time, as in every benchmark here.

#include "outside_nodes.hpp"
#include "side_by_side.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/random_reader.hpp"
#include "client/readers/symbol_table_remote.hpp"
#include "client/requests/operation_batches.hpp"
#include "client/tables/ts_create.hpp"
#include "node/connected_handle.hpp"
#include "once_through.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::bench::clock_type;
using yvo::bench::outside_nodes;
using yvo::bench::process_cpu_seconds;
using yvo::bench::seconds_since;

const std::size_t symbol_count = yvo::bench::once_sized<std::size_t>(10'000);
const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::int64_t day = 86'400;
constexpr std::int64_t first_day = 1000;

void insert_symbols_vs_integer_puts(benchmark::State & state)
{
    yvo::test_node::cluster nodes{{.nodes = 3}};
    yvo::test_node::connected_handle handle{nodes, 60'000};
    const yvo::client::sym::remote remote{*handle};
    std::size_t round = 0;
    double subject = 0;
    double baseline = 0;
    double same_operations = 0;
    for (auto _ : state) {
        const std::string table = "bench" + std::to_string(round);
        yvo::client::sym::symbol_set symbols;
        symbols.reserve(symbol_count);
        for (std::size_t i = 0; i < symbol_count; ++i)
            symbols.insert("SYM" + std::to_string(i));
        std::vector<std::string> aliases;
        aliases.reserve(symbol_count);
        for (std::size_t i = 0; i < symbol_count; ++i)
            aliases.push_back("bench.int." + std::to_string(round) + "." + std::to_string(i));
        std::vector<yvo_operation_t> ops(symbol_count);
        for (std::size_t i = 0; i < symbol_count; ++i) {
            ops[i].type = yvo_op_int_put;
            ops[i].alias = aliases[i].c_str();
            ops[i].int_put.value = static_cast<std::int64_t>(i);
        }
        // The same operations as the insertion, per symbol: they read what
        // the integer puts above and the first group below wrote, so the
        // second group finds every entry.
        std::vector<std::string> symbol_aliases, code_aliases;
        symbol_aliases.reserve(symbol_count);
        code_aliases.reserve(symbol_count);
        for (std::size_t i = 0; i < symbol_count; ++i) {
            symbol_aliases.push_back("bench.sym." + std::to_string(round) + ".SYM" + std::to_string(i));
            code_aliases.push_back("bench.code." + std::to_string(round) + "." + std::to_string(i));
        }
        std::vector<yvo_operation_t> writes(2 * symbol_count), reads(5 * symbol_count);
        for (std::size_t i = 0; i < symbol_count; ++i) {
            writes[2 * i].type = yvo_op_int_put;
            writes[2 * i].alias = symbol_aliases[i].c_str();
            writes[2 * i].int_put.value = static_cast<std::int64_t>(i);
            writes[2 * i + 1].type = yvo_op_blob_put;
            writes[2 * i + 1].alias = code_aliases[i].c_str();
            writes[2 * i + 1].blob_put.content = symbol_aliases[i].c_str() + symbol_aliases[i].size() - 4;
            writes[2 * i + 1].blob_put.content_size = 4;
            const char * read_aliases[] = {aliases[i].c_str(), symbol_aliases[i].c_str(),
                                           code_aliases[i].c_str(), symbol_aliases[i].c_str(),
                                           code_aliases[i].c_str()};
            for (std::size_t k = 0; k < 5; ++k) {
                auto & read = reads[5 * i + k];
                read.alias = read_aliases[k];
                read.type = k == 2 || k == 4 ? yvo_op_blob_get : yvo_op_int_get;
            }
        }
        ++round;

        auto start = clock_type::now();
        yvo::client::sym::symbol_code_map codes;
        const auto inserted = remote.lookup_or_insert_syms(table, symbols, codes);
        subject += seconds_since(start);
        if (inserted != yvo_e_ok || codes.size() != symbol_count)
            return state.SkipWithError("the insertion failed");

        start = clock_type::now();
        const auto [succeeded, error] = yvo::client::run_batch(&*handle, std::span{ops});
        baseline += seconds_since(start);
        if (error != yvo_e_ok || succeeded != symbol_count) return state.SkipWithError("the puts failed");

        start = clock_type::now();
        const auto [written, write_error] = yvo::client::run_batch(&*handle, std::span{writes});
        const auto [read, read_error] = yvo::client::run_batch(&*handle, std::span{reads});
        same_operations += seconds_since(start);
        if (write_error != yvo_e_ok || written != writes.size() || read_error != yvo_e_ok ||
            read != reads.size())
            return state.SkipWithError("the grouped operations failed");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["puts_over_insert"] = subject > 0 ? baseline / subject : 0.0;
    state.counters["same_ops_ms"] = same_operations * 1e3 / static_cast<double>(state.iterations());
    state.counters["same_ops_over_insert"] = subject > 0 ? same_operations / subject : 0.0;
}

// 1 M rows of (int64, double, 16-byte string) in one daily shard, a
// microsecond apart, on one in-process node or on the cluster of
// YVO_BENCH_NODES (in a table of the process's own, as that cluster may
// keep the tables of earlier runs).
struct stored_rows
{
    std::optional<yvo::test_node::cluster> nodes;
    std::unique_ptr<yvo::client::node_client_base> handle;
    std::string table = "rows";

    bool push()
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"n", yvo_ts_column_int64, nullptr},
                                                   {"x", yvo_ts_column_double, nullptr},
                                                   {"s", yvo_ts_column_string, nullptr}};
        const char * outside = outside_nodes();
        if (outside != nullptr) table += std::to_string(::getpid());
        const std::string uri =
            outside != nullptr ? outside : nodes.emplace(yvo::test_node::cluster_options{.nodes = 1}).uri();
        // As a connected test handle is made, with a minute per exchange.
        handle = std::make_unique<yvo::client::node_client_base>(60'000, 0, std::uint64_t{1} << 28,
                                                                 std::uint64_t{1} << 28, 0, 360'000);
        if (handle->connect(uri.c_str()) != yvo_e_ok) return false;
        std::vector<yvo_timespec_t> times(row_count);
        std::vector<std::int64_t> ints(row_count);
        std::vector<double> doubles(row_count);
        std::string text(row_count * 16, 'a');
        std::vector<yvo_string_t> strings(row_count);
        for (std::size_t i = 0; i < row_count; ++i) {
            times[i] = {first_day * day, static_cast<std::int64_t>(i) * 1000};
            ints[i] = static_cast<std::int64_t>(i);
            doubles[i] = static_cast<double>(i) * 0.5;
            strings[i] = {text.data() + i * 16, 16};
        }
        const yvo_exp_batch_push_column_t data[] = {{"n", yvo_ts_column_int64, ints.data()},
                                                    {"x", yvo_ts_column_double, doubles.data()},
                                                    {"s", yvo_ts_column_string, strings.data()}};
        yvo_exp_batch_push_table_t pushed{};
        pushed.name = table.c_str();
        pushed.data = {row_count, 3, times.data(), data};
        if (yvo::client::ts_create(*handle, yvo::make_alias(table), std::chrono::milliseconds{day * 1000},
                                   std::chrono::seconds{0}, std::span{columns}, false) != yvo_e_ok)
            return false;
        return yvo::client::ts_batch_table_push(*handle, {yvo_exp_batch_push_fast, 0}, {&pushed, 1},
                                                nullptr) == yvo_e_ok;
    }
};

void random_reader_vs_bulk_reader(benchmark::State & state)
{
    stored_rows rows;
    if (!rows.push()) return state.SkipWithError("the push failed");
    auto & handle = *rows.handle;
    const char * columns[] = {"$timestamp", "n", "x", "s"};
    yvo_random_reader_internal * made = nullptr;
    if (yvo::client::ts_random_reader_init(handle, yvo::make_alias(rows.table), columns, "", made) !=
        yvo_e_ok)
        return state.SkipWithError("the random reader could not be made");
    auto & reader = *static_cast<yvo::client::random_reader *>(made);
    const std::vector<yvo_ts_range_t> ranges{{{first_day * day, 0}, {(first_day + 1) * day, 0}}};
    const char * wanted[] = {"$timestamp", "n", "x", "s"};
    const yvo_bulk_reader_table_t tables[] = {{rows.table.c_str(), ranges.data(), 1}};

    // Each read checks that it got every row.
    const auto fetch = [&] {
        yvo_exp_batch_push_table_data_t data{};
        return reader.fetch(ranges, data) == yvo_e_ok && data.row_count == row_count;
    };
    const auto bulk_read = [&] {
        yvo_bulk_reader_internal * bulk = nullptr;
        bool whole = yvo::client::ts_bulk_reader_fetch(handle, wanted, tables, bulk) == yvo_e_ok;
        if (whole) {
            yvo_exp_batch_push_table_data_t * block = nullptr;
            whole = static_cast<yvo::client::bulk_reader *>(bulk)->get_data(block, 0) == yvo_e_ok &&
                    block->row_count == row_count;
            if (block != nullptr) handle.objects().release(block);
        }
        if (bulk != nullptr) handle.objects().release(bulk);
        return whole;
    };

    // One untimed round each first: the first reads of the stored rows fault
    // in the memory of both sides, the node's and the client's.
    if (!fetch()) return state.SkipWithError("the fetch failed");
    if (!bulk_read()) return state.SkipWithError("the bulk read failed");
    double subject = 0;
    double baseline = 0;
    double subject_cpu = 0;
    double baseline_cpu = 0;
    for (auto _ : state) {
        auto start = clock_type::now();
        auto cpu_start = process_cpu_seconds();
        const bool fetched = fetch();
        subject += seconds_since(start);
        subject_cpu += process_cpu_seconds() - cpu_start;
        if (!fetched) return state.SkipWithError("the fetch failed");

        start = clock_type::now();
        cpu_start = process_cpu_seconds();
        const bool whole = bulk_read();
        baseline += seconds_since(start);
        baseline_cpu += process_cpu_seconds() - cpu_start;
        if (!whole) return state.SkipWithError("the bulk read failed");
    }
    handle.objects().release(made);
    yvo::bench::report(state, subject, baseline);
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["subject_cpu_ms"] = subject_cpu * 1e3 / rounds;
    state.counters["baseline_cpu_ms"] = baseline_cpu * 1e3 / rounds;
    state.counters["cpu_ratio"] = baseline_cpu > 0 ? subject_cpu / baseline_cpu : 0.0;
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(row_count) *
                                                      static_cast<double>(state.iterations()) / subject);
}

BENCHMARK(insert_symbols_vs_integer_puts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(random_reader_vs_bulk_reader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
