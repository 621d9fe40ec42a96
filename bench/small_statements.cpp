// Small statements as a user meets them: through yvo_query against
// `yvo-test-node --nodes N` (N the benchmark's argument, 1 or 3) in a
// process of its own (YVO_TEST_NODE, or the one of this build tree), each
// call beside a round trip of 64 bytes over a plain loopback connection to
// an echoing thread, timed in the same iteration (the baseline). One node
// answers every request of a statement on the caller's thread; with three,
// a read's requests go to every node at once, through the handle's event
// loops. The calls:
//   blob_get_one_exchange  an 8-byte value read: one exchange with one
//                     node, the floor of a call
//   select_10_rows    `SELECT $timestamp, x FROM t IN RANGE(...)`, 10 of the
//                     table's 1 000 rows
//   select_10_rows_three_over_one  the same on one node and on three, in
//                     turn in each iteration: the ratio of their p50s
//   count_1000_rows   `SELECT count(x) FROM t`
//   insert_one_row    `INSERT INTO u ($timestamp, x) VALUES (...)`, each at
//                     a time of its own
// Each reports the p50 of the statement ("p50_ms") and of the round trip
// ("round_trip_p50_ms"), their ratio ("ratio"), and where a statement's time
// goes: the exchanges it makes with the nodes ("exchanges", counted by
// running it once more against in-process nodes that log what they read, by
// message in the label), the client's CPU time a statement (the process's
// less the echoing thread's, "client_cpu_ms") and the node process's
// ("node_cpu_ms"). The wall time less both CPU times is what the statement
// waits for: the exchanges' trips and the threads' wake-ups.

#include "node/test_node.hpp"
#include "public_figures.hpp"

#include "node_statements.hpp"
#include "once_through.hpp"
#include "support/node_process.hpp"
#include "support/process_figures.hpp"

