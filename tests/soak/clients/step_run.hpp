#pragma once

// Runs one step of a client of the clients road (client_steps.hpp) through
// the flat interface, in this process or the second one.

#include "soak/clients/client_steps.hpp"

#include <yvo/yvo.h>

#include <filesystem>
#include <string>

namespace yvo::soak {

struct step_place
{
    yvo_handle_t handle = nullptr;
    std::string table;
    // Where COPY and IMPORT put their files, named after `tag`.
    std::filesystem::path folder;
    std::string tag;
    // Every time the round's rows lie at: what the local and the random
    // readers, which take ranges, read.
    yvo_ts_range_t span{};
};

step_answer run_step(const step_place & place, const client_step & step);

// The steady clock in nanoseconds, as every process of the machine reads
// it.
std::int64_t steady_ns();

} // namespace yvo::soak
