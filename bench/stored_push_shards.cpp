// One push of one row into each of 10 000 and 100 000 hourly shards, fast,
// transactional and truncating (over the rows' hours), to one loopback test
// node that checks and stores what it is sent, beside the same push to a
// node that acknowledges every push with a prepared answer, without reading
// it: the client's side alone, which the subject pays too. The subject's
// time less the baseline's is what the node takes; the ratio, how much the
// node adds to the client's own time. Each push goes into the shards of a
// table made for it ("fresh"), or into shards that already hold a row
// ("held": the table the same push filled before). Every test and soak pushes
// into this node: its time is theirs.

#include "side_by_side.hpp"

#include "acknowledged_pushes.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"
#include "public_figures.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

constexpr std::int64_t first_second = 1'704'067'200; // 2024-01-01

// A handle connected to one node of its own, which stores the pushes or
// acknowledges them unread.
struct pushing_node
{
    explicit pushing_node(bool stores)
    {
        nodes.keep_request_payloads(false);
        nodes.keep_request_log(false);
        if (!stores) yvo::bench::acknowledge_pushes(nodes);
        ready = handle != nullptr && yvo_connect(handle, nodes.uri().c_str()) == yvo_e_ok &&
                yvo_option_set_timeout(handle, 600'000) == yvo_e_ok;
    }
    ~pushing_node() { yvo_close(handle); }
    pushing_node(const pushing_node &) = delete;
    pushing_node & operator=(const pushing_node &) = delete;

    bool run(const std::string & text) { return yvo::bench::run_statement(handle, text); }

    bool make(const std::string & table)
    {
        return run("CREATE TABLE " + table + " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h");
    }

    yvo::test_node::cluster nodes{{.nodes = 1}};
    yvo_handle_t handle = yvo_open_tcp();
    bool ready = false;
};

struct push_session
{
    explicit push_session(std::size_t shards) : times(shards), values(shards, 1)
    {
        for (std::size_t r = 0; r < shards; ++r)
            times[r] = {first_second + static_cast<std::int64_t>(r) * 3600, 0};
        hours = {{first_second, 0}, {first_second + static_cast<std::int64_t>(shards) * 3600, 0}};
    }

    bool push(pushing_node & node, const std::string & name, yvo_exp_batch_push_mode_t mode)
    {
        const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = name.c_str();
        table.data = {times.size(), 1, times.data(), columns};
        if (mode == yvo_exp_batch_push_truncate) {
            table.truncate_ranges = &hours;
            table.truncate_range_count = 1;
        }
        return yvo_exp_batch_push(node.handle, mode, &table, nullptr, 1) == yvo_e_ok;
    }

    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    yvo_ts_range_t hours{};
};

// state.range(1): 1 for shards that hold a row, 0 for a fresh table's.
void stored_push_beside_acknowledged(benchmark::State & state, yvo_exp_batch_push_mode_t mode)
{
    const auto shards = yvo::bench::once_sized(static_cast<std::size_t>(state.range(0)));
    const bool held = state.range(1) != 0;
    push_session session{shards};
    pushing_node storing{true};
    pushing_node acknowledging{false};
    if (!storing.ready || !acknowledging.ready) return state.SkipWithError("the handles could not connect");
    // The table of an iteration, made untimed on both nodes (and filled,
    // for shards that hold a row), and dropped after it.
    std::size_t made = 0;
    const auto prepare = [&] {
        const std::string name = "pushed_" + std::to_string(made++);
        const bool ready = storing.make(name) && acknowledging.make(name) &&
                           (!held || session.push(storing, name, yvo_exp_batch_push_fast));
        return ready ? name : std::string{};
    };
    const auto drop = [&](const std::string & name) {
        return storing.run("DROP TABLE " + name) && acknowledging.run("DROP TABLE " + name);
    };
    // One round of each first, untimed: neither side's first buffers count.
    if (const auto name = prepare(); name.empty() || !session.push(storing, name, mode) ||
                                     !session.push(acknowledging, name, mode) || !drop(name))
        return state.SkipWithError("the first pushes failed");
    double subject = 0;
    double baseline = 0;
    for (auto _ : state) {
        const auto name = prepare();
        if (name.empty()) return state.SkipWithError("the table could not be made");
        auto start = yvo::bench::clock_type::now();
        const bool stored = session.push(storing, name, mode);
        subject += yvo::bench::seconds_since(start);
        start = yvo::bench::clock_type::now();
        const bool acknowledged = session.push(acknowledging, name, mode);
        baseline += yvo::bench::seconds_since(start);
        if (!stored || !acknowledged) return state.SkipWithError("a push failed");
        if (!drop(name)) return state.SkipWithError("the table could not be dropped");
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["shards"] = static_cast<double>(shards);
    state.counters["node_us_per_shard"] =
        (subject - baseline) * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(shards);
}

void shards_fresh_and_held(benchmark::internal::Benchmark * run)
{
    run->ArgNames({"shards", "held"});
    for (const std::int64_t shards : {10'000, 100'000})
        for (const std::int64_t held : {0, 1})
            run->Args({shards, held});
    run->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(yvo::bench::once_iterations(5));
}

BENCHMARK_CAPTURE(stored_push_beside_acknowledged, fast, yvo_exp_batch_push_fast)
    ->Apply(shards_fresh_and_held);
BENCHMARK_CAPTURE(stored_push_beside_acknowledged, transactional, yvo_exp_batch_push_transactional)
    ->Apply(shards_fresh_and_held);
BENCHMARK_CAPTURE(stored_push_beside_acknowledged, truncating, yvo_exp_batch_push_truncate)
    ->Apply(shards_fresh_and_held);

} // namespace YVO_FILE_ID
