// The client's memory for a bulk read of a table of one-row hourly shards:
// the program creates the table, pushes one row (a timestamp and an int64,
// 16 bytes) into each of `shards` hours, then reads the whole table with
// yvo_bulk_reader_fetch and yvo_bulk_reader_get_data in one block and checks
// every row. It prints the peak RSS of the read above the connected handle
// (the kernel's high-water mark, reset before the read) and the RSS it holds
// once the fetch has every reply in, both per shard, and the read's CPU
// beside its wall time. Goal: at most 256 bytes a shard held.
//
// Only the public interface is used, against a separate test node, so that
// the node's memory is not counted:
//   build/bin/yvo-test-node --nodes 3      -> ready yvo://127.0.0.1:P1,...
//   build/bin/bulk_shard_memory yvo://127.0.0.1:P1 [shards=87600] [batch_load] [queries]
// (batch_load: yvo_option_set_client_max_batch_load, the shards a pass asks
// for; the handle's default without it, or 0. queries: that many rounds of
// other queries over the table run on the handle before the read, as a
// service's handle has run them: the read's CPU must stay within its wall
// time then too).

#include <yvo/yvo.h>

#include "public_figures.hpp"

#include "support/process_figures.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

constexpr std::int64_t hour_s = 3600;
// 2024-01-01T00:00:00Z.
constexpr std::int64_t first_hour_s = 1'704'067'200;

using yvo::bench::cpu_seconds;
using yvo::bench::status_bytes;

bool push(yvo_handle_t handle, std::size_t shards)
{
    return yvo::bench::push_hourly_shards(handle, "shard_memory", shards, first_hour_s,
                                          yvo_exp_batch_push_fast);
}

// The whole table in one block; false when a row is missing or wrong.
bool read(yvo_handle_t handle, std::size_t shards, std::uint64_t & rss_at_fetch)
{
    const char * wanted[] = {"v"};
    const yvo_bulk_reader_table_t tables[] = {{"shard_memory", nullptr, 0}};
    yvo_bulk_reader_t reader = nullptr;
    if (yvo_bulk_reader_fetch(handle, wanted, 1, tables, 1, &reader) != yvo_e_ok) return false;
    rss_at_fetch = status_bytes("VmRSS:");
    yvo_exp_batch_push_table_data_t * block = nullptr;
    bool whole = yvo_bulk_reader_get_data(reader, &block, 0) == yvo_e_ok && block->row_count == shards;
    for (std::size_t i = 0; whole && i < shards; ++i)
        whole =
            block->timestamps[i].tv_sec == first_hour_s + static_cast<std::int64_t>(i) * hour_s &&
            static_cast<const std::int64_t *>(block->columns[0].data)[i] == static_cast<std::int64_t>(i) * 7;
    yvo_release(handle, block);
    yvo_release(handle, reader);
    return whole;
}

// Statements a service runs beside its reads: aggregations over the whole
// table, in buckets, and a filtered selection.
bool run_other_queries(yvo_handle_t handle, std::size_t rounds)
{
    const char * statements[] = {
        "SELECT count(v), sum(v), max(v) FROM shard_memory",
        "SELECT $timestamp, avg(v) FROM shard_memory IN RANGE(2024-01-01, +365d) GROUP BY 1d",
        "SELECT $timestamp, v FROM shard_memory WHERE v > 1000 LIMIT 100",
    };
    for (std::size_t round = 0; round < rounds; ++round)
        for (const char * statement : statements)
            if (!yvo::bench::run_statement(handle, statement)) return false;
    return true;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s yvo://host:port [shards=87600] [batch_load] [queries]\n", argv[0]);
        return 2;
    }
    const std::size_t shards = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 87'600;
    yvo_handle_t handle = nullptr;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return 1;
    if (const yvo_error_t error = yvo_connect(handle, argv[1]); error != yvo_e_ok) {
        std::fprintf(stderr, "connect to %s: %s\n", argv[1], yvo_error(error));
        return 1;
    }
    if (argc > 3 && std::strtoull(argv[3], nullptr, 10) != 0)
        (void)yvo_option_set_client_max_batch_load(handle, std::strtoull(argv[3], nullptr, 10));
    const std::size_t query_rounds = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    (void)yvo::bench::run_statement(handle, "DROP TABLE IF EXISTS shard_memory");
    bool ok = yvo::bench::run_statement(
                  handle, "CREATE TABLE shard_memory ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h") &&
              push(handle, shards) && run_other_queries(handle, query_rounds);
    // The push's buffers given back, so that the read starts from the
    // connected handle alone.
    (void)yvo_option_client_tidy_memory(handle);
    malloc_trim(0);
    std::ofstream{"/proc/self/clear_refs"} << "5";
    const std::uint64_t rss_before = status_bytes("VmRSS:");
    std::uint64_t rss_at_fetch = rss_before;
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    ok = ok && read(handle, shards, rss_at_fetch);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_seconds() - cpu0;
    const std::uint64_t peak = status_bytes("VmHWM:");
    const std::uint64_t above = peak > rss_before ? peak - rss_before : 0;
    const double per_shard = static_cast<double>(above) / shards;
    const double held_per_shard =
        rss_at_fetch > rss_before ? static_cast<double>(rss_at_fetch - rss_before) / shards : 0;
    std::printf("shards %zu: read %s, RSS above the handle: %.0f B a shard held after the "
                "fetch, %.0f B a shard at the peak (%.1f MB); read wall %.3f s, CPU %.3f s\n",
                shards, ok ? "whole" : "FAILED", held_per_shard, per_shard, static_cast<double>(above) / 1e6,
                wall, cpu);
    (void)yvo::bench::run_statement(handle, "DROP TABLE shard_memory");
    yvo_close(handle);
    return ok ? 0 : 1;
}
