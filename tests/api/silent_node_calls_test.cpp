// Calls beside one node frozen as a process under SIGSTOP is: the system
// takes its connections and nothing is read or answered, ring look-ups and
// pings included. The handle waits for the ring after connection failures.
// A call ends at the exchange that met the
// handle's time-out and names the node and the time-out; it neither walks
// the ring again through the silent node (a time-out at each step) nor runs
// again, but for the bulk reader's fetch, which reader.h lets run up to
// three times more after re-stabilising.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "hourly_table.hpp"
#include "scratch_folder.hpp"
#include "support/within_bound.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
using std::chrono::milliseconds;

constexpr int timeout_ms = 1'000;
// Twice the time-out: every wait for the ring that walks it through the
// silent node, a time-out at each step, shows.
constexpr int stabilization_wait_ms = 2'000;
constexpr std::size_t node_count = 2;
constexpr std::int64_t base_s = 1'700'000'000;
constexpr std::int64_t hours = 48;
const yvo_ts_range_t whole{{base_s, 0}, {base_s + hours * 3'600, 0}};

// Table "hourly" in hourly shards that both nodes own.
struct silent_cluster : connected_cluster
{
    silent_cluster() : connected_cluster{node_count}
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, stabilization_wait_ms), yvo_e_ok);
        create_hourly_table(handle, "hourly", base_s, hours);
    }
    ~silent_cluster() { resume(); }

    void resume()
    {
        for (std::size_t n = 0; n < node_count; ++n)
            nodes.resume(n);
    }
};

yvo_error_t bulk_read(silent_cluster & c, const scratch_folder &)
{
    const char * columns[] = {"v"};
    const yvo_bulk_reader_table_t table{"hourly", &whole, 1};
    yvo_bulk_reader_t reader = nullptr;
    const yvo_error_t code = yvo_bulk_reader_fetch(c.handle, columns, 1, &table, 1, &reader);
    return code == yvo_e_ok ? read_to_the_end(c.handle, reader) : code;
}

// A row in each hour, one second past the table's.
yvo_error_t push(silent_cluster & c, yvo_exp_batch_push_mode_t mode)
{
    std::vector<yvo_timespec_t> times;
    std::vector<std::int64_t> values;
    for (std::int64_t h = 0; h < hours; ++h) {
        times.push_back({base_s + h * 3'600 + 1, 0});
        values.push_back(100 + h);
    }
    const yvo_exp_batch_push_column_t pushed[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t table{};
    table.name = "hourly";
    table.data = {times.size(), 1, times.data(), pushed};
    return yvo_exp_batch_push(c.handle, mode, &table, nullptr, 1);
}

// Rows in the hours of 2023-11-15 and 2023-11-16, within the table's.
yvo_error_t import(silent_cluster & c, const scratch_folder & folder)
{
    const auto file = folder.path / "rows.csv";
    {
        std::ofstream out{file};
        out << "$timestamp,v\n";
        for (int h = 0; h < 44; ++h)
            out << fmt::format("2023-11-{}T{:02}:00:02,{}\n", 15 + h / 24, h % 24, 200 + h);
    }
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code =
        yvo_query(c.handle, ("IMPORT INTO hourly FILES (uris = ['" + file.string() + "'])").c_str(), &result);
    yvo_release(c.handle, result);
    return code;
}

yvo_error_t set_ttl(silent_cluster & c, const scratch_folder &)
{
    return yvo_ts_set_ttl(c.handle, "hourly", 30ULL * 86'400'000);
}

struct silent_call
{
    const char * name;
    std::function<yvo_error_t(silent_cluster &, const scratch_folder &)> call;
    // What the call may wait by design beside the silent node.
    milliseconds waits;
    const char * waits_are;
};

// A write meets the time-out once where it stops, and once more where it
// rolls back what it prepared on the same node.
constexpr milliseconds write_waits{2 * timeout_ms};
constexpr const char * write_waits_are = "the time-out it met and that of the rollback sent to the same node";
// Three attempts of a time-out each and their pauses, run up to four times,
// with three waits for the ring between them, each its wait and the
// time-out of the silent node's one look-up.
constexpr milliseconds read_waits{4 * (3 * timeout_ms + 100 + 200) +
                                  3 * (stabilization_wait_ms + timeout_ms)};

const silent_call calls[] = {
    {"the bulk reader", bulk_read, read_waits, "the read's attempts, runs and waits for the ring (reader.h)"},
    {"a fast push",
     [](silent_cluster & c, const scratch_folder &) { return push(c, yvo_exp_batch_push_fast); }, write_waits,
     write_waits_are},
    {"a transactional push",
     [](silent_cluster & c, const scratch_folder &) { return push(c, yvo_exp_batch_push_transactional); },
     write_waits, write_waits_are},
    {"IMPORT", import, write_waits, write_waits_are},
    {"SET TTL", set_ttl, write_waits, write_waits_are},
};

struct measured_call
{
    yvo_error_t code = yvo_e_ok;
    std::string said;
    std::chrono::nanoseconds took{0};
    std::string silent_node;
};

// The call on a fresh cluster, with node `silent` frozen first (none: every
// node answers).
measured_call measure(const silent_call & item, std::optional<std::size_t> silent)
{
    silent_cluster c;
    scratch_folder folder{"silent_node_calls"};
    measured_call out;
    if (silent) {
        const auto at = c.nodes.endpoint(*silent);
        out.silent_node = at.address().to_string() + ':' + std::to_string(at.port());
        c.nodes.suspend(*silent);
    }
    out.took = yvo::test::time_of([&] { out.code = item.call(c, folder); });
    out.said = last_error(c.handle).second;
    c.resume();
    std::printf("%-22s silent node %s: 0x%08X in %lld ms: %s\n", item.name,
                silent ? std::to_string(*silent).c_str() : "none", out.code,
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(out.took).count()),
                out.said.c_str());
    if (silent) {
        // Back, the node answers the same handle's read of every row.
        EXPECT_EQ(bulk_read(c, folder), yvo_e_ok) << last_error(c.handle).second;
    }
    return out;
}

// Before, a handle that waits for the ring walked it again after the
// time-out, asking the silent node first at each step of each walk (a
// time-out each), and ran the call again: up to 32 s with a 1 s time-out.
TEST(silent_node_calls, each_call_ends_at_the_time_out_it_met_and_names_the_node)
{
    for (const auto & item : calls) {
        SCOPED_TRACE(item.name);
        const measured_call timely = measure(item, std::nullopt);
        ASSERT_EQ(timely.code, yvo_e_ok) << timely.said;
        const yvo::test::time_bound bound{.waits = item.waits,
                                          .waits_are = item.waits_are,
                                          .baselines = {{4, timely.took, "the same call, every node timely"}},
                                          .margin = std::chrono::seconds{2}};
        for (std::size_t silent = 0; silent < node_count; ++silent) {
            SCOPED_TRACE(fmt::format("node {} silent", silent));
            const measured_call got = measure(item, silent);
            // Rows the other node took make a push a partial failure.
            EXPECT_TRUE(got.code == yvo_e_timeout || got.code == yvo_e_partial_failure) << got.said;
            EXPECT_NE(got.said.find(
                          fmt::format("The node at {} did not answer within the handle's time-out of {} ms.",
                                      got.silent_node, timeout_ms)),
                      std::string::npos)
                << got.said;
            EXPECT_TRUE(yvo::test::within(got.took, bound));
        }
    }
}

} // namespace YVO_FILE_ID
