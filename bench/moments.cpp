// What reading the rows costs a kurtosis whose power sums cannot hold it,
// beside the power-sum road over the same rows, measured in the same run:
// 1 M rows of one daily shard, p prices a few cents about 101.5 (whose sums
// lose the kurtosis: the statement reads its rows again) and q = p - 101.5
// (whose sums hold it: the nodes' sums are the answer).
// - end to end through yvo_query against a loopback test node,
//   `kurtosis(p)` beside `kurtosis(q)`;
// - the same two, each node answering with the replies it would send,
//   prepared before the timed loop: the client's own figure, without the
//   test node's time;
// - the same replayed `kurtosis(p)` beside `kurtosis(p * 1)`, the rows road
//   alone (a computed argument): what the power sums add to it.
// Each reports the subject's and the baseline's time and their ratio.

#include "side_by_side.hpp"
#include "stored_replies.hpp"

#include "client/tables/evaluate_aggregation_message.hpp"
#include "client/tables/evaluate_select_message.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);
constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

constexpr const char * prices = "SELECT kurtosis(p) FROM t IN RANGE(2024-01-01, +1d)";
constexpr const char * shifted = "SELECT kurtosis(q) FROM t IN RANGE(2024-01-01, +1d)";
constexpr const char * computed = "SELECT kurtosis(p * 1) FROM t IN RANGE(2024-01-01, +1d)";

// The rows, 259 µs apart from the start of 2024-01-01: every one in its
// first 259 seconds, one daily shard.
struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<double> ps;
    std::vector<double> qs;

    rows()
    {
        constexpr int cents[] = {0, 0, 0, -1, -1, 1, 1, 2, 3, -2};
        for (std::size_t r = 0; r < row_count; ++r) {
            const auto ns = static_cast<std::int64_t>(r) * 259'000;
            times.push_back({first_second + ns / 1'000'000'000, ns % 1'000'000'000});
            ps.push_back(static_cast<double>(10'150 + cents[(r * 7 + r / 10) % 10]) / 100);
            qs.push_back(ps.back() - 101.5);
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
    yvo::test_node::cluster nodes{{.nodes = 1}};
    yvo_handle_t handle = nullptr;
    bool ready = false;

    session()
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return;
        if (yvo_connect(handle, nodes.uri().c_str()) != yvo_e_ok) return;
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"p", yvo_ts_column_double},
                                                {"q", yvo_ts_column_double}};
        if (yvo_ts_create(handle, "t", day_ms, columns, 3) != yvo_e_ok) return;
        const auto & r = data();
        const yvo_exp_batch_push_column_t values[] = {{"p", yvo_ts_column_double, r.ps.data()},
                                                      {"q", yvo_ts_column_double, r.qs.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {row_count, 2, const_cast<yvo_timespec_t *>(r.times.data()), values};
        ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }

    ~session()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    session(const session &) = delete;
    session & operator=(const session &) = delete;

    // The statement's one value, NaN on a failure.
    double run(const char * text) const
    {
        yvo_query_result_t * result = nullptr;
        if (yvo_query(handle, text, &result) != yvo_e_ok || result == nullptr) return std::nan("");
        double value = std::nan("");
        if (result->row_count == 1 && result->column_count == 1 &&
            result->rows[0][0].type == yvo_query_result_double)
            value = std::bit_cast<double>(result->rows[0][0].payload[0]);
        yvo_release(handle, result);
        return value;
    }

    // From now on the node answers `text`'s aggregation requests (the
    // estimation of the table's range, and the power sums where the
    // statement asks for them) with the replies it gave them, and, where
    // `rows_of` is given, its row read with the rows of that column; false
    // where the statement failed or read anything else. One node holds the
    // shard: each read is one request.
    bool replay(const char * text, const char * rows_of)
    {
        nodes.record_replies(yvo::protocol::ts::evaluate_aggregation::number);
        nodes.record_replies(yvo::protocol::ts::evaluate_select::number);
        const std::size_t asked_before = nodes.tables().aggregation_requests(0).size();
        if (std::isnan(run(text))) return false;
        const auto sums = nodes.take_recorded_replies(yvo::protocol::ts::evaluate_aggregation::number);
        const auto selects = nodes.take_recorded_replies(yvo::protocol::ts::evaluate_select::number);
        const auto asked = nodes.tables().aggregation_requests(0);
        if (selects.size() != (rows_of != nullptr ? 1u : 0u) || asked.size() != asked_before + sums.size())
            return false;
        // Each run sends the node its aggregation requests in the same
        // order: the replay answers the n-th with the n-th recorded reply.
        if (!sums.empty()) nodes.set_replay(yvo::protocol::ts::evaluate_aggregation::number, sums);
        if (rows_of == nullptr) return true;
        const auto names = yvo::test_node::column_names(nodes.tables(), "t");
        if (!names) return false;
        std::vector<yvo::bench::replied_column> columns;
        for (const auto & [index, name] : *names)
            if (name == rows_of) columns.push_back({index, name, 1});
        if (columns.size() != 1) return false;
        const yvo::time::interval_list day{{{first_second, 0}, {first_second + 86'400, 0}}};
        nodes.set_replay(yvo::protocol::ts::evaluate_select::number,
                         yvo::bench::stored_select_replies(nodes, "t", day, day_ms, columns));
        return true;
    }
};

// Both give the kurtosis of the same rows to 9 digits: the fallback did run.
bool agree(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

void kurtosis_from_rows_vs_power_sums(benchmark::State & state)
{
    session s;
    if (!s.ready) return state.SkipWithError("the table could not be filled");
    if (!agree(s.run(prices), s.run(shifted))) return state.SkipWithError("the two kurtoses differ");
    yvo::bench::side_by_side(
        state, [&] { return s.run(prices); }, [&] { return s.run(shifted); });
}

void kurtosis_from_rows_vs_power_sums_replayed(benchmark::State & state)
{
    // One session per statement: a replay answers one message however asked.
    session from_rows;
    session from_sums;
    if (!from_rows.ready || !from_sums.ready) return state.SkipWithError("the table could not be filled");
    const double expected = from_sums.run(shifted);
    if (!from_rows.replay(prices, "p") || !from_sums.replay(shifted, nullptr))
        return state.SkipWithError("the statements did not read as expected");
    if (!agree(from_rows.run(prices), expected) || !agree(from_sums.run(shifted), expected))
        return state.SkipWithError("the replayed answers give another kurtosis");
    yvo::bench::side_by_side(
        state, [&] { return from_rows.run(prices); }, [&] { return from_sums.run(shifted); });
}

void kurtosis_from_rows_vs_computed_argument_replayed(benchmark::State & state)
{
    session from_rows;
    session computed_argument;
    if (!from_rows.ready || !computed_argument.ready)
        return state.SkipWithError("the table could not be filled");
    if (!from_rows.replay(prices, "p") || !computed_argument.replay(computed, "p"))
        return state.SkipWithError("the statements did not read as expected");
    if (!agree(from_rows.run(prices), computed_argument.run(computed)))
        return state.SkipWithError("the two kurtoses differ");
    yvo::bench::side_by_side(
        state, [&] { return from_rows.run(prices); }, [&] { return computed_argument.run(computed); });
}

BENCHMARK(kurtosis_from_rows_vs_power_sums)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(kurtosis_from_rows_vs_power_sums_replayed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(10));
BENCHMARK(kurtosis_from_rows_vs_computed_argument_replayed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(10));

} // namespace YVO_FILE_ID