#include <yvo/yvo.h>

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace YVO_FILE_ID {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t table_rows = 1000;
// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_second = 1'704'067'200;

double thread_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// A loopback connection whose far end echoes every 64 bytes it reads, on a
// thread of its own; its CPU time is kept apart from the client's.
class echo_pair
{
  public:
    echo_pair()
    {
        namespace asio = boost::asio;
        asio::ip::tcp::acceptor acceptor{context_, {asio::ip::address_v4::loopback(), 0}};
        sender_.connect(acceptor.local_endpoint());
        sender_.set_option(asio::ip::tcp::no_delay{true});
        receiver_ = acceptor.accept();
        receiver_.set_option(asio::ip::tcp::no_delay{true});
        echo_ = std::thread{[this] {
            std::uint8_t bytes[64];
            boost::system::error_code error;
            while (!error) {
                asio::read(receiver_, asio::buffer(bytes), error);
                if (!error) asio::write(receiver_, asio::buffer(bytes), error);
            }
            cpu_seconds_.store(thread_cpu_seconds());
        }};
    }

    ~echo_pair() { stop(); }

    // Ends the echo; its thread's CPU time, in seconds.
    double stop()
    {
        if (echo_.joinable()) {
            boost::system::error_code ignored;
            sender_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            echo_.join();
        }
        return cpu_seconds_.load();
    }

    echo_pair(const echo_pair &) = delete;
    echo_pair & operator=(const echo_pair &) = delete;

    double round_trip_seconds()
    {
        const auto start = clock_type::now();
        boost::asio::write(sender_, boost::asio::buffer(out_));
        boost::asio::read(sender_, boost::asio::buffer(in_));
        return std::chrono::duration<double>(clock_type::now() - start).count();
    }

  private:
    boost::asio::io_context context_;
    boost::asio::ip::tcp::socket sender_{context_};
    boost::asio::ip::tcp::socket receiver_{context_};
    std::thread echo_;
    std::uint8_t out_[64] = {};
    std::uint8_t in_[64] = {};
    std::atomic<double> cpu_seconds_{0};
};

using yvo::bench::node_program;
using yvo::bench::p50;
using yvo::bench::run_statement;

// A handle connected to `uri`, with table t (`x` double, 1 000 rows a second
// apart from 2024-01-01) and an empty table u for the inserts.
struct connected
{
    yvo_handle_t handle = nullptr;
    bool ready = false;

    explicit connected(const std::string & uri)
    {
        if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return;
        if (yvo_connect(handle, uri.c_str()) != yvo_e_ok) return;
        if (!run_statement(handle, "CREATE TABLE t ($timestamp TIMESTAMP, x DOUBLE) SHARD_SIZE = 1d") ||
            !run_statement(handle, "CREATE TABLE u ($timestamp TIMESTAMP, x DOUBLE) SHARD_SIZE = 1d"))
            return;
        std::vector<yvo_timespec_t> times;
        std::vector<double> xs;
        for (std::size_t r = 0; r < table_rows; ++r) {
            times.push_back({first_second + static_cast<std::int64_t>(r), 0});
            xs.push_back(static_cast<double>(r));
        }
        const yvo_exp_batch_push_column_t values[] = {{"x", yvo_ts_column_double, xs.data()}};
        yvo_exp_batch_push_table_t table{};
        table.name = "t";
        table.data = {table_rows, 1, times.data(), values};
        ready = yvo_exp_batch_push(handle, yvo_exp_batch_push_fast, &table, nullptr, 1) == yvo_e_ok;
    }

    ~connected()
    {
        if (handle != nullptr) yvo_close(handle);
    }

    connected(const connected &) = delete;
    connected & operator=(const connected &) = delete;
};

// Call `k` of a benchmark on a handle (an INSERT's time moves on with k);
// false when it failed.
using call_of = std::function<bool(yvo_handle_t, std::int64_t k)>;

call_of statement(std::function<std::string(std::int64_t k)> text)
{
    return [text = std::move(text)](yvo_handle_t handle, std::int64_t k) {
        return run_statement(handle, text(k));
    };
}

// The exchanges one statement makes, by message number, against in-process
// nodes that log every request they read: "N (message xM, ...)".
std::pair<std::size_t, std::string> exchanges_of(const call_of & call, std::size_t node_count)
{
    yvo::test_node::cluster nodes{{.nodes = node_count}};
    connected client{nodes.uri()};
    if (!client.ready || !call(client.handle, 0)) return {0, "the call failed"};
    const std::size_t before = nodes.requests().size();
    if (!call(client.handle, 1)) return {0, "the call failed"};
    const auto logged = nodes.requests();
    // A carried request by its message number, a ring request by its kind.
    std::map<std::string, int> by_message;
    for (std::size_t k = before; k < logged.size(); ++k)
        ++by_message[logged[k].message != 0 ? std::to_string(logged[k].message)
                                            : "ring kind " + std::to_string(logged[k].kind)];
    std::string label;
    for (const auto & [message, count] : by_message)
        label += (label.empty() ? "" : ", ") + message + (count > 1 ? " x" + std::to_string(count) : "");
    return {logged.size() - before, "messages " + label};
}

void time_calls(benchmark::State & state, const call_of & call)
{
    const auto node_count = static_cast<int>(state.range(0));
    const auto [exchanges, label] = exchanges_of(call, static_cast<std::size_t>(node_count));
    yvo::test::node_process node{node_program(), node_count};
    connected client{node.uri()};
    if (!client.ready) return state.SkipWithError("the tables could not be made");
    std::int64_t k = 0;
    // The first calls make the connections and learn the table.
    for (int warm = 0; warm < 20; ++warm)
        if (!call(client.handle, k++)) return state.SkipWithError("the call failed");
    std::vector<double> statement_seconds;
    std::vector<double> trip_seconds;
    echo_pair echo;
    const double cpu_before = yvo::test::cpu_seconds();
    const double node_before = yvo::test::cpu_seconds_of(node.id());
    for (auto _ : state) {
        const auto start = clock_type::now();
        if (!call(client.handle, k++)) return state.SkipWithError("the call failed");
        statement_seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        trip_seconds.push_back(echo.round_trip_seconds());
    }
    const double node_cpu = yvo::test::cpu_seconds_of(node.id()) - node_before;
    const double echo_cpu = echo.stop();
    const double client_cpu = yvo::test::cpu_seconds() - cpu_before - echo_cpu;
    const double calls = static_cast<double>(statement_seconds.size());
    const double statement = p50(statement_seconds);
    const double trip = p50(trip_seconds);
    state.counters["p50_ms"] = statement * 1e3;
    state.counters["round_trip_p50_ms"] = trip * 1e3;
    state.counters["ratio"] = trip > 0 ? statement / trip : 0.0;
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["client_cpu_ms"] = client_cpu * 1e3 / calls;
    state.counters["node_cpu_ms"] = node_cpu * 1e3 / calls;
    state.SetLabel(label);
}

// The floor of a call that makes one exchange with one node: an 8-byte
// value read on the caller's thread.
void blob_get_one_exchange(benchmark::State & state)
{
    time_calls(state, [](yvo_handle_t handle, std::int64_t k) {
        if (k == 0 && yvo_blob_put(handle, "b", "12345678", 8, 0) != yvo_e_ok) return false;
        const void * content = nullptr;
        std::size_t size = 0;
        const bool read = yvo_blob_get(handle, "b", &content, &size) == yvo_e_ok && size == 8;
        yvo_release(handle, content);
        return read;
    });
}

void select_10_rows(benchmark::State & state)
{
    time_calls(state, statement([](std::int64_t) {
                   return std::string{"SELECT $timestamp, x FROM t IN RANGE(2024-01-01T00:01:00, +10s)"};
               }));
}

// The 10-row SELECT on one node and on three, call by call in turn in the
// same iteration (each node set in a process of its own): the p50 of each
// ("one_node_p50_ms", "three_nodes_p50_ms") and the three nodes' over the
// one node's ("three_over_one"), which the machine's load moves alike.
void select_10_rows_three_over_one(benchmark::State & state)
{
    const call_of call = statement([](std::int64_t) {
        return std::string{"SELECT $timestamp, x FROM t IN RANGE(2024-01-01T00:01:00, +10s)"};
    });
    yvo::test::node_process one_node{node_program(), 1};
    yvo::test::node_process three_nodes{node_program(), 3};
    connected one{one_node.uri()};
    connected three{three_nodes.uri()};
    if (!one.ready || !three.ready) return state.SkipWithError("the tables could not be made");
    for (int warm = 0; warm < 20; ++warm)
        if (!call(one.handle, warm) || !call(three.handle, warm))
            return state.SkipWithError("the call failed");
    const auto timed = [&call](yvo_handle_t handle, std::vector<double> & seconds) {
        const auto start = clock_type::now();
        if (!call(handle, 0)) return false;
        seconds.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
        return true;
    };
    std::vector<double> one_seconds;
    std::vector<double> three_seconds;
    for (auto _ : state)
        if (!timed(one.handle, one_seconds) || !timed(three.handle, three_seconds))
            return state.SkipWithError("the call failed");
    const double one_p50 = p50(one_seconds);
    const double three_p50 = p50(three_seconds);
    state.counters["one_node_p50_ms"] = one_p50 * 1e3;
    state.counters["three_nodes_p50_ms"] = three_p50 * 1e3;
    state.counters["three_over_one"] = one_p50 > 0 ? three_p50 / one_p50 : 0.0;
}

void count_1000_rows(benchmark::State & state)
{
    time_calls(state, statement([](std::int64_t) { return std::string{"SELECT count(x) FROM t"}; }));
}

void insert_one_row(benchmark::State & state)
{
    time_calls(state, statement([](std::int64_t k) {
                   // A second of 2024-01-02 each (fewer calls than a day has seconds).
                   char text[96];
                   std::snprintf(text, sizeof text,
                                 "INSERT INTO u ($timestamp, x) VALUES (2024-01-02T%02d:%02d:%02d, 1)",
                                 static_cast<int>(k / 3600 % 24), static_cast<int>(k / 60 % 60),
                                 static_cast<int>(k % 60));
                   return std::string{text};
               }));
}

BENCHMARK(blob_get_one_exchange)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(2000));
BENCHMARK(select_10_rows)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(2000));
BENCHMARK(select_10_rows_three_over_one)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(2000));
BENCHMARK(count_1000_rows)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(2000));
BENCHMARK(insert_one_row)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(yvo::bench::once_iterations(2000));

} // namespace YVO_FILE_ID
