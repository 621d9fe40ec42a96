// Statement executors against the loopback test cluster: SHOW TABLES over
// 100 000 listed names (the node answers a prepared listing at once, so the
// client's exchange, decoding and ordering are timed) beside std::sort of
// the same name views; DROP TABLE of 64 tables at parallelism 8 beside 8
// rounds of single removals (what the pool should cost at best), with the
// exchanges per statement. The ratio is subject over baseline.

#include "client/tags/entry_removal.hpp"
#include "network/client.hpp"
#include "node/test_node.hpp"
#include "once_through.hpp"
#include "query/executors/drop.hpp"
#include "query/executors/show_tables.hpp"
#include "query/prepare/show_result_columns.hpp"
#include "query/statement/init_transaction.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/common/search_messages.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

client::node_client_base make_bench_handle()
{
    return client::node_client_base{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
}

std::string bench_varint(std::uint64_t value)
{
    std::string out;
    do {
        const auto low = static_cast<char>(value & 0x7F);
        value >>= 7;
        out.push_back(static_cast<char>(low | (value != 0 ? 0x80 : 0)));
    } while (value != 0);
    return out;
}

void show_tables_over_listed_names(benchmark::State & state)
{
    const std::size_t count = yvo::bench::once_sized<std::size_t>(100'000);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t k = 0; k < count; ++k)
        names.push_back("t." + std::to_string((k * 7919) % count));
    std::vector<std::string> sorted = names;
    std::ranges::sort(sorted);
    // The listing as a node sends it: count, then per entry its name and
    // its type byte.
    std::string listing = bench_varint(count);
    for (const std::string & name : sorted) {
        listing += bench_varint(name.size());
        listing += name;
        listing.push_back(static_cast<char>(kernel::entry_type::ts));
    }

    test_node::cluster nodes{{.nodes = 1}};
    nodes.set_replay(protocol::common::get_by_type::number, {listing});
    auto handle = make_bench_handle();
    if (handle.connect(nodes.uri().c_str()) != yvo_e_ok) throw std::runtime_error("cannot connect");
    prerequest prepared;
    if (show_tables{prepared}.execute() != yvo_e_ok) throw std::runtime_error("cannot prepare SHOW TABLES");
    const show_tables_request request;
    std::optional<intermediate_results> results;

    std::vector<std::string_view> views(names.begin(), names.end());
    yvo::bench::side_by_side(
        state,
        [&] {
            results.emplace();
            results->initialize(prepared);
            if (execute_show_tables{handle, request, *results}.execute() != yvo_e_ok)
                state.SkipWithError("SHOW TABLES failed");
            return results->native_columns.size();
        },
        [&] {
            std::vector<std::string_view> copy = views;
            std::sort(copy.begin(), copy.end());
            return copy.size();
        });
}

// A table as CREATE TABLE leaves it, put straight into the nodes' store so
// that setting up an iteration costs no exchange.
void store_tables(test_node::cluster & nodes, const std::vector<std::string> & names)
{
    for (const std::string & name : names) {
        test_node::table_store::definition table;
        table.shard_size = 86'400'000;
        table.columns.push_back({"a", static_cast<std::uint8_t>(kernel::column_type::int64), {}});
        if (!nodes.tables().create(name, std::move(table))) throw std::runtime_error("table exists: " + name);
    }
}

void drop_tables_in_parallel(benchmark::State & state)
{
    constexpr std::size_t count = 64;
    constexpr std::size_t parallelism = 8;
    constexpr std::size_t rounds = count / parallelism;

    test_node::cluster nodes{{.nodes = 3}};
    auto handle = make_bench_handle();
    if (handle.set_client_max_parallelism(parallelism) != yvo_e_ok)
        throw std::runtime_error("cannot set parallelism");
    if (handle.connect(nodes.uri().c_str()) != yvo_e_ok) throw std::runtime_error("cannot connect");

    std::vector<std::string> dropped;
    std::vector<std::string> single;
    for (std::size_t k = 0; k < count; ++k)
        dropped.push_back("drop." + std::to_string(k));
    for (std::size_t k = 0; k < rounds; ++k)
        single.push_back("single." + std::to_string(k));

    prerequest prepared;
    if (init_transaction{handle, prepared}.execute() != yvo_e_ok) throw std::runtime_error("no transaction");
    for (const std::string & name : dropped) {
        ast::table_info info;
        info.shard_size = 86'400'000;
        prepared.tables.emplace(make_alias(name), table_info{table_origin::from, make_alias(name), info});
    }
    intermediate_results results;
    drop_request request;
    (void)request.initialize(ast::parsed_drop_table{false, {}}, prepared, results.errors);

    double subject = 0;
    double baseline = 0;
    std::size_t exchanges = 0;
    for (auto _ : state) {
        store_tables(nodes, dropped);
        store_tables(nodes, single);
        const std::size_t before = nodes.requests().size();

        auto start = yvo::bench::clock_type::now();
        if (execute_drop{handle, request, results}.execute() != yvo_e_ok)
            state.SkipWithError("DROP TABLE failed");
        const double dropping = yvo::bench::seconds_since(start);
        exchanges += nodes.requests().size() - before;

        start = yvo::bench::clock_type::now();
        for (const std::string & name : single)
            if (client::remove_entry_non_transactional(handle, make_alias(name), kernel::entry_type::ts)
                    .code != yvo_e_ok)
                state.SkipWithError("removal failed");
        const double removing = yvo::bench::seconds_since(start);
        subject += dropping;
        baseline += removing;
        state.SetIterationTime(dropping + removing);
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["exchanges"] = static_cast<double>(exchanges) / static_cast<double>(state.iterations());
}

BENCHMARK(show_tables_over_listed_names)->Unit(benchmark::kMillisecond);
// Every iteration stores 72 tables first: a fixed count keeps the run short.
BENCHMARK(drop_tables_in_parallel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(20))
    ->UseManualTime();

} // namespace YVO_FILE_ID
