#include "soak/report.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace yvo::soak {

namespace {

std::string answer_text(const answer & reply)
{
    return fmt::format("0x{:08X} after {} ms, \"{}\"", reply.code, reply.took.count(), reply.message);
}

} // namespace

void print_operation(const numbered_result & operation, const fault_round & faults)
{
    fmt::print("#{} {} | faults: {} | {} | claims: {}\n", operation.number, operation.result.statement,
               faults.text(), answer_text(operation.result.reply), outcome_text(operation.result.claimed));
    std::fflush(stdout);
}

void print_fault(std::uint64_t seed, const std::string & where, const fault_round & faults,
                 const std::vector<numbered_result> & operations,
                 const std::vector<std::string> & differences, const std::string & replay)
{
    fmt::print("FAULT found by {}, seed {}\n", where, seed);
    fmt::print("  faults in force: {}\n", faults.text());
    for (const auto & o : operations) {
        fmt::print("  operation {} ({}): {}\n", o.number, o.result.kind, o.result.statement);
        fmt::print("    answer: {}; claims: {}\n", answer_text(o.result.reply),
                   outcome_text(o.result.claimed));
    }
    fmt::print("  differences between the cluster and the model:\n");
    for (const auto & d : differences)
        fmt::print("    {}\n", d);
    fmt::print("  replay: {}\n", replay);
    std::fflush(stdout);
}

void print_tally(std::uint64_t seed, const tally & counts, double seconds, bool fault_found)
{
    fmt::print(
        "seed {}: {} operations in {} rounds ({} with a write's commit left unanswered), {:.0f} s, {}\n",
        seed, counts.operations, counts.rounds, counts.decided_commit_rounds, seconds,
        fault_found ? "a fault found" : "no fault found");
    fmt::print("  operations:");
    for (const auto & [name, count] : counts.by_operation)
        fmt::print(" {} {};", name, count);
    fmt::print("\n  answers claimed:");
    for (const auto & [name, count] : counts.by_claim)
        fmt::print(" {} {};", name, count);
    fmt::print("\n  faults set:");
    for (const auto & [name, count] : counts.by_fault)
        fmt::print(" {} {};", name, count);
    fmt::print("\n");
    std::fflush(stdout);
}

} // namespace yvo::soak
