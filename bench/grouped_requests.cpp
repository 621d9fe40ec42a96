// Grouped requests against the loopback test cluster: a batch of integer
// reads sent as one batched request per owning node, all nodes at once,
// beside the same reads sent one single request at a time, over 1 and 3
// nodes. Both report requests per second.

#include "client/requests/operation_batches.hpp"
#include "node/connected_handle.hpp"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::test_node::cluster;
using yvo::test_node::connected_handle;

constexpr std::size_t batch_size = 256;

// A cluster whose entries "bench.<k>" hold integers, and the read of each.
struct read_batch
{
    explicit read_batch(std::size_t node_count) : nodes{{.nodes = node_count}}, client{nodes}
    {
        for (std::size_t k = 0; k < batch_size; ++k)
            names.push_back("bench." + std::to_string(k));
        for (const auto & name : names) {
            yvo_operation_t op{};
            op.type = yvo_op_int_put;
            op.alias = name.c_str();
            op.int_put.value = 1;
            ops.push_back(op);
        }
        if (yvo::client::run_batch(client.get(), std::span{ops}).first != batch_size)
            throw std::runtime_error("the benchmark entries could not be written");
        for (auto & op : ops)
            op.type = yvo_op_int_get;
    }

    cluster nodes;
    connected_handle client;
    std::vector<std::string> names;
    std::vector<yvo_operation_t> ops;
};

void report(benchmark::State & state)
{
    const auto requests = static_cast<double>(state.iterations() * batch_size);
    state.counters["requests_per_second"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
}

void grouped_reads(benchmark::State & state)
{
    read_batch bench{static_cast<std::size_t>(state.range(0))};
    for (auto _ : state) {
        const auto [succeeded, error] = yvo::client::run_batch(bench.client.get(), std::span{bench.ops});
        if (succeeded != batch_size || error != yvo_e_ok) state.SkipWithError("a grouped read failed");
    }
    report(state);
}

void single_reads(benchmark::State & state)
{
    read_batch bench{static_cast<std::size_t>(state.range(0))};
    yvo::client::batch_token token{yvo::client::transaction_token{bench.client.ring(), {}, {}}};
    (void)yvo::client::queue_operations_grouped(bench.ops, yvo::chord::carrier_type::operation_batch, token,
                                                yvo::client::on_error_behaviour::stop);
    std::vector<std::pair<yvo::chord::node_info, yvo::chord::chord_message>> requests;
    for (const auto & arc : token.transaction.ring.arcs) {
        if (const auto * group = token.group_of(arc.center.reference))
            for (const auto & request : group->requests)
                requests.emplace_back(arc.center, request);
    }
    for (auto _ : state) {
        for (const auto & [node, request] : requests) {
            yvo::chord::chord_message reply;
            if (bench.client->send_request(node, request, reply).error)
                state.SkipWithError("a single read failed");
            benchmark::DoNotOptimize(reply);
        }
    }
    report(state);
}

BENCHMARK(grouped_reads)->Arg(1)->Arg(3)->UseRealTime();
BENCHMARK(single_reads)->Arg(1)->Arg(3)->UseRealTime();

} // namespace YVO_FILE_ID
