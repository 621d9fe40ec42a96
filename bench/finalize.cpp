// The rows of a SELECT on the client, each beside a baseline measured in the
// same run:
// - end to end, `SELECT $timestamp, x, i, s FROM t` of 1 M rows that three
//   loopback test nodes store, through yvo_query, beside the bulk reader
//   reading the same rows from the same nodes;
// - the same two, the nodes answering both with the replies they would
//   send, prepared before the timed loop: the client's own figure, without
//   the test node's time. That includes the SELECT's estimation of the
//   table's time range, which the node answers live from every stored row
//   time until it is recorded once and replayed;
// - the result columns of 1 M raw rows in 1 000 chunks (a double column with
//   its row times, as finalization builds them), beside memcpy of the 24
//   bytes per row that a timestamp and a double take.
// Each reports the ratio to its baseline (subject time over baseline time).

#include "side_by_side.hpp"
#include "stored_replies.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"
#include "query/finalize/raw_columns.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::size_t chunk_count = 1'000;
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// The rows, 259 µs apart from the start of 2024-01-01: all of them inside its
// first 259 seconds, one daily shard that one of the nodes holds; 16-byte
// strings.
struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> xs;
    std::vector<std::int64_t> is;
    std::string text;
    std::vector<yvo_string_t> strings;

    rows()
    {
        text.assign(row_count * 16, 'a');
        for (std::size_t r = 0; r < row_count; ++r) {
            const auto ns = static_cast<std::int64_t>(r) * 259'000;
            times.push_back({first_second + ns / 1'000'000'000, ns % 1'000'000'000});
            xs.push_back(static_cast<double>(r) * 0.5);
            is.push_back(static_cast<std::int64_t>(r));
            text[r * 16] = static_cast<char>('a' + r % 26);
            strings.push_back({text.data() + r * 16, 16});
        }
    }
};

const rows & data()
{
    static const rows r;
    return r;
}

struct session
{
    yvo::test_node::cluster nodes;
    yvo_handle_t handle = nullptr;
    bool ready = false;

