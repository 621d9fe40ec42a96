// soak_load [seconds] [--busy|--growing]: a steady mixed load on the library, as a service puts
// it, against a three-node test cluster in a process of its own: 3 threads
// pushing (fast and transactional), 1 pushing a row into each of many
// hourly shards, 2 running INSERT, UPDATE and DELETE, 3 reading (SELECT,
// GROUP BY, the bulk reader, a count over a fixed range of the table five
// threads write and of a table one thread writes), 1 reading the whole of
// the hourly table as it grows, and 1 cycling CREATE, ALTER and DROP TABLE
// and COPY then IMPORT, each on a handle of its own; and one more handle,
// open before the load begins and until after its end, as a service keeps
// one. Every 10 s it prints the client's RSS, threads and CPU and the
// p50/p99/max of each call kind; 10 s after the load's threads end it
// reads the RSS with that handle open; then it checks every table against
// the model of what the calls answered, and the memory and threads once
// every handle is closed. Exits 1 on a failed check, saying why.
//
// The test node is YVO_TEST_NODE, or the one of this build tree. oneTBB's
// workers are started before the first handle (start_scheduler_workers).

#include "end_check.hpp"
#include "goals.hpp"
#include "record_allocator.hpp"
#include "rows.hpp"
#include "run_report.hpp"
#include "workers.hpp"

#include "client.hpp"
#include "support/node_process.hpp"
#include "support/process_figures.hpp"

#include <yvo/yvo.h>

