// Symbol tables and the random reader over loopback, each beside a baseline
// measured in the same run:
// - lookup_or_insert_syms of 10 000 new symbols (a lookup, an allocation,
//   the symbol entries and the code entries in one transaction) beside one
//   grouped run of 10 000 integer puts, on three nodes. The goal is the
//   counter "puts_over_insert" (baseline time over subject time) >= 0.5;
// - a random-reader fetch of 1 M rows beside the bulk reader reading the
//   same rows of the same node, after one untimed round of each. The node
//   answers both from its stored columns in about the same time; the
//   client's figure without the node is bench_read's
//   random_reader_replay_vs_bulk_reader_replay, where both readers get
//   prepared replies.
// "ratio" is subject time over baseline time, as in every benchmark here.

#include "side_by_side.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/random_reader.hpp"
#include "client/readers/symbol_table_remote.hpp"
#include "client/requests/operation_batches.hpp"
#include "client/tables/ts_create.hpp"
#include "node/connected_handle.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using yvo::bench::clock_type;
using yvo::bench::seconds_since;

constexpr std::size_t symbol_count = 10'000;
constexpr std::size_t row_count = 1'000'000;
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
    for (auto _ : state) {
        const std::string table = "bench" + std::to_string(round);
        yvo::client::sym::symbol_set symbols;
        symbols.reserve(symbol_count);
        for (std::size_t i = 0; i < symbol_count; ++i) symbols.insert("SYM" + std::to_string(i));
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
        ++round;

        auto start = clock_type::now();
        yvo::client::sym::symbol_code_map codes;
        const auto inserted = remote.lookup_or_insert_syms(table, symbols, codes);
        subject += seconds_since(start);
        if (inserted != yvo_e_ok || codes.size() != symbol_count) return state.SkipWithError("the insertion failed");

        start = clock_type::now();
        const auto [succeeded, error] = yvo::client::run_batch(&*handle, std::span{ops});
        baseline += seconds_since(start);
        if (error != yvo_e_ok || succeeded != symbol_count) return state.SkipWithError("the puts failed");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["puts_over_insert"] = subject > 0 ? baseline / subject : 0.0;
}

// 1 M rows of (int64, double, 16-byte string) in one daily shard, a
// microsecond apart, on one node.
struct stored_rows
{
    yvo::test_node::cluster nodes{{.nodes = 1}};
    std::optional<yvo::test_node::connected_handle> handle;

    bool push()
    {
        const yvo_ts_column_info_ex_t columns[] = {{"$timestamp", yvo_ts_column_timestamp, nullptr},
                                                   {"n", yvo_ts_column_int64, nullptr},
                                                   {"x", yvo_ts_column_double, nullptr},
                                                   {"s", yvo_ts_column_string, nullptr}};
        handle.emplace(nodes, 60'000);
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
        yvo_exp_batch_push_table_t table{};
        table.name = "rows";
        table.data = {row_count, 3, times.data(), data};
        if (yvo::client::ts_create(**handle, yvo::make_alias("rows"), std::chrono::milliseconds{day * 1000},
                                   std::chrono::seconds{0}, std::span{columns}, false) != yvo_e_ok)
            return false;
        return yvo::client::ts_batch_table_push(**handle, {yvo_exp_batch_push_fast, 0}, {&table, 1}, nullptr) ==
               yvo_e_ok;
    }
};

void random_reader_vs_bulk_reader(benchmark::State & state)
{
    stored_rows rows;
    if (!rows.push()) return state.SkipWithError("the push failed");
    auto & handle = **rows.handle;
    const char * columns[] = {"$timestamp", "n", "x", "s"};
    yvo_random_reader_internal * made = nullptr;
    if (yvo::client::ts_random_reader_init(handle, yvo::make_alias("rows"), columns, "", made) != yvo_e_ok)
        return state.SkipWithError("the random reader could not be made");
    auto & reader = *static_cast<yvo::client::random_reader *>(made);
    const std::vector<yvo_ts_range_t> ranges{{{first_day * day, 0}, {(first_day + 1) * day, 0}}};
    const char * wanted[] = {"$timestamp", "n", "x", "s"};
    const yvo_bulk_reader_table_t tables[] = {{"rows", ranges.data(), 1}};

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
    for (auto _ : state) {
        auto start = clock_type::now();
        const bool fetched = fetch();
        subject += seconds_since(start);
        if (!fetched) return state.SkipWithError("the fetch failed");

        start = clock_type::now();
        const bool whole = bulk_read();
        baseline += seconds_since(start);
        if (!whole) return state.SkipWithError("the bulk read failed");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(row_count) * static_cast<double>(state.iterations()) / subject);
}

} // namespace

BENCHMARK(insert_symbols_vs_integer_puts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(random_reader_vs_bulk_reader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
