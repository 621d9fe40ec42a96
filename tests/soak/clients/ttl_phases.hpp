#pragma once

// Rounds of the clients road whose only changes are of the time to live
// (one to four of them: another, the one the table has, none), and more
// writes of the clients beside every change: IMPORT without DEDUPLICATE of
// new rows of the shared region, and a fast push with the asynchronous
// client flag, whose rows the handle sends after its call returned, the
// handle's next call answering for them (a client that makes one ends with
// a call that waits for its pushes: `wait_pushes`). Drawn with chances of
// their own, so that the road's other draws stay those of the rounds before
// them.

#include "soak/clients/client_steps.hpp"
#include "soak/model.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yvo::soak {

struct round_plan;

void draw_ttl_phase(std::uint64_t seed, round_plan & plan);

// What the answers of a client claim of its asynchronous client push at
// step `s` (push_async_client), and until when its rows may land: applied,
// by the time the handle's next call returned, when the push answered 0
// and that call reported no failure of such a push; else unknown (a
// failure reported names the shards whose rows are not written, the others
// are), up to the end of that call, or for ever when none came.
struct async_landing
{
    outcome claimed = outcome::unknown;
    std::int64_t ended_ns = 0;
};
async_landing async_client_landing(const std::vector<step_answer> & answers, std::size_t s);

} // namespace yvo::soak
