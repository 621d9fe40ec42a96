// Batch push of 1 M rows (int64, double, 16-byte string): the serialization
// of its message (in one buffer, and in runs as a push that waits sends it)
// beside a memcpy of the same bytes; the push over loopback to
// a node that acknowledges it with a prepared answer (the client's own
// figure), and to three test nodes that store the rows (end to end), each
// beside a plain loopback socket exchange of the same bytes; and the push
// with the asynchronous client push flag until the handle's next call may run
// (its rows written), beside the push that waits. Each pair runs in one
// benchmark and reports rows/s, MB/s and the ratio to its baseline.

#include "acknowledged_pushes.hpp"
#include "loopback_socket.hpp"
#include "plain_exchange.hpp"

#include "api/async_push_order.hpp"
#include "client/push/push_messages.hpp"
#include "client/push/ts_batch_push.hpp"
#include "node/connected_handle.hpp"
#include "once_through.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;
const std::size_t row_count = yvo::bench::once_sized<std::size_t>(1'000'000);

struct rows
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> ints;
    std::vector<double> doubles;
    std::string bytes;
    std::vector<yvo_string_t> strings;
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<std::int64_t> offsets;
    std::vector<std::string> names{"i", "d", "s"};
    std::vector<yvo::kernel::ts_column_index> indexes{0, 1, 2};

    rows()
    {
        bytes.resize(row_count * 16);
        for (std::size_t i = 0; i < row_count; ++i) {
            // All in one daily shard.
            times.push_back(
                {86'400 * 1000 + static_cast<std::int64_t>(i / 1000), static_cast<std::int64_t>(i % 1000)});
            ints.push_back(static_cast<std::int64_t>(i));
            doubles.push_back(static_cast<double>(i) * 0.5);
            std::memset(bytes.data() + i * 16, 'a' + static_cast<int>(i % 26), 16);
            offsets.push_back(static_cast<std::int64_t>(i));
        }
        for (std::size_t i = 0; i < row_count; ++i)
            strings.push_back({bytes.data() + i * 16, 16});
        columns = {{"i", yvo_ts_column_int64, ints.data()},
                   {"d", yvo_ts_column_double, doubles.data()},
                   {"s", yvo_ts_column_string, strings.data()}};
    }

    yvo::protocol::ts::batch_push message() const
    {
        yvo::protocol::ts::batch_push m;
        auto & d = m.data;
        d.table = "bench";
        d.table_info.columns.emplace(
            "i", yvo::kernel::column_info{yvo::kernel::column_type::int64, 0, std::nullopt});
        d.table_info.columns.emplace(
            "d", yvo::kernel::column_info{yvo::kernel::column_type::double_, 1, std::nullopt});
        d.table_info.columns.emplace(
            "s", yvo::kernel::column_info{yvo::kernel::column_type::string, 2, std::nullopt});
        d.table_info.shard_size = 86'400'000;
        d.table_info.flags = 1;
        d.shard = "..ts.bench.bkt.000000086400000000";
        d.shard_start = 86'400'000;
        d.timestamps = offsets;
        d.columns = names;
        d.column_indexes = indexes;
        d.column_data = {{yvo::protocol::ts::column_kind::int64, ints.data(), row_count},
                         {yvo::protocol::ts::column_kind::double_, doubles.data(), row_count},
                         {yvo::protocol::ts::column_kind::buffer, strings.data(), row_count}};
        return m;
    }
};

const rows & data()
{
    static const rows r;
    return r;
}

// `serialize` is one of the message's serializers: in one buffer (as an
// asynchronous client push sends it) or in runs (as a push that waits sends
// it, the columns left in the caller's arrays).
template <typename Serialize> void serialization_beside_memcpy(benchmark::State & state, Serialize serialize)
{
    const auto message = data().message();
    const auto size = std::get<1>(yvo::protocol::ts::serialize_as_payload(message)).size;
    std::vector<std::uint8_t> source(size, 1);
    std::vector<std::uint8_t> target(size);
    double pushed = 0;
    double copied = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        auto payload = serialize(message);
        benchmark::DoNotOptimize(payload);
        const auto t1 = clock_type::now();
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        const auto t2 = clock_type::now();
        pushed += std::chrono::duration<double>(t1 - t0).count();
        copied += std::chrono::duration<double>(t2 - t1).count();
    }
    yvo::bench::report(state, row_count, pushed, copied, size);
}

void serialization_vs_memcpy(benchmark::State & state)
{
    serialization_beside_memcpy(
        state, [](const auto & message) { return yvo::protocol::ts::serialize_as_payload(message); });
}

void serialization_in_runs_vs_memcpy(benchmark::State & state)
{
    serialization_beside_memcpy(
        state, [](const auto & message) { return yvo::protocol::ts::serialize_in_runs(message); });
}

