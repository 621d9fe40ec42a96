// Statement executors against the loopback test cluster: SHOW TABLES over
// 100 000 listed names (the node answers a prepared listing at once, so the
// client's exchange, decoding and ordering are timed) beside std::sort of
// the same name views; the ratio is subject over baseline.

#include "network/client.hpp"
#include "node/test_node.hpp"
#include "query/executors/show_tables.hpp"
#include "query/prepare/show_result_columns.hpp"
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

namespace {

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
    constexpr std::size_t count = 100'000;
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t k = 0; k < count; ++k) names.push_back("t." + std::to_string((k * 7919) % count));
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

} // namespace

BENCHMARK(show_tables_over_listed_names)->Unit(benchmark::kMillisecond);
