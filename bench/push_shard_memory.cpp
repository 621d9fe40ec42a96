// The client's memory for a push of one row into each of many hourly
// shards, as a user sees it: the process's peak RSS during the push above
// the connected handle (the kernel's high-water mark, reset before it), per
// shard, for a transactional push (the default mode) and a fast one, each
// into a fresh table. Each push's rows are read back and checked, and its
// wall time and the client's CPU are printed beside, and each figure's ratio
// to its goal: at most 256 B a shard transactional (a connected handle's
// 40 MB plus 256 B a shard at 87 600 shards), and no more than the 141 B
// a shard the fast push took.
//
// Only the public interface is used, against a separate test node, so that
// the node's memory is not counted:
//   build/bin/yvo-test-node --nodes 3      -> ready yvo://127.0.0.1:P1,...
//   build/bin/push_shard_memory yvo://127.0.0.1:P1 [shards=87600] [modes=transactional,fast]

#include <yvo/yvo.h>

#include "public_figures.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr std::int64_t hour_s = 3600;
// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_hour_s = 1'704'067'200;

using yvo::bench::cpu_seconds;
using yvo::bench::status_bytes;

// The count of rows the table holds and the sum of their values, checked
// against what was pushed.
bool read_back(yvo_handle_t handle, const std::string & table, std::size_t shards)
{
    yvo_query_result_t * result = nullptr;
    const std::string text = "SELECT count(v), sum(v) FROM " + table;
    if (yvo_query(handle, text.c_str(), &result) != yvo_e_ok) return false;
    const bool one_row = result != nullptr && result->row_count == 1 && result->column_count == 2;
    std::int64_t count = 0;
    std::int64_t sum = 0;
    if (one_row) {
        // A count and an int64 both hold their value in the payload's first word.
        count = static_cast<std::int64_t>(result->rows[0][0].payload[0]);
        sum = static_cast<std::int64_t>(result->rows[0][1].payload[0]);
    }
    yvo_release(handle, result);
    const auto n = static_cast<std::int64_t>(shards);
    return one_row && count == n && sum == 7 * (n * (n - 1) / 2);
}

struct figures
{
    bool ok = false;
    double peak_per_shard = 0;
    double peak_mb = 0;
    double wall = 0;
    double cpu = 0;
};

figures push(yvo_handle_t handle, const std::string & table, std::size_t shards,
             yvo_exp_batch_push_mode_t mode)
{
    figures out;
    std::vector<yvo_timespec_t> times(shards);
    std::vector<std::int64_t> values(shards);
    for (std::size_t i = 0; i < shards; ++i) {
        times[i] = {first_hour_s + static_cast<std::int64_t>(i) * hour_s, 0};
        values[i] = static_cast<std::int64_t>(i) * 7;
    }
    (void)yvo::bench::run_statement(handle, "DROP TABLE IF EXISTS " + table);
    if (!yvo::bench::run_statement(handle, "CREATE TABLE " + table +
                                               " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h"))
        return out;
    const yvo_exp_batch_push_column_t columns[] = {{"v", yvo_ts_column_int64, values.data()}};
    yvo_exp_batch_push_table_t pushed{};
    pushed.name = table.c_str();
    pushed.data = {shards, 1, times.data(), columns};

    // What the handle kept of earlier calls given back, so that the push
    // starts from the connected handle alone.
    (void)yvo_option_client_tidy_memory(handle);
    malloc_trim(0);
    std::ofstream{"/proc/self/clear_refs"} << "5";
    const std::uint64_t before = status_bytes("VmRSS:");
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const yvo_error_t error = yvo_exp_batch_push(handle, mode, &pushed, nullptr, 1);
    out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    out.cpu = cpu_seconds() - cpu0;
    const std::uint64_t peak = status_bytes("VmHWM:");
    if (error != yvo_e_ok) std::fprintf(stderr, "push: %s\n", yvo_error(error));
    const std::uint64_t above = peak > before ? peak - before : 0;
    out.peak_mb = static_cast<double>(above) / 1e6;
    out.peak_per_shard = static_cast<double>(above) / static_cast<double>(shards);
    out.ok = error == yvo_e_ok && read_back(handle, table, shards);
    (void)yvo::bench::run_statement(handle, "DROP TABLE " + table);
    return out;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s yvo://host:port [shards=87600] [modes=transactional,fast]\n",
                     argv[0]);
        return 2;
    }
    const std::size_t shards = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 87'600;
    const std::string modes = argc > 3 ? argv[3] : "transactional,fast";
    yvo_handle_t handle = nullptr;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return 1;
    if (const yvo_error_t error = yvo_connect(handle, argv[1]); error != yvo_e_ok) {
        std::fprintf(stderr, "connect to %s: %s\n", argv[1], yvo_error(error));
        return 1;
    }
    struct pushed_mode
    {
        std::string_view name;
        yvo_exp_batch_push_mode_t mode;
        // Bytes a shard.
        double goal;
    };
    bool ok = true;
    for (const auto & [name, mode, goal] :
         {pushed_mode{"transactional", yvo_exp_batch_push_transactional, 256},
          pushed_mode{"fast", yvo_exp_batch_push_fast, 141}}) {
        if (modes.find(name) == std::string::npos) continue;
        const figures f = push(handle, "push_memory", shards, mode);
        std::printf("shards %zu, %s push: %s, peak RSS above the handle %.0f B a shard (%.1f MB), "
                    "%.2fx the goal of %.0f B; wall %.3f s, CPU %.3f s\n",
                    shards, std::string{name}.c_str(), f.ok ? "rows read back whole" : "FAILED",
                    f.peak_per_shard, f.peak_mb, f.peak_per_shard / goal, goal, f.wall, f.cpu);
        ok = ok && f.ok;
    }
    yvo_close(handle);
    return ok ? 0 : 1;
}
