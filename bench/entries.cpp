// Integer reads against the loopback test cluster, over 1 and 3 nodes:
// single reads through the client's entry operation, and grouped reads (256
// per batch, one batched request per node). Each measures its baseline in
// the same run and reports the ratio: single reads against the bare
// exchange of the same prebuilt request with the owning node (what the
// entry operation adds to the transport), grouped reads against the same
// reads made one at a time.

#include "client/entries/integers.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/operation_batches.hpp"
#include "node/connected_handle.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_node::cluster;
using yvo::test_node::connected_handle;

constexpr std::size_t entry_count = 256;

struct stored_integers
{
    explicit stored_integers(std::size_t node_count) : nodes{{.nodes = node_count}}, client{nodes}
    {
        for (std::size_t k = 0; k < entry_count; ++k)
            names.push_back("bench." + std::to_string(k));
        for (const auto & name : names) {
            const yvo::alias<const char *> entry{yvo::compute_alias_id(name), name.c_str()};
            if (!yvo::client::int64_put(*client, entry, 1, {}).made())
                throw std::runtime_error("the benchmark entries could not be written");
            entries.push_back(entry);
            yvo_operation_t op{};
            op.type = yvo_op_int_get;
            op.alias = name.c_str();
            ops.push_back(op);
        }
    }

    // Reads every entry once through the entry operation; false on a failure.
    bool read_each()
    {
        std::int64_t value = 0;
        for (const auto & entry : entries)
            if (yvo::client::int64_get(*client, entry, value) != yvo_e_ok) return false;
        return true;
    }

    cluster nodes;
    connected_handle client;
    std::vector<std::string> names;
    std::vector<yvo::alias<const char *>> entries;
    std::vector<yvo_operation_t> ops;
};

// Calls per second of `round`, which makes `calls` calls, over a few rounds.
template <typename Round> double rate_of(std::size_t calls, Round && round)
{
    constexpr int rounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        if (!round()) throw std::runtime_error("a baseline call failed");
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return static_cast<double>(calls * rounds) / spent.count();
}

void report(benchmark::State & state, double baseline)
{
    const auto gets = static_cast<double>(state.iterations() * entry_count);
    state.counters["gets_per_second"] = benchmark::Counter(gets, benchmark::Counter::kIsRate);
    state.counters["baseline_per_second"] = baseline;
}

void single_gets(benchmark::State & state)
{
    stored_integers bench{static_cast<std::size_t>(state.range(0))};
    // Baseline: the same reads as prebuilt carrier requests, each sent to its
    // owner with the bare exchange.
    std::vector<std::pair<yvo::chord::node_info, yvo::chord::chord_message>> requests;
    std::vector<yvo::shared_buffer> payloads;
    for (const auto & entry : bench.entries) {
        yvo::chord::node_info owner;
        if (bench.client->find_successor(entry.id, yvo::chord::carrier_type::none, owner, false))
            throw std::runtime_error("no owner");
        const yvo::protocol::common::get get{{}, {entry.name, std::strlen(entry.name) + 1}, 0, 0, 1};
        auto [error, request, buffer] = yvo::client::make_carrier_request(entry.id, get, {}, 0, {}, {});
        payloads.push_back(std::move(buffer));
        requests.emplace_back(owner, yvo::chord::chord_message{std::move(request)});
    }
    const double baseline = rate_of(entry_count, [&] {
        for (const auto & [node, request] : requests) {
            yvo::chord::chord_message reply;
            if (bench.client->send_request(node, request, reply).error) return false;
        }
        return true;
    });
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!bench.read_each()) state.SkipWithError("a read failed");
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double measured = static_cast<double>(state.iterations() * entry_count) / spent.count();
    report(state, baseline);
    state.counters["ratio_to_baseline"] = measured / baseline;
}

void grouped_gets(benchmark::State & state)
{
    stored_integers bench{static_cast<std::size_t>(state.range(0))};
    // Baseline: the same reads one at a time.
    const double baseline = rate_of(entry_count, [&] { return bench.read_each(); });
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto [succeeded, error] = yvo::client::run_batch(bench.client.get(), std::span{bench.ops});
        if (succeeded != entry_count || error != yvo_e_ok) state.SkipWithError("a grouped read failed");
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    const double measured = static_cast<double>(state.iterations() * entry_count) / spent.count();
    report(state, baseline);
    state.counters["ratio_to_baseline"] = measured / baseline;
}

BENCHMARK(single_gets)->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(grouped_gets)->Arg(1)->Arg(3)->UseRealTime();

} // namespace YVO_FILE_ID