// The bench table on every node of `nodes`, and a handle connected to them.
struct push_session
{
    explicit push_session(std::size_t node_count) : nodes{{.nodes = node_count}}
    {
        yvo::kernel::ts_root schema;
        schema.shard_size = std::chrono::milliseconds{86'400'000};
        schema.columns = {{{i.data(), 1}, yvo::kernel::column_type::int64, 0, {}},
                          {{d.data(), 1}, yvo::kernel::column_type::double_, 1, {}},
                          {{s.data(), 1}, yvo::kernel::column_type::string, 2, {}}};
        nodes.tables().put("bench", schema);
        handle.emplace(nodes, 60'000);
    }

    // One push of every row with `flags`; false when it failed.
    bool push(std::uint64_t flags = 0)
    {
        auto & r = const_cast<rows &>(data());
        yvo_exp_batch_push_table_t table{};
        table.name = "bench";
        table.data = {row_count, 3, r.times.data(), r.columns.data()};
        return yvo::client::ts_batch_table_push(**handle, {yvo_exp_batch_push_fast, flags}, {&table, 1},
                                                nullptr) == yvo_e_ok;
    }

    // The asynchronous client push, then the wait of the handle's next call
    // for its answers; false when it or the wait failed. `returned` gains
    // the seconds until the push's own call returned.
    bool push_asynchronously_until_written(double & returned)
    {
        const auto start = clock_type::now();
        if (!push(yvo_exp_batch_push_flag_asynchronous_client_push)) return false;
        returned += std::chrono::duration<double>(clock_type::now() - start).count();
        try {
            yvo::api::settle_async_pushes(**handle, yvo::api::push_order::after);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Whether the node of the bench table's one shard holds every row once.
    bool holds_every_row()
    {
        std::size_t most = 0;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            most = std::max(most, nodes.pushes(n).rows("bench").size());
        return most == row_count;
    }

    void empty_nodes()
    {
        for (std::size_t n = 0; n < nodes.size(); ++n)
            nodes.pushes(n).remove_table("bench");
    }

    const std::string i = "i", d = "d", s = "s";
    yvo::test_node::cluster nodes;
    std::optional<yvo::test_node::connected_handle> handle;
};

// Each iteration times one push, then one plain-socket exchange of the same
// bytes (the payload sent at once, read whole by the peer into a buffer it
// keeps, as the node keeps its own, and answered); `between` runs untimed
// after both (e.g. to empty the nodes' stores). One round of each goes
// first, untimed, so that neither side's first buffers are counted.
template <typename Between>
void push_beside_socket(benchmark::State & state, push_session & session, Between between)
{
    const auto serialized = yvo::protocol::ts::serialize_as_payload(data().message());
    const auto & bytes = std::get<1>(serialized);
    yvo::bench::plain_session socket;
    if (!session.push() || !socket.exchange(bytes.data, bytes.size))
        return state.SkipWithError("the first round failed");
    between();
    double pushed = 0;
    double plain = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (!session.push()) return state.SkipWithError("the push failed");
        pushed += std::chrono::duration<double>(clock_type::now() - t0).count();
        t0 = clock_type::now();
        if (!socket.exchange(bytes.data, bytes.size)) return state.SkipWithError("the plain exchange failed");
        plain += std::chrono::duration<double>(clock_type::now() - t0).count();
        state.PauseTiming();
        between();
        state.ResumeTiming();
    }
    yvo::bench::report(state, row_count, pushed, plain, bytes.size);
}

// The client alone: the node acknowledges every push with a prepared answer
// at once, without reading it.
void push_to_replay_vs_socket(benchmark::State & state)
{
    push_session session{1};
    yvo::bench::acknowledge_pushes(session.nodes);
    push_beside_socket(state, session, [] {});
}

// End to end: three nodes that decode and store every row (their request
// log keeps no copy of the pushed bytes).
void push_to_nodes_vs_socket(benchmark::State & state)
{
    push_session session{3};
    session.nodes.keep_request_payloads(false);
    push_beside_socket(state, session, [&] { session.empty_nodes(); });
}

// Three storing nodes: each iteration times the asynchronous client push
// until the handle's next call may run, then the push that waits, and checks
// (untimed) that each stored every row. The flag saves the caller nothing
// when it waits at once: the ratio says what its early return costs, and
// returned_share which part of the whole the caller waited in the push's call.
void asynchronous_push_until_written_vs_push(benchmark::State & state)
{
    push_session session{3};
    session.nodes.keep_request_payloads(false);
    double asynchronous = 0;
    double returned = 0;
    double waiting = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        if (!session.push_asynchronously_until_written(returned))
            return state.SkipWithError("the asynchronous push failed");
        asynchronous += std::chrono::duration<double>(clock_type::now() - t0).count();
        state.PauseTiming();
        const bool written = session.holds_every_row();
        session.empty_nodes();
        state.ResumeTiming();
        if (!written) return state.SkipWithError("the next call ran before every row was stored");
        t0 = clock_type::now();
        if (!session.push()) return state.SkipWithError("the push failed");
        waiting += std::chrono::duration<double>(clock_type::now() - t0).count();
        state.PauseTiming();
        session.empty_nodes();
        state.ResumeTiming();
    }
    const auto bytes = std::get<1>(yvo::protocol::ts::serialize_as_payload(data().message())).size;
    yvo::bench::report(state, row_count, asynchronous, waiting, bytes);
    state.counters["returned_share"] = returned / asynchronous;
}

BENCHMARK(serialization_vs_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(serialization_in_runs_vs_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Twenty pushes a run: on a shared machine a single exchange of 40 MB can
// take twice its usual time, whichever side it falls on.
BENCHMARK(push_to_replay_vs_socket)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(20));
BENCHMARK(push_to_nodes_vs_socket)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));
BENCHMARK(asynchronous_push_until_written_vs_push)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(5));

} // namespace YVO_FILE_ID
