// The client's resident memory around a COPY and IMPORT load, as a service
// sees it: several threads, each on a handle of its own, run rounds of
// COPY (SELECT ...) INTO a CSV file, CREATE TABLE, IMPORT of that file and
// DROP TABLE, then close their handles. The program prints the client's RSS
// (from /proc/self/statm) at its start, at its peak and once every handle is
// closed, and its thread counts. Goal: at most 64 MB once every handle is
// closed, for 8 threads.
//
// With "open" the program runs the case of a service whose one handle stays
// open: rounds of CREATE TABLE, a transactional push of one row into each of
// `shards` hourly shards, a SELECT of the whole table and DROP TABLE, then
// 6 s idle with the handle open, then the close. It prints the RSS above the
// connected handle after each round's read, after the idle wait and after the
// close. Goals: idle with the handle open at most 96 MB above the connected
// handle, the last round at most 1.25 times the first, after close at most
// 64 MB above the start.
//
// Only the public interface is used, against a separate test node, so that
// the node's memory is not counted:
//   build/bin/yvo-test-node --nodes 3      -> ready yvo://127.0.0.1:P1,...
//   build/bin/rss_after_close yvo://127.0.0.1:P1 [threads=8] [rounds=100] [rows=200000]
//   build/bin/rss_after_close yvo://127.0.0.1:P1 open [rounds=5] [shards=87600]
// Each thread's table and files are named after the thread; the files live in
// a folder of the run's own under the system's temporary folder (two runs at
// once keep theirs apart) and are removed at the end.
// With YVO_BENCH_MEMORY_DUMP set, the open case also prints where its
// resident memory is (resident_mappings.hpp) once connected, after the first
// and the last round, after the idle wait, after the close and after a tidy.

#include <yvo/yvo.h>

#include "public_figures.hpp"
#include "resident_mappings.hpp"

#include "support/process_figures.hpp"
#include "support/temporary_folder.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using yvo::test::resident_mb;
using yvo::test::thread_count;

bool run(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, text.c_str(), &result);
    yvo_release(handle, result);
    if (error == yvo_e_ok) return true;
    const yvo_string_t * message = nullptr;
    yvo_get_last_error(handle, nullptr, &message);
    std::fprintf(stderr, "%s: %s (%s)\n", text.c_str(), yvo_error(error), message ? message->data : "");
    yvo_release(handle, message);
    return false;
}

// Rows of "$timestamp,x,i,s", one a second from 2024-01-01: about 64 bytes each.
void write_source(const std::filesystem::path & path, long rows, int seed)
{
    std::ofstream out{path, std::ios::binary};
    out << "$timestamp,x,i,s\n";
    char line[160];
    for (long r = 0; r < rows; ++r) {
        const long second = r;
        std::snprintf(line, sizeof line, "2024-01-%02ldT%02ld:%02ld:%02ld.000000000Z,%.6f,%ld,name-%d-%ld\n",
                      1 + second / 86400, second / 3600 % 24, second / 60 % 60, second % 60, r * 0.25 + seed,
                      r * 7, seed, r % 1000);
        out << line;
    }
}

constexpr const char * columns = "($timestamp TIMESTAMP, x DOUBLE, i INT64, s STRING) SHARD_SIZE = 1d";

// One thread's work: its source table from a generated file, then the rounds.
bool work(const std::string & uri, int id, int rounds, long rows, const std::filesystem::path & folder)
{
    const std::string source = "rss_source_" + std::to_string(id);
    const std::string target = "rss_target_" + std::to_string(id);
    const auto generated = folder / ("rss-generated-" + std::to_string(id) + ".csv");
    const auto copied = folder / ("rss-copied-" + std::to_string(id) + ".csv");
    write_source(generated, rows, id);

    yvo_handle_t handle = nullptr;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return false;
    const yvo_error_t connected = yvo_connect(handle, uri.c_str());
    bool ok = connected == yvo_e_ok;
    if (!ok) std::fprintf(stderr, "connect to %s: %s\n", uri.c_str(), yvo_error(connected));
    ok = ok && (run(handle, "DROP TABLE IF EXISTS " + source), true);
    ok = ok && (run(handle, "DROP TABLE IF EXISTS " + target), true);
    ok = ok && run(handle, "CREATE TABLE " + source + " " + columns);
    ok = ok && run(handle, "IMPORT INTO " + source + " FILES (uris = ['" + generated.string() + "'])");
    for (int round = 0; ok && round < rounds; ++round) {
        ok = run(handle, "COPY (SELECT $timestamp, x, i, s FROM " + source + ") INTO '" + copied.string() +
                             "' FORMAT CSV") &&
             run(handle, "CREATE TABLE " + target + " " + columns) &&
             run(handle, "IMPORT INTO " + target + " FILES (uris = ['" + copied.string() + "'])") &&
             run(handle, "DROP TABLE " + target);
    }
    ok = ok && run(handle, "DROP TABLE " + source);
    yvo_close(handle);
    std::error_code ignored;
    std::filesystem::remove(generated, ignored);
    std::filesystem::remove(copied, ignored);
    return ok;
}

// What the allocators still cache: a handle that connects to nothing asks
// them to give every cached block back.
void print_tidied()
{
    yvo_handle_t tidy = nullptr;
    if (yvo_open(&tidy, yvo_p_tcp) == yvo_e_ok) {
        (void)yvo_option_client_tidy_memory(tidy);
        yvo_close(tidy);
    }
    std::printf("rss MB after yvo_option_client_tidy_memory: %.1f\n", resident_mb());
    yvo::bench::dump_resident_memory("after a tidy");
}

