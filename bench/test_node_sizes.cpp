// The test node itself at growing sizes, through the flat interface against
// one loopback node: what a whole-range test costs as its data grows. The
// node, not the library, is what is timed here; each benchmark reports the
// cost per unit of work ("us_per_shard", "us_per_table", "ns_per_row_term"),
// which stays flat while the node's cost is linear in what it reads.
//   count_over_hourly_shards/Y  `SELECT count(x)` over Y years of hourly
//                               shards, one row each
//   bulk_read_hourly_shards/Y   the bulk reader over the same rows
//   remove_tables/N             removing N one-row tables, one by one
//   anded_conditions/K          K ANDed comparisons over 500 000 rows

#include <yvo/yvo.h>

#include "node/test_node.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t hour = 3600;
constexpr std::int64_t year_hours = 365 * 24;
// 2020-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'577'836'800;

// One node, a handle connected to it, and the node's table "t" (`x`
// double), `rows` rows `step` seconds apart.
struct session
{
    yvo::test_node::cluster nodes{{.nodes = 1}};
    yvo_handle_t handle = nullptr;
    bool ready = false;

    session()
    {
        ready = yvo_open(&handle, yvo_p_tcp) == yvo_e_ok && yvo_connect(handle, nodes.uri().c_str()) == yvo_e_ok;
    }

    session(std::size_t rows, std::int64_t step, std::uint64_t shard_ms) : session()
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}};
        ready = ready && yvo_ts_create(handle, "t", shard_ms, columns, 2) == yvo_e_ok;
        std::vector<yvo_timespec_t> times(rows);
        std::vector<double> xs(rows);
        for (std::size_t r = 0; r < rows; ++r) {
            times[r] = {first_second + static_cast<std::int64_t>(r) * step, 0};
            xs[r] = static_cast<double>(r % 1000);
        }
        const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {rows, 1, times.data(), values};
        ready = ready && yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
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
};

// Wall time of the timed part, to report a cost per unit of work beside it.
class wall_time
{
  public:
    void start() { _began = std::chrono::steady_clock::now(); }
    void stop() { _seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - _began).count(); }
    // Microseconds per unit of `units` of work each iteration.
    void report(benchmark::State & state, const char * name, double units, double scale = 1e6) const
    {
        if (state.iterations() != 0)
            state.counters[name] = _seconds * scale / units / static_cast<double>(state.iterations());
    }

  private:
    std::chrono::steady_clock::time_point _began;
    double _seconds = 0;
};

// The hourly table of `years`, kept for the run (pushing it is not timed).
const session & hourly(std::int64_t years)
{
    static std::map<std::int64_t, std::unique_ptr<session>> sessions;
    auto & made = sessions[years];
    if (!made) made = std::make_unique<session>(static_cast<std::size_t>(years * year_hours), hour, 3'600'000);
    return *made;
}

std::string whole_range(std::int64_t years)
{
    return " FROM t IN RANGE(2020-01-01, +" + std::to_string(years * 365) + "d)";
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

void bulk_read_hourly_shards(benchmark::State & state)
{
    const auto years = state.range(0);
    const auto & s = hourly(years);
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    const auto rows = static_cast<std::size_t>(years * year_hours);
    const char * wanted[] = {"x"};
    const yvo_bulk_reader_table_t tables[] = {{"t", nullptr, 0}};
    wall_time wall;
    for (auto _ : state) {
        wall.start();
        yvo_bulk_reader_t reader = nullptr;
        yvo_exp_batch_push_table_data_t * block = nullptr;
        const bool whole = yvo_bulk_reader_fetch(s.handle, wanted, 1, tables, 1, &reader) == yvo_e_ok &&
                           yvo_bulk_reader_get_data(reader, &block, 0) == yvo_e_ok && block->row_count == rows;
        if (block != nullptr) yvo_release(s.handle, block);
        if (reader != nullptr) yvo_release(s.handle, reader);
        wall.stop();
        if (!whole) return state.SkipWithError("rows are missing");
    }
    wall.report(state, "us_per_shard", static_cast<double>(rows));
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
        for (std::size_t i = 0; i < count; ++i) names.push_back("t" + std::to_string(i));
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp}, {"x", yvo_ts_column_double}};
        bool created = s.ready;
        for (std::size_t i = 0; i < count; ++i) {
            created = created && yvo_ts_create(s.handle, names[i].c_str(), 3'600'000, columns, 2) == yvo_e_ok;
            tables[i].name = names[i].c_str();
            tables[i].data = {1, 1, &time, values};
        }
        if (!created || yvo_exp_batch_push(s.handle, yvo_exp_batch_push_fast, tables.data(), nullptr, count) != yvo_e_ok)
            return state.SkipWithError("the tables were not pushed");
        state.ResumeTiming();
        wall.start();
        for (const auto & name : names)
            if (yvo_remove(s.handle, name.c_str()) != yvo_e_ok) return state.SkipWithError("a removal failed");
        wall.stop();
    }
    wall.report(state, "us_per_table", static_cast<double>(count));
}

void anded_conditions(benchmark::State & state)
{
    constexpr std::size_t rows = 500'000;
    const auto terms = state.range(0);
    // 500 000 rows at one time, in one daily shard.
    static const session s{rows, 0, 86'400'000};
    if (!s.ready) return state.SkipWithError("the table was not pushed");
    std::string text = "SELECT count(x) FROM t IN RANGE(2020-01-01, +1d) WHERE x > -1";
    for (std::int64_t k = 1; k < terms; ++k) text += " AND x > -" + std::to_string(k + 1);
    wall_time wall;
    for (auto _ : state) {
        wall.start();
        const auto counted = s.count(text);
        wall.stop();
        if (counted != static_cast<std::int64_t>(rows)) return state.SkipWithError("a wrong count");
    }
    wall.report(state, "ns_per_row_term", static_cast<double>(rows) * static_cast<double>(terms), 1e9);
}

} // namespace

BENCHMARK(count_over_hourly_shards)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bulk_read_hourly_shards)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(remove_tables)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(anded_conditions)->Arg(10)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond)->Iterations(1);
