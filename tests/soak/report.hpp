#pragma once

// What the soak prints: a fault with what replays it, and the tally of a
// run.

#include "soak/fault_schedule.hpp"
#include "soak/operation_context.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace yvo::soak {

struct tally
{
    std::uint64_t operations = 0;
    std::uint64_t rounds = 0;
    // The rounds that left a write's commit decided but unanswered.
    std::uint64_t decided_commit_rounds = 0;
    std::map<std::string, std::uint64_t> by_operation;
    std::map<std::string, std::uint64_t> by_fault;
    std::map<std::string, std::uint64_t> by_claim;
};

struct numbered_result
{
    std::uint64_t number = 0;
    operation_result result;
};

// `where`: what found the fault ("operation 17", "read back after round
// 5"); `operations`: the round's operations, the last one the one that
// found it when an operation did; `replay`: the command that replays the run.
void print_fault(std::uint64_t seed, const std::string & where, const fault_round & faults,
                 const std::vector<numbered_result> & operations,
                 const std::vector<std::string> & differences, const std::string & replay);
void print_operation(const numbered_result & operation, const fault_round & faults);
void print_tally(std::uint64_t seed, const tally & counts, double seconds, bool fault_found);

} // namespace yvo::soak