// 2016-01-01T00:00:00Z: ten years of hours end in 2025.
constexpr std::int64_t first_hour_s = 1'451'606'400;

bool push_hourly(yvo_handle_t handle, const char * table_name, std::size_t shards)
{
    return yvo::bench::push_hourly_shards(handle, table_name, shards, first_hour_s,
                                          yvo_exp_batch_push_transactional);
}

// The whole table through yvo_query; false unless every row came back.
bool select_all(yvo_handle_t handle, const std::string & table_name, std::size_t shards)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = yvo_query(handle, ("SELECT $timestamp, v FROM " + table_name).c_str(), &result);
    const bool whole = error == yvo_e_ok && result != nullptr && result->row_count == shards;
    if (!whole) std::fprintf(stderr, "select: %s\n", yvo_error(error));
    yvo_release(handle, result);
    return whole;
}

// The library's own account of what it keeps, its scalable allocator's lines.
void print_memory_info(yvo_handle_t handle)
{
    const char * content = nullptr;
    std::size_t length = 0;
    if (yvo_option_client_get_memory_info(handle, &content, &length) != yvo_e_ok || content == nullptr)
        return;
    const std::string report{content, length};
    yvo_release(handle, content);
    std::printf("%s", report.substr(0, report.find('<')).c_str());
}

int open_handle_rounds(const std::string & uri, int rounds, std::size_t shards)
{
    const double start = resident_mb();
    yvo_handle_t handle = nullptr;
    if (yvo_open(&handle, yvo_p_tcp) != yvo_e_ok) return 1;
    if (const yvo_error_t error = yvo_connect(handle, uri.c_str()); error != yvo_e_ok) {
        std::fprintf(stderr, "connect to %s: %s\n", uri.c_str(), yvo_error(error));
        return 1;
    }
    const double connected = resident_mb();
    yvo::bench::dump_resident_memory("connected");
    const std::string table = "rss_open_rounds";
    (void)run(handle, "DROP TABLE IF EXISTS " + table);
    std::vector<double> after_read;
    bool ok = true;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0; ok && round < rounds; ++round) {
        ok = run(handle, "CREATE TABLE " + table + " ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 1h") &&
             push_hourly(handle, table.c_str(), shards) && select_all(handle, table, shards);
        after_read.push_back(resident_mb() - connected);
        if (round == 0 || round + 1 == rounds)
            yvo::bench::dump_resident_memory(
                ("after round " + std::to_string(round + 1) + "'s read").c_str());
        ok = ok && run(handle, "DROP TABLE " + table);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double idle = resident_mb() - connected;
    yvo::bench::dump_resident_memory("idle, the handle open");
    print_memory_info(handle);
    yvo_close(handle);
    const double closed = resident_mb() - start;
    yvo::bench::dump_resident_memory("after close");
    std::printf("open handle: rounds %d, shards %zu, %.1f s, %s\n", rounds, shards, seconds,
                ok ? "every row read" : "FAILED");
    std::printf("rss MB: start %.1f, connected %.1f; above the connected handle after each round's read:",
                start, connected);
    for (const double mb : after_read)
        std::printf(" %.1f", mb);
    std::printf("\n");
    const double growth =
        after_read.empty() || after_read.front() <= 0 ? 0 : after_read.back() / after_read.front();
    std::printf(
        "last round / first: %.2f (goal at most 1.25); after 6 s idle, handle open: %.1f (goal at most "
        "96); after close, above the start: %.1f (goal at most 64)\n",
        growth, idle, closed);
    print_tidied();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s yvo://host:port [threads=8] [rounds=100] [rows=200000]\n"
                     "       %s yvo://host:port open [rounds=5] [shards=87600]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string uri = argv[1];
    if (argc > 2 && std::string{argv[2]} == "open")
        return open_handle_rounds(uri, argc > 3 ? std::atoi(argv[3]) : 5,
                                  argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 87'600);
    const int threads = argc > 2 ? std::atoi(argv[2]) : 8;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 100;
    const long rows = argc > 4 ? std::atol(argv[4]) : 200'000;
    const auto folder = yvo::test::make_temporary_folder("yvo-rss-after-close");

    const double start = resident_mb();
    const int threads_at_start = thread_count();
    std::atomic<bool> running{true};
    std::atomic<double> peak{start};
    std::thread sampler{[&] {
        while (running.load()) {
            const double now = resident_mb();
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }};

    const auto began = std::chrono::steady_clock::now();
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int id = 0; id < threads; ++id)
        workers.emplace_back([&, id] {
            if (!work(uri, id, rounds, rows, folder)) failed.fetch_add(1);
        });
    for (std::thread & worker : workers)
        worker.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    running.store(false);
    sampler.join();

    const double closed = resident_mb();
    const int threads_closed = thread_count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("threads %d, rounds %d, rows %ld, %.1f s, failed %d\n", threads, rounds, rows, seconds,
                failed.load());
    std::printf("rss MB: start %.1f, peak %.1f, after close %.1f, a second later %.1f\n", start, peak.load(),
                closed, resident_mb());
    print_tidied();
    std::printf("process threads: start %d, after close %d, a second later %d\n", threads_at_start,
                threads_closed, thread_count());
    return failed.load() == 0 ? 0 : 1;
}
