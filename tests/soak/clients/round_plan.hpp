#pragma once

// One round of the clients road, drawn from the run's seed and the round's
// number alone (so that `--from-round R --rounds 1` replays it): a table of
// its own, the rows it holds before, each client's steps, the changes of
// its definition the changing handle makes meanwhile, the faults set on the
// nodes for the round (each meeting one message of a move: its listing, the
// marker, the emptying, the reads, the writes, the commit, the removal),
// and the entries another user puts under the table's reserved names.

#include "soak/clients/client_steps.hpp"
#include "soak/clients/pushers.hpp"
#include "soak/fault_schedule.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yvo::soak {

// A row's k: its client, its step and its place in the step.
inline constexpr std::int64_t client_keys = 10'000'000;
inline constexpr std::int64_t step_keys = 10'000;
// The own times of a client at a slot: its lane of nanoseconds.
inline constexpr std::int64_t lane_ns = 1'000;
inline constexpr std::int64_t own_times_per_slot = 4;

inline std::int64_t key_of(int client, int step, std::size_t place)
{
    return client * client_keys + step * step_keys + static_cast<std::int64_t>(place);
}

struct round_table
{
    std::string name;
    std::int64_t shard_ms = 0;
    // The time to live it is made with, in seconds (0: none).
    std::int64_t ttl_s = 0;
    // Slot s lies at first_second + s * slot_seconds, `slots` of them.
    std::int64_t first_second = 0;
    std::int64_t slot_seconds = 0;
    std::int64_t slots = 0;
};

struct definition_change
{
    enum class kind : std::uint8_t
    {
        // ALTER TABLE ... SET TTL, and yvo_ts_set_ttl (which takes 0 too).
        set_ttl_statement,
        set_ttl_call,
        add_column,
        rename_column,
        drop_column,
    } what = kind::add_column;
    std::int64_t ttl_s = 0;
    std::string column;
    std::string renamed;
    // The pause before it, after the change before it or the clients' start.
    int pause_ms = 0;
};

// An entry another user puts, through direct.h, under one of the table's
// reserved names.
struct planted_entry
{
    enum class kind : std::uint8_t
    {
        // A blob, or an integer, on the node that owns the name.
        blob,
        integer,
        // A blob on every node.
        blob_everywhere,
        // The table's move marker, naming a mover of its own that moves for
        // ten years (its owner node).
        forged_marker,
    } what = kind::blob;
    std::string name;
};

struct round_plan
{
    std::uint64_t round = 0;
    round_table table;
    // The rows the table holds before the clients start: client 0's, one
    // transactional push.
    client_step setup;
    // Clients 1 and 2 run on handles of this process, the last client in
    // the second process.
    std::vector<std::vector<client_step>> clients;
    // Threads of this process that push beside them (pushers.hpp).
    std::vector<pusher_steps> pushers;
    std::vector<definition_change> changes;
    fault_round faults;
    std::vector<planted_entry> planted;
};

inline constexpr std::size_t clients_per_round = 3;

// Whether another user puts the table's move marker in the round.
bool puts_forged_marker(const round_plan & plan);

round_plan draw_round(std::uint64_t seed, std::uint64_t round, std::size_t node_count, int call_timeout_ms);

// Every line of the plan, for a report.
std::vector<std::string> plan_lines(const round_plan & plan);
std::string change_text(const definition_change & change, const std::string & table);
// "SET TTL (ALTER TABLE)", "ADD COLUMN", ...
const char * change_name(const definition_change & change) noexcept;
// "a blob", "a forged move marker", ...
const char * planted_name(const planted_entry & entry) noexcept;

// The bucket names of the table's own time to live, for the read back: the
// suffix a time to live of `ttl_s` gives its buckets.
std::string bucket_suffix(const round_table & table, std::int64_t ttl_s);

} // namespace yvo::soak