#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <list>
#include <optional>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace soak_load {
namespace {

using yvo::test::c_heap;
using yvo::test::cpu_seconds;
using yvo::test::cpu_seconds_of;
using yvo::test::node_process;
using yvo::test::resident_anonymous_mb;
using yvo::test::resident_mb;
using yvo::test::thread_count;
using yvo::test::thread_names;

constexpr int sample_seconds = 10;
// The threads of each kind that has more than one.
constexpr int pushers = 3;
constexpr int readers = 3;
// The busy load's readers: with its 3 pushers, shard pusher, 2 row changers,
// full reader and definer, 14 threads calling.
constexpr int busy_readers = 6;
// The growing load's readers of whole tables, as many as the readers whose
// counts, groups and full reads a service's node met beside its pushes.
constexpr int whole_readers = 4;

// The mix of calls a run puts on the nodes.
enum class load_mix
{
    paced,
    // The threads call without pausing, six readers.
    busy,
    // The busy load's writers beside reads of whole tables.
    growing,
};

// How long the handle left open idles after the load before its RSS is read.
constexpr int idle_seconds = 10;
// How long it idles after the end check's reads: the give-back comes at
// most two of its 2 s waits after the last exchange.
constexpr std::chrono::seconds check_idle{5};

void create_tables(client & setup)
{
    for (const char * table : {shared_table, single_table, imported_table, hourly_table})
        if (setup.query(call_kind::create_table,
                        std::string{"CREATE TABLE "} + table + " " + table_columns) != yvo_e_ok)
            throw std::runtime_error{std::string{"cannot create "} + table};
}

// oneTBB's workers are the process's, not the library's, and stay once
// started; they take the name of the thread that started them, which would
// be one of the library's own (a handle's event loop, say). Started here
// first, from the main thread, they are counted among the threads before
// the first handle, so that any thread left after the last close beyond
// those is the library's.
void start_scheduler_workers()
{
    const int workers = tbb::info::default_concurrency() - 1;
    std::atomic<int> arrived{0};
    tbb::parallel_for(0, workers + 1, [&](int) {
        arrived.fetch_add(1);
        // Each body waits for the others a little, so that every worker takes one.
        for (int waited = 0; waited < 200 && arrived.load() <= workers; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds{5});
    });
}

// Waits up to a minute (the threads end within milliseconds, also under the
// sanitizers on two busy cores) for the threads the library stops at the
// last close.
int settled_thread_count(int wanted)
{
    for (int waited = 0; waited < 600 && thread_count() > wanted; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    return thread_count();
}

int run(int seconds, load_mix mix)
{
    const bool busy = mix != load_mix::paced;
    const bool growing = mix == load_mix::growing;
    const char * given_node = std::getenv("YVO_TEST_NODE");
    const std::string node_program = given_node != nullptr ? given_node : YVO_SOAK_TEST_NODE;
    const auto folder = std::filesystem::temp_directory_path() / ("soak-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    start_scheduler_workers();
    memory_figures memory;
    memory.start = resident_mb();
    memory.threads_start = thread_count();
    const auto names_start = thread_names();
    node_process node{node_program, 3};
    // The service's handle: open through the whole load and after it.
    call_times untimed;
    std::optional<client> service{std::in_place, node.uri(), untimed};
    create_tables(*service);
    memory.connected = resident_mb();

    // The writers' models: the shared table's five, the one-writer table's,
    // the hourly table's, the imported rows'.
    std::list<writer_model> models;
    std::vector<writer_model *> pushed;
    for (int id = 0; id < pushers; ++id)
        pushed.push_back(&models.emplace_back(id, shared_table));
    writer_model & single = models.emplace_back(single_writer, single_table);
    writer_model & hourly = models.emplace_back(hourly_writer, hourly_table);
    std::vector<writer_model *> changed;
    for (int id = 0; id < 2; ++id)
        changed.push_back(&models.emplace_back(first_row_changer + id, shared_table));
    writer_model & imported = models.emplace_back(definer_writer, imported_table);

    call_times times;
    std::atomic<bool> running{true};
    std::atomic<std::int64_t> shared_reach_ms{0};
    std::atomic<std::int64_t> single_reach_ms{0};
    std::atomic<std::int64_t> hourly_reach_ms{0};
    const load_context load{node.uri(),      times,           running, folder, shared_reach_ms,
                            single_reach_ms, hourly_reach_ms, busy,    growing};
    std::list<std::string> problems;
    std::vector<std::thread> threads;
    const auto start = [&](auto role) { threads.emplace_back(role, std::ref(problems.emplace_back())); };
    for (int id = 0; id < pushers; ++id)
        start([&, id](std::string & problem) {
            run_pusher(load, id, *pushed[id], id == 0 ? &single : nullptr, problem);
        });
    start([&](std::string & problem) { run_shard_pusher(load, hourly, problem); });
    for (int id = 0; id < 2; ++id)
        start([&, id](std::string & problem) { run_row_changer(load, id, *changed[id], problem); });
    for (int id = 0; id < (busy && !growing ? busy_readers : readers); ++id)
        start([&, id](std::string & problem) { run_reader(load, id, problem); });
    for (int id = 0; id < (growing ? whole_readers : 0); ++id)
        start([&, id](std::string & problem) { run_whole_reader(load, id, problem); });
    start([&](std::string & problem) { run_full_reader(load, problem); });
    start([&](std::string & problem) { run_definer(load, imported, problem); });

    run_report report;
    const auto began = std::chrono::steady_clock::now();
    double last_cpu = cpu_seconds();
    double last_node_cpu = cpu_seconds_of(node.id());
    for (int elapsed = 0; elapsed < seconds;) {
        for (int second = 0; second < sample_seconds && elapsed < seconds; ++second, ++elapsed) {
            std::this_thread::sleep_until(began + std::chrono::seconds{elapsed + 1});
            memory.peak = std::max(memory.peak, resident_mb());
        }
        const double cpu = cpu_seconds();
        const double node_cpu = cpu_seconds_of(node.id());
        const auto heap = c_heap();
        report.add_sample({elapsed, resident_mb(), resident_anonymous_mb(), heap.used_mb, heap.held_mb,
                           records_mb(), thread_count(), (cpu - last_cpu) * 100.0 / sample_seconds,
                           resident_mb(node.id()), (node_cpu - last_node_cpu) * 100.0 / sample_seconds},
                          times.take_sample());
        last_cpu = cpu;
        last_node_cpu = node_cpu;
    }
    running.store(false);
    for (std::thread & thread : threads)
        thread.join();
    std::this_thread::sleep_for(std::chrono::seconds{idle_seconds});
    memory.after_load = resident_mb();
    memory.records_after_load = records_mb();

    const auto & samples = report.samples();
    memory.warm = samples.front().rss_mb;
    memory.records_warm = samples.front().records_mb;
    memory.second = samples[std::min<std::size_t>(1, samples.size() - 1)].rss_mb;
    memory.half = samples[(samples.size() - 1) / 2].rss_mb;
    memory.end = samples.back().rss_mb;
    memory.records_half = samples[(samples.size() - 1) / 2].records_mb;
    memory.records_end = samples.back().records_mb;

    std::vector<const writer_model *> shared_writers{pushed.begin(), pushed.end()};
    shared_writers.insert(shared_writers.end(), changed.begin(), changed.end());
    const check_outcome checked = check_tables(*service, {{shared_table, shared_writers},
                                                          {single_table, {&single}},
                                                          {hourly_table, {&hourly}},
                                                          {imported_table, {&imported}}});
    std::this_thread::sleep_for(check_idle);
    memory.after_check = resident_mb();
    service.reset();

    memory.threads_after_close = settled_thread_count(memory.threads_start);
    memory.after_close = resident_mb();
    memory.c_heap_after_close = c_heap().used_mb;
    memory.records_after_close = records_mb();
    const auto names_after = thread_names();
    const bool node_ended = node.stop();

    report.print_whole_run(times.whole_run());
    report.print_windows(times.opening(), times.closing());
    report.print_memory(memory, names_start, names_after);
    std::printf("end check: %zu rows read, %zu problems\n", checked.rows_read, checked.problems);

    std::vector<std::string> failures;
    for (const std::string & problem : problems)
        if (!problem.empty()) failures.push_back("a load thread stopped: " + problem);
    for (const std::string & example : checked.examples)
        failures.push_back("end check: " + example);
    // The memory goals are the paced load's: the busy one measures the
    // nodes' time, and prints the client's memory without judging it.
    for (const std::string & goal : failed_goals(memory, YVO_SOAK_SANITIZED != 0))
        if (busy)
            std::printf("not checked in the busy load: %s\n", goal.c_str());
        else
            failures.push_back(goal);
    // The sanitizers' own cost weighs on each call as it likes: the times
    // are the release tree's to check.
    if (YVO_SOAK_SANITIZED == 0)
        for (const std::string & goal : failed_time_goals(times.opening(), times.closing(), busy))
            failures.push_back(goal);
    for (const std::string & kind : report.idle_kinds(times.whole_run(), growing))
        failures.push_back("no call of kind " + kind + " succeeded, or more than 5 % failed");
    if (!node_ended) failures.push_back("the test node did not end cleanly");
    std::filesystem::remove_all(folder);
    for (const std::string & failure : failures)
        std::printf("FAILED: %s\n", failure.c_str());
    if (failures.empty()) std::printf("soak_load: every check passed\n");
    return failures.empty() ? 0 : 1;
}

} // namespace
} // namespace soak_load

int main(int argc, char ** argv)
{
    const std::string_view given = argc > 2 ? std::string_view{argv[2]} : std::string_view{};
    const auto mix = given == "--busy"      ? soak_load::load_mix::busy
                     : given == "--growing" ? soak_load::load_mix::growing
                                            : soak_load::load_mix::paced;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds < 2 * soak_load::sample_seconds || argc > 3 ||
        (argc == 3 && mix == soak_load::load_mix::paced)) {
        std::fprintf(
            stderr,
            "usage: %s [seconds, at least 20; 60 by default] [--busy: the threads call without pausing, "
            "six readers | --growing: the busy load's writers beside four readers of whole tables]\n",
            argv[0]);
        return 2;
    }
    try {
        return soak_load::run(seconds, mix);
    } catch (const std::exception & e) {
        std::printf("FAILED: %s\n", e.what());
        return 1;
    }
}
