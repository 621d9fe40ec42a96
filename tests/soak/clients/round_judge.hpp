#pragma once

// What a round of the clients road answered, and the judging of it against
// the model (row_history.hpp). Some checks can be left out by name
// (`--unchecked`): each stands for a fault known and not mended yet, so
// that a run in CI meets every family of the road without failing on it.

#include "soak/clients/client_steps.hpp"
#include "soak/clients/move_end_faults.hpp"
#include "soak/clients/round_plan.hpp"
#include "support/time_bound.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace yvo::soak {

// The checks `--unchecked` takes, by name, and what each checks.
struct road_check
{
    const char * name;
    const char * what;
};
const std::vector<road_check> & road_checks();
// The names of `names` that are no check; empty when every one is.
std::vector<std::string> unknown_checks(const std::vector<std::string> & names);

struct change_answer
{
    definition_change change;
    step_answer answer;
};

struct round_answers
{
    step_answer setup;
    // Per client, per step.
    std::vector<std::vector<step_answer>> clients;
    // Per pusher of the plan, per step.
    std::vector<std::vector<step_answer>> pushers;
    std::vector<change_answer> changes;
    // Once the faults ended: the change of the time to live the table holds
    // then, run again, and what it held.
    std::int64_t ttl_before_settle = -1;
    step_answer settle;
    // The change's first run, when it was refused while a transaction left
    // open held a bucket of the table, as its message says: the change then
    // runs again once the nodes ended that transaction (code 0: it was not
    // refused so).
    step_answer settle_held;
    // Before the change runs again, in a round whose changes all answered
    // 0: a fresh handle's bulk read (move_end_faults.hpp).
    step_answer fresh_read;
    // Read on a fresh handle after the settle: SELECT in time order, the
    // bulk reader, the bucket names the nodes list, the time to live.
    step_answer read_back;
    step_answer bulk_back;
    std::vector<std::string> bucket_names;
    std::int64_t ttl_after = -1;
    // When a node the round's faults froze was frozen (move_end_faults.hpp).
    freeze_window freeze;
    // Faults of the road's own steps (an entry not planted, a second
    // process that did not run, a planted entry not as it was put).
    std::vector<std::string> problems;
};

struct judged_round
{
    // Each begins with the name of its check: "[reads-beside-moves] ...".
    std::vector<std::string> differences;
    std::set<std::string> checks;
    // Whether a change of the time to live may have moved rows.
    bool moved = false;
};

// `call_bound`: how long each of the round's calls may take
// (soak/call_bound.hpp).
// In a refusal of the change for a move marker that may still hold the
// table: in how many seconds the handle takes it over, as the message says
// (within a mover's lease of 30 s); none when it says nothing of it.
std::optional<long> marker_taken_over_in_s(const std::string & message);

judged_round judge_round(const round_plan & plan, const round_answers & answers,
                         const std::vector<std::string> & unchecked, const test::time_bound & call_bound);

} // namespace yvo::soak