    explicit session(std::size_t node_count) : nodes{{.nodes = node_count}}
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return;
        if (yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) return;
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"x", yvo_ts_column_double},
                                                {"i", yvo_ts_column_int64},
                                                {"s", yvo_ts_column_string}};
        if (yvo_ts_create(handle, "t", day_ms, columns, 4) != yvo_e_ok) return;
        const auto & r = data();
        const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, r.xs.data()},
                                                      {"i", yvo_ts_column_int64, r.is.data()},
                                                      {"s", yvo_ts_column_string, r.strings.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {row_count, 3, const_cast<yvo_timespec_t *>(r.times.data()), values};
        ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }

    // From now on the nodes answer the select, its range estimation and the
    // bulk read with what they would send for every row; false without the
    // table's columns. The replay answers a node's requests in the order
    // they come: with one node, each read is one request. The estimation's
    // reply is the one the node gives a first select.
    bool replay_answers()
    {
        nodes.record_replies(yvo::protocol::ts::evaluate_aggregation::number);
        if (select() != row_count) return false;
        auto estimations = nodes.take_recorded_replies(yvo::protocol::ts::evaluate_aggregation::number);
        if (estimations.size() != 1) return false;
        nodes.set_replay(yvo::protocol::ts::evaluate_aggregation::number, std::move(estimations));
        const auto names = yvo::test_node::column_names(nodes.tables(), "t");
        if (!names) return false;
        std::vector<yvo::bench::replied_column> columns;
        for (const auto & [index, name] : *names) {
            if (name == "x") columns.push_back({index, name, 1});
            if (name == "i") columns.push_back({index, name, 2});
            if (name == "s") columns.push_back({index, name, 0});
        }
        if (columns.size() != 3) return false;
        const yvo::time::interval_list everything{{{first_second, 0}, {first_second + 3 * 86'400, 0}}};
        nodes.set_replay(yvo::protocol::ts::evaluate_select::number,
                         yvo::bench::stored_select_replies(nodes, "t", everything, day_ms, columns));
        nodes.set_replay(yvo::protocol::ts::bulk_reader::number,
                         yvo::bench::stored_bulk_replies(nodes, "t", everything, day_ms, columns));
        return true;
    }

    ~session()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    std::size_t select()
    {
        yvo_query_result_t * result = nullptr;
        if (yvo_query(handle, "SELECT $timestamp, x, i, s FROM t", &result) != yvo_e_ok) return 0;
        const std::size_t rows = result == nullptr ? 0 : result->row_count;
        yvo_release(handle, result);
        return rows;
    }

    std::size_t bulk_read()
    {
        const char * wanted[] = {"$timestamp", "x", "i", "s"};
        const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
        yvo_bulk_reader_t reader = nullptr;
        if (yvo_bulk_reader_fetch(handle, wanted, 4, tables, 1, &reader) != yvo_e_ok) return 0;
        std::size_t rows = 0;
        for (;;) {
            yvo_exp_batch_push_table_data_t * block = nullptr;
            if (yvo_bulk_reader_get_data(reader, &block, 0) != yvo_e_ok) break;
            rows += block->row_count;
            yvo_release(handle, block);
        }
        yvo_release(handle, reader);
        return rows;
    }
};

void select_vs_bulk_reader(benchmark::State & state)
{
    session s{3};
    if (!s.ready) return state.SkipWithError("the table could not be filled");
    if (s.select() != row_count) return state.SkipWithError("the SELECT did not return every row");
    yvo::bench::side_by_side(
        state, [&] { return s.select(); }, [&] { return s.bulk_read(); });
}

// One node: every row lies in one shard, so that the three nodes' replies
// are one with rows and two empty ones, and one node answers the same. The
// row counts check that each read is answered once.
void select_vs_bulk_reader_replayed(benchmark::State & state)
{
    session s{1};
    if (!s.ready) return state.SkipWithError("the table could not be filled");
    if (!s.replay_answers())
        return state.SkipWithError("the table has no such columns, or the select no estimation");
    if (s.select() != row_count || s.bulk_read() != row_count)
        return state.SkipWithError("the replayed answers do not hold every row once");
    yvo::bench::side_by_side(
        state, [&] { return s.select(); }, [&] { return s.bulk_read(); });
}

// The raw rows of one table as the nodes' replies leave them.
struct raw_statement
{
    yvo::query::table_map tables;
    yvo::query::intermediate_results results;

    raw_statement()
    {
        yvo::query::merge_table(tables, yvo::make_alias("t"), yvo::query::table_origin::from,
                                yvo::make_alias("t"));
        tables.at(yvo::make_alias("t")).table_columns.columns["x"] = {
            yvo::kernel::column_type::double_, 0, {}};
        results.tables = &tables;
        auto & raw = results.raw_results[yvo::make_alias("t")];
        const std::size_t per_chunk = row_count / chunk_count;
        const auto & r = data();
        for (std::size_t c = 0; c < chunk_count; ++c) {
            yvo::protocol::ts::detail::bucket_result chunk;
            chunk.base_time = static_cast<std::int64_t>(c) * 1000;
            std::vector<double, tbb::scalable_allocator<double>> values;
            for (std::size_t k = 0; k < per_chunk; ++k) {
                chunk.offsets.push_back(static_cast<std::int64_t>(k) * 1000);
                values.push_back(r.xs[c * per_chunk + k]);
            }
            chunk.values.emplace(0, std::move(values));
            raw.buckets.insert(raw.buckets.end(), std::move(chunk));
        }
    }
};

void columns_from_raw_rows_vs_memcpy(benchmark::State & state)
{
    raw_statement s;
    const yvo::query::identifier x{"t", "x"};
    std::vector<unsigned char> source(row_count * 24, 1);
    std::vector<unsigned char> target(row_count * 24);
    yvo::bench::side_by_side(
        state, [&] { return yvo::query::construct_timestamped_column(s.results, x)->size(); },
        [&] {
            std::memcpy(target.data(), source.data(), target.size());
            return target[row_count];
        });
}

BENCHMARK(select_vs_bulk_reader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(3));
BENCHMARK(select_vs_bulk_reader_replayed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(10));
BENCHMARK(columns_from_raw_rows_vs_memcpy)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(10));

} // namespace YVO_FILE_ID
