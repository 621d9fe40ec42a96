#pragma once

// The threads of the mixed load, each on a handle of its own until the
// load stops:
// - pushers write batches into the shared table (and the first one into the
//   one-writer table too), fast and transactional in turn;
// - the shard pusher writes one row into each of many hourly shards, a
//   transaction a push, the user's default;
// - row changers INSERT rows into the shared table, and UPDATE and DELETE
//   rows they wrote;
// - readers run SELECT, GROUP BY, the bulk reader and the two range counts;
// - whole-table readers (the growing load) count, group and bulk read the
//   whole of the tables the pushers write, reads that grow to millions of
//   rows;
// - the full reader reads the whole hourly table, which grows all along,
//   with the bulk reader;
// - the definer cycles CREATE, a push, ALTER, COPY, IMPORT and DROP TABLE.
// Every write is recorded in its writer's model. A thread that cannot
// connect, or fails for a reason the model cannot hold, says so in `problem`.

#include "call_times.hpp"
#include "model.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

namespace soak_load {

struct load_context
{
    std::string uri;
    call_times & times;
    const std::atomic<bool> & running;
    std::filesystem::path folder;
    // How far (ms after the start) the first pusher's rows reach in the
    // shared table and in the one-writer table: the other writers of the
    // shared table are ahead of it, so the reads behind it see a range
    // that every pusher has filled.
    std::atomic<std::int64_t> & shared_reach_ms;
    std::atomic<std::int64_t> & single_reach_ms;
    // How far the hourly table's rows reach once its pushes so far are in.
    std::atomic<std::int64_t> & hourly_reach_ms;
    // The busy load (`--busy`): the row changers, readers and the definer
    // call again at once, as a service under pressure does, and the pushers
    // twice as often (some 10 000 rows a second while the calls are quick:
    // unpaced, they would store 100 000 a second, several GB a minute in
    // the node); the shard pusher and the full reader keep their pace.
    bool busy = false;
    // The growing load (`--growing`): the busy load's writers and pace, three
    // readers of fixed size, and whole-table readers beside them.
    bool growing = false;

    // The pause between a thread's calls: `paced`, or `busy_pause` in the
    // busy load.
    std::chrono::milliseconds between(std::chrono::milliseconds paced,
                                      std::chrono::milliseconds busy_pause = std::chrono::milliseconds{
                                          0}) const
    {
        return busy ? busy_pause : paced;
    }
};

void run_pusher(const load_context & load, int id, writer_model & shared, writer_model * single,
                std::string & problem);
void run_row_changer(const load_context & load, int id, writer_model & shared, std::string & problem);
void run_shard_pusher(const load_context & load, writer_model & hourly, std::string & problem);
void run_reader(const load_context & load, int id, std::string & problem);
void run_whole_reader(const load_context & load, int id, std::string & problem);
void run_full_reader(const load_context & load, std::string & problem);
void run_definer(const load_context & load, writer_model & imported, std::string & problem);

// Writer numbers: pushers 0..2 in the shared table, the first pusher's rows
// of the one-writer table, the row changers', the definer's imported rows
// (the shard pusher's, `hourly_writer`, is in rows.hpp).
inline constexpr std::int64_t single_writer = 10;
inline constexpr std::int64_t first_row_changer = 20;
inline constexpr std::int64_t definer_writer = 30;

} // namespace soak_load
